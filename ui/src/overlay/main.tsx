import { createRoot } from "react-dom/client";
import { OverlayChip } from "./OverlayChip";

createRoot(document.getElementById("root")!).render(<OverlayChip />);

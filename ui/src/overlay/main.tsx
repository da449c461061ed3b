import { createRoot } from "react-dom/client";
import "./overlay.css";
import { OverlayChip } from "./OverlayChip";

createRoot(document.getElementById("overlay-root")!).render(<OverlayChip />);

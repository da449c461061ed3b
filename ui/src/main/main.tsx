import { createRoot } from "react-dom/client";
import "../styles/main.css";
import { MainWindowApp } from "./MainWindowApp";

createRoot(document.getElementById("root")!).render(<MainWindowApp />);

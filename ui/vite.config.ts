import { resolve } from "node:path";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// Two pages (the main window and the overlay chip) share one chunk holding
// React, the stores and the bridge client, so each page loads it once.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  server: { host: "127.0.0.1", port: 1422, strictPort: true },
  preview: { host: "127.0.0.1", port: 1422, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // The app serves every file itself; no module-preload polyfill (an inline script).
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: {
        main: resolve(import.meta.dirname, "index.html"),
        overlay: resolve(import.meta.dirname, "overlay.html"),
      },
      output: {
        codeSplitting: {
          groups: [
            {
              name: "shared",
              test: /node_modules[\\/](react|react-dom|scheduler|zustand)[\\/]|[\\/]src[\\/](shell|stores)[\\/]/,
            },
          ],
        },
      },
    },
  },
});

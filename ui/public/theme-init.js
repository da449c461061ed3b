// Runs in the head before the first paint: sets the dark class (and a dark
// palette) from the stored theme, so the window never flashes the wrong colours.
// Kept as a file of its own: the page's content policy allows no inline script.
(function () {
  try {
    var LIGHT = ["light", "cream", "ocean", "tokyo"];
    var KNOWN = ["system", "light", "dark", "dracula", "mocha", "synthwave", "sunset", "cream", "ocean", "tokyo"];
    var stored = JSON.parse(localStorage.getItem("quirn-settings") || "{}") || {};
    var theme = stored.state && stored.state.theme;
    // A stored theme the page does not know counts as the default, as in the settings store.
    if (typeof theme !== "string" || KNOWN.indexOf(theme) < 0) theme = "system";
    var dark = LIGHT.indexOf(theme) >= 0 ? false
      : theme === "system" ? window.matchMedia("(prefers-color-scheme: dark)").matches
      : true;
    if (dark) {
      document.documentElement.classList.add("dark");
      if (theme !== "system" && theme !== "dark") document.documentElement.setAttribute("data-theme", theme);
    }
  } catch (e) {
    // Unreadable storage: paint with the defaults.
  }
})();

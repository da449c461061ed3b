// Asks for one restart per data folder (local storage remembers it).
(function () {
  if (localStorage.getItem('quirn-restarted')) return;
  localStorage.setItem('quirn-restarted', 'yes');
  // Written to storage before the process is replaced.
  setTimeout(function () { window.__QUIRN__.invoke('plugin:process|restart'); }, 500);
})();

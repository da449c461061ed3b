window.__QUIRN__.listen('recording-state-changed', function (e) {
  document.getElementById('chip').textContent = e.state;
});

(async function () {
  const q = window.__QUIRN__;
  let got = false;
  await q.listen('bridge-test', function (e) {
    if (got) return;
    got = true;
    report('event-overlay:' + JSON.stringify(e));
    report('storage-overlay:' + localStorage.getItem('quirn-test-key'));
  });
  await q.listen('recording-state-changed', function (e) { report('overlay-state:' + e.state); });
  report('overlay-loaded:' + location.origin);
  const timer = setInterval(function () {
    if (got) { clearInterval(timer); return; }
    q.invoke('plugin:event|emit', { event: 'overlay-ready', payload: null });
  }, 200);
})();

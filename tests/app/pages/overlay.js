(async function () {
  const q = window.__QUIRN__;
  let got = false;
  await q.listen('bridge-test', function (e) {
    if (got) return;
    got = true;
    report('event-overlay:' + JSON.stringify(e));
    // The main page's write reaches this page's process a moment later on a
    // busy machine: read until it is there, for a minute at most.
    let reads = 0;
    const read = setInterval(function () {
      const value = localStorage.getItem('quirn-test-key');
      if (value === null && ++reads < 1200) return;
      clearInterval(read);
      report('storage-overlay:' + value);
    }, 50);
  });
  await q.listen('recording-state-changed', function (e) { report('overlay-state:' + e.state); });
  report('overlay-loaded:' + location.origin);
  const timer = setInterval(function () {
    if (got) { clearInterval(timer); return; }
    q.invoke('plugin:event|emit', { event: 'overlay-ready', payload: null });
  }, 200);
})();

(async function () {
  const q = window.__QUIRN__;
  report('main-loaded:' + location.origin);

  // Local storage: what an earlier run left, then this run's mark.
  report('storage-before:' + localStorage.getItem('quirn-test-key'));
  localStorage.setItem('quirn-test-key', 'main-wrote');

  // A store command round trip.
  try {
    const added = await q.invoke('add_vocabulary_word', { word: 'Zebra' }).catch(function (e) { return errorText(e); });
    const words = await q.invoke('get_vocabulary');
    report('roundtrip:' + words.filter(function (w) { return w.word === 'Zebra'; }).length + ':' +
           (typeof added === 'object' ? added.word : added));
  } catch (e) { report('roundtrip-failed:' + errorText(e)); }

  // Requests the shell cannot read are still answered, under their id: a lone
  // surrogate (JSON.stringify writes it as an escape no JSON reader accepts),
  // a request longer than the limit (refused by the page script before it is
  // posted), and one within the limit in UTF-16 units but over it in UTF-8
  // bytes (refused by the shell).
  const unreadable = [
    ['surrogate', 'lone\ud800x'],
    ['over-limit', 'a'.repeat(64 * 1024 * 1024)],
    ['over-limit-bytes', '\u20ac'.repeat(23 * 1024 * 1024)],
  ];
  for (const [name, word] of unreadable) {
    try {
      await q.invoke('add_vocabulary_word', { word: word });
      report(name + ':answered');
    } catch (e) { report(name + ':' + errorText(e)); }
  }

  // Sizes and positions far off the screen: kept on it, or refused.
  for (const [cmd, args] of [
    ['plugin:window|set_size', { label: 'main', width: 1e9, height: 1e9 }],
    ['plugin:window|set_position', { label: 'main', x: 1e300, y: -1e300 }],
    ['plugin:window|set_size', { label: 'main', width: 0.2, height: 10 }],
  ]) {
    try { await q.invoke(cmd, args); report('window:' + cmd + ':ok'); } catch (e) { report('window:' + cmd + ':' + errorText(e)); }
  }

  // Served pages carry the content security policy; an unknown path is 404.
  try {
    const style = await fetch('/probe.css');
    report('csp-header:' + style.headers.get('content-security-policy'));
    const missing = await fetch('/no-such-page.html');
    report('missing-page:' + missing.status);
  } catch (e) { report('fetch-failed:' + errorText(e)); }

  // The main window's look.
  try {
    await q.invoke('set_window_alpha', { alpha: 0.5 });
    await q.invoke('set_window_opacity', { r: 240, g: 240, b: 250, a: 255 });
    report('appearance:set');
  } catch (e) { report('appearance-failed:' + errorText(e)); }

  // Operations outside the access rules.
  for (const [cmd, args] of [['plugin:process|exit', { code: 0 }], ['plugin:opener|open_path', { path: '/etc/passwd' }]]) {
    try { await q.invoke(cmd, args); report('allowed:' + cmd); } catch (e) { report('refused:' + cmd + ':' + errorText(e)); }
  }

  // An inline script injected into the page does not run.
  document.addEventListener('securitypolicyviolation', function (e) { report('csp-violation:' + e.violatedDirective); });
  const inline = document.createElement('script');
  inline.textContent = 'window.__injected = true;';
  document.head.appendChild(inline);
  setTimeout(function () { report('inline-script:' + (window.__injected ? 'ran' : 'blocked')); }, 200);

  // Events: once the overlay listens, one event to every window.
  await q.listen('bridge-test', function (e) { report('event-main:' + JSON.stringify(e)); });
  let sent = false;
  await q.listen('overlay-ready', function () {
    if (sent) return;
    sent = true;
    q.invoke('plugin:event|emit', { event: 'bridge-test', payload: { n: 1 } });
  });

  // Leaving Quirn's pages is refused: the page stays.
  setTimeout(function () {
    location.href = 'https://example.invalid/elsewhere';
    setTimeout(function () { report('still-here:' + location.href); }, 1000);
  }, 1500);
})();

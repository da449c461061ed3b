// What the web UI does at start: push the recording settings, then register
// the stored shortcuts.
(async function () {
  const q = window.__QUIRN__;
  await q.listen('recording-state-changed', function (e) { document.getElementById('state').textContent = e.state; });
  await q.invoke('configure_recording', { useClipboardFallback: true, useLlmCleanup: false, llmPreset: 'general',
                                          llmLocale: 'us', whisperLanguage: 'en' });
  await q.invoke('init_global_shortcuts');
})();

// Shared by the shell's test pages: reports go through the real bridge as
// add_vocabulary_word calls, whose "Command: add_vocabulary_word (...)" log
// line the test reads.
window.report = function (text) {
  const item = document.createElement('li');
  item.textContent = text;
  (document.getElementById('reports') || document.body).appendChild(item);
  return window.__QUIRN__.invoke('add_vocabulary_word', { word: 'report:' + text }).catch(function () {});
};
window.errorText = function (e) { return typeof e === 'string' ? e : String(e && e.message || e); };

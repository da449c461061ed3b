// Sends a few requests of about 60 MiB each through the bridge (a command the
// backend does not know, so each is read whole and answered with an error),
// one after another, after a quiet spell. Its marks go to the log as
// add_vocabulary_word calls: "load-start:<bytes>", then "load-done".
(async function () {
  const q = window.__QUIRN__;
  const mark = function (text) { return q.invoke('add_vocabulary_word', { word: 'report:' + text }).catch(function () {}); };
  // 5.5 million short values: reading builds one value for each.
  const items = new Array(5500000).fill('abcdefgh');
  const bytes = JSON.stringify(items).length;
  await new Promise(function (done) { setTimeout(done, 3000); });
  await mark('load-start:' + bytes);
  for (let round = 0; round < 3; ++round) await q.invoke('bench_load', { items: items }).catch(function () {});
  await mark('load-done');
})();

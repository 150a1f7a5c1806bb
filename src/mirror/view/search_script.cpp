#include "mirror/view/search_script.hpp"

#include "mirror/view/search_terms.hpp"

namespace mirror {
namespace {

// Ranked as the command line ranks: more of the query's words above fewer,
// then a word in the title above one in the description above one in a
// comment, then the newest update first. An item matches a word of
// Chinese, Japanese or Korean where it holds every pair of its characters.
constexpr const char* kSearchScript = R"('use strict';
(function () {
  const tables = window.issueSearchTables;
  const shards = window.issueSearchShards;
  const found = document.getElementById('found');
  const data = window.issueIndex;
  const query = document.getElementById('q');
  const table = document.getElementById('rows');
  if (!tables || !found || !data || !query || !table) return;
  const kind = Number(found.dataset.kind || 0);
  const pages = table.dataset.pages || 'issues/';
  const reference = table.dataset.reference || '#';
  const stride = 6;
  const shown = 50;
  const encoder = new TextEncoder();
  const folds = new Map();
  for (const key of Object.keys(tables.folds)) folds.set(Number(key), tables.folds[key]);
  // Each shard asked for: the parts it still waits for (-1 before its
  // head), and its postings by term.
  const loaded = new Map();
  let updated = null;

  function within(c, ranges) {
    for (let i = 0; i < ranges.length; i += 2) {
      if (c >= ranges[i] && c <= ranges[i + 1]) return true;
    }
    return false;
  }
  function classOf(c) {
    if (c < 0x80) {
      return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) ? 'letter'
                                                                                   : 'separator';
    }
    if (within(c, tables.separators)) return 'separator';
    if (c >= tables.marks[0] && c <= tables.marks[1]) return 'mark';
    if (within(c, tables.paired)) return 'paired';
    return 'letter';
  }
  function fold(c) {
    if (c >= 65 && c <= 90) return c + 32;
    return folds.has(c) ? folds.get(c) : c;
  }
  // The query's words, each the list of terms an item must all hold; a
  // word longer than the index keeps is none.
  function wordsOf(text) {
    const words = [];
    let word = '';
    let paired = [];
    function endWord() {
      if (word && encoder.encode(word).length <= 64) words.push([word]);
      word = '';
    }
    function endPaired() {
      if (paired.length === 1) words.push([paired[0]]);
      else if (paired.length > 1) {
        const pairs = [];
        for (let i = 1; i < paired.length; i++) pairs.push(paired[i - 1] + paired[i]);
        words.push(pairs);
      }
      paired = [];
    }
    for (const character of text) {
      const c = character.codePointAt(0);
      const what = classOf(c);
      if (what === 'separator') { endWord(); endPaired(); }
      else if (what === 'paired') { endWord(); paired.push(character); }
      else if (what === 'letter') { endPaired(); word += String.fromCodePoint(fold(c)); }
    }
    endWord();
    endPaired();
    return words;
  }
  function shardOf(term) {
    let hash = 0x811c9dc5;
    for (const byte of encoder.encode(term)) hash = Math.imul(hash ^ byte, 16777619) >>> 0;
    return (hash & (shards - 1)).toString(16).padStart(3, '0');
  }
  function load(file) {
    const script = document.createElement('script');
    script.src = 'search/' + file + '.js';
    script.onerror = function () {
      const shard = loaded.get(file.split('-')[0]);
      if (shard) shard.pending = 0;
      search();
    };
    document.head.appendChild(script);
  }
  window.issueSearch = {
    take: function (file) {
      const shard = loaded.get(file.shard);
      if (!shard) return;
      for (const term of file.terms) {
        const list = shard.terms.get(term.t);
        if (list) list.push.apply(list, term.p);
        else shard.terms.set(term.t, term.p);
      }
      if (shard.pending < 0) {
        shard.pending = file.parts.length;
        file.parts.forEach(load);
      } else {
        shard.pending--;
      }
      if (shard.pending === 0) search();
    }
  };
  // Whether every shard `words` need is in, asking for those not yet asked.
  function ready(words) {
    let all = true;
    for (const word of words) {
      for (const term of word) {
        const name = shardOf(term);
        if (!loaded.has(name)) {
          loaded.set(name, {pending: -1, terms: new Map()});
          load(name);
        }
        if (loaded.get(name).pending !== 0) all = false;
      }
    }
    return all;
  }
  function postingsOf(term) {
    return (loaded.get(shardOf(term)).terms.get(term) || []).filter(function (posting) {
      return posting.k === kind;
    });
  }
  function weight(posting) {
    return posting.w === 't' ? 3 : posting.w === 'd' ? 2 : 1;
  }
  // The items holding a word, each with where it counts most.
  function matchesOf(word) {
    let matches = null;
    for (const term of word) {
      const here = new Map();
      for (const posting of postingsOf(term)) {
        if (matches && !matches.has(posting.i)) continue;
        const before = matches ? matches.get(posting.i) : null;
        here.set(posting.i, before && weight(before) <= weight(posting) ? before : posting);
      }
      matches = here;
    }
    return matches || new Map();
  }
  function updatedOf(iid) {
    if (!updated) {
      updated = new Map();
      for (let at = 0; at < data.length; at += stride) updated.set(data[at], at);
    }
    return updated.get(iid);
  }
  function resultOf(item) {
    const at = updatedOf(item.iid);
    const title = at === undefined ? '' : data[at + 1];
    const li = document.createElement('li');
    const link = document.createElement('a');
    link.href = pages + item.iid + '.html' +
                (item.best.w === 't' || item.best.w === 'd' ? '' : '#note-' + item.best.w);
    link.textContent = reference + item.iid + ' ' + title;
    li.appendChild(link);
    const snippet = document.createElement('div');
    snippet.className = 'snippet';
    snippet.textContent = item.best.w === 't' ? title : item.best.s;
    li.appendChild(snippet);
    return li;
  }
  function search() {
    const words = wordsOf(query.value);
    found.textContent = '';
    found.hidden = true;
    if (words.length === 0 || !ready(words)) return;
    const items = new Map();
    for (const word of words) {
      for (const [iid, posting] of matchesOf(word)) {
        const item = items.get(iid) || {iid: iid, words: 0, weight: 0, best: posting};
        item.words++;
        item.weight += weight(posting);
        if (weight(posting) > weight(item.best)) item.best = posting;
        items.set(iid, item);
      }
    }
    const ranked = Array.from(items.values());
    const at = function (item) {
      const place = updatedOf(item.iid);
      return place === undefined ? '' : data[place + 5];
    };
    ranked.sort(function (a, b) {
      if (a.words !== b.words) return b.words - a.words;
      if (a.weight !== b.weight) return b.weight - a.weight;
      const newer = Date.parse(at(b)) - Date.parse(at(a));
      return newer || b.iid - a.iid;
    });
    const fragment = document.createDocumentFragment();
    for (const item of ranked.slice(0, shown)) fragment.appendChild(resultOf(item));
    found.appendChild(fragment);
    found.hidden = ranked.length === 0;
  }
  query.addEventListener('input', search);
  window.addEventListener('hashchange', search);
  search();
})();
)";

}  // namespace

std::string searchScript(std::uint32_t shards) {
  return searchTablesScript() + "window.issueSearchShards = " + std::to_string(shards) + ";\n" +
         kSearchScript;
}

}  // namespace mirror

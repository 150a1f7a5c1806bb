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
  // Where postings stand in a shard's files, each as {t: term, k: kind,
  // w: weight, i: number}: by term, code point by code point as UTF-8
  // bytes are (not by UTF-16 unit), then kind, then the highest weight and
  // number first.
  function order(a, b) {
    if (a.t !== b.t) {
      const x = Array.from(a.t), y = Array.from(b.t);
      for (let i = 0; i < x.length && i < y.length; i++) {
        const c = x[i].codePointAt(0) - y[i].codePointAt(0);
        if (c) return c;
      }
      return x.length - y.length;
    }
    if (a.k !== b.k) return a.k - b.k;
    if (a.w !== b.w) return a.w > b.w ? -1 : 1;
    return a.i > b.i ? -1 : a.i < b.i ? 1 : 0;
  }
  // Each shard asked for: its head once in (null before), each part's
  // start, the files asked for and the terms of each file in.
  const shardsAsked = new Map();
  function load(shard, file) {
    if (shard.asked.has(file)) return;
    const script = document.createElement('script');
    script.src = 'search/' + file + '.js';
    script.dataset.file = file;
    script.onerror = function () {
      if (!shard.head) shard.head = {parts: [], starts: []};
      shard.files.set(file, new Map());
      search();
    };
    shard.asked.add(file);
    document.head.appendChild(script);
  }
  window.issueSearch = {
    take: function (content) {
      const shard = shardsAsked.get(content.shard);
      const script = document.currentScript;
      if (!shard || !script) return;
      const file = script.dataset.file;
      if (file === content.shard) {
        shard.head = content;
        content.parts.forEach(function (part, i) { shard.starts.set(part, content.starts[i]); });
      }
      const terms = new Map();
      for (const term of content.terms) terms.set(term.t, term.p);
      shard.files.set(file, terms);
      search();
    }
  };
  // The shard of `term`, asked for its head where it was not.
  function shardFor(term) {
    const name = shardOf(term);
    if (!shardsAsked.has(name)) {
      shardsAsked.set(name,
                      {name: name, head: null, starts: new Map(), files: new Map(), asked: new Set()});
      load(shardsAsked.get(name), name);
    }
    return shardsAsked.get(name);
  }
  function weight(posting) {
    return posting.w === 't' ? 3 : posting.w === 'd' ? 2 : 1;
  }
  // The files of a shard whose head is in that may hold the postings of
  // `term` of this page's kind with a weight from `most` down to `least`,
  // in order: the head alone where it has no parts. A part holds from its
  // start to the next part's.
  function filesOf(shard, term, most, least) {
    const head = shard.head;
    if (head.parts.length === 0) return [shard.name];
    const first = {t: term, k: kind, w: most, i: Infinity};
    const last = {t: term, k: kind, w: least, i: -Infinity};
    const files = [];
    for (let i = 0; i < head.parts.length && order(head.starts[i], last) <= 0; i++) {
      if (i + 1 === head.parts.length || order(head.starts[i + 1], first) > 0) {
        files.push(head.parts[i]);
      }
    }
    return files;
  }
  // The postings of `term` of this page's kind (and of weight `only`,
  // where not 0) in `files` up to the first not in, which is `next`.
  function readIn(shard, files, term, only) {
    const postings = [];
    for (const file of files) {
      if (!shard.files.has(file)) return {postings: postings, next: file};
      for (const posting of shard.files.get(file).get(term) || []) {
        if (posting.k === kind && (only === 0 || weight(posting) === only)) postings.push(posting);
      }
    }
    return {postings: postings, next: null};
  }
  // Each item's place in the page's data and its update time, read once.
  function updatedOf(iid) {
    if (!updated) {
      updated = new Map();
      for (let at = 0; at < data.length; at += stride) {
        updated.set(data[at], {at: at, time: Date.parse(data[at + 5])});
      }
    }
    return updated.get(iid);
  }
  function timeOf(iid) {
    const place = updatedOf(iid);
    return place === undefined ? NaN : place.time;
  }
  // Whether {iid, time} `a` ranks above `b` among matches of as many
  // words and as much weight: the newest update, then the highest number.
  function above(a, b) {
    return (b.time - a.time || b.iid - a.iid) < 0;
  }
  // The page's item numbered up to `bound` that ranks above the others by
  // time, an item whose time does not read counting as the newest; null
  // where there is none.
  let byNumber = null;
  function bestUpTo(bound) {
    if (!byNumber) {
      const items = [];
      for (let at = 0; at < data.length; at += stride) {
        const time = timeOf(data[at]);
        items.push({iid: data[at], time: Number.isNaN(time) ? Infinity : time});
      }
      items.sort(function (a, b) { return a.iid - b.iid; });
      const best = [];
      items.forEach(function (item, i) {
        best.push(i > 0 && above(best[i - 1], item) ? best[i - 1] : item);
      });
      byNumber = {items: items, best: best};
    }
    let low = 0, high = byNumber.items.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (byNumber.items[middle].iid <= bound) low = middle + 1;
      else high = middle;
    }
    return low === 0 ? null : byNumber.best[low - 1];
  }
  // A one-term query's best results, as the whole ranking would list them,
  // asking for the next file where they are fewer than shown and more may
  // come; null before the shard's head. Of each weight, the postings in
  // rank the items from the highest number down to where the parts not in
  // begin: those above every item of the page numbered lower are sure.
  function oneTerm(term) {
    const shard = shardFor(term);
    if (!shard.head) return null;
    const sure = [];
    for (const only of [3, 2, 1]) {
      const read = readIn(shard, filesOf(shard, term, only, only), term, only);
      const known = read.postings.map(function (posting) {
        return {iid: posting.i, time: timeOf(posting.i), posting: posting};
      });
      known.sort(function (a, b) { return above(a, b) ? -1 : above(b, a) ? 1 : 0; });
      let bound = null;
      if (read.next !== null) {
        const start = shard.starts.get(read.next);
        const same = start && start.t === term && start.k === kind && start.w === only;
        bound = bestUpTo(same ? start.i : Infinity);
      }
      for (const item of known) {
        if (sure.length >= shown) return sure;
        if (bound && !above(item, bound)) break;
        sure.push(item.posting);
      }
      if (sure.length >= shown) return sure;
      if (read.next !== null) {
        load(shard, read.next);
        return sure;
      }
    }
    return sure;
  }
  // Each term's postings of this page's kind, asking for the files not
  // in; null until every one is.
  function postingsFor(words) {
    const postings = new Map();
    let all = true;
    for (const word of words) {
      for (const term of word) {
        const shard = shardFor(term);
        if (!shard.head) {
          all = false;
          continue;
        }
        const read = readIn(shard, filesOf(shard, term, 3, 1), term, 0);
        if (read.next !== null) {
          load(shard, read.next);
          all = false;
        }
        postings.set(term, read.postings);
      }
    }
    return all ? postings : null;
  }
  // The items holding a word, each with where it counts most.
  function matchesOf(word, postings) {
    let matches = null;
    for (const term of word) {
      const here = new Map();
      for (const posting of postings.get(term)) {
        if (matches && !matches.has(posting.i)) continue;
        const before = matches ? matches.get(posting.i) : null;
        here.set(posting.i, before && weight(before) <= weight(posting) ? before : posting);
      }
      matches = here;
    }
    return matches || new Map();
  }
  function resultOf(item) {
    const place = updatedOf(item.iid);
    const title = place === undefined ? '' : data[place.at + 1];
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
  // Every item matching `words`, ranked.
  function rankedOf(words, postings) {
    const items = new Map();
    for (const word of words) {
      for (const [iid, posting] of matchesOf(word, postings)) {
        const item = items.get(iid) || {iid: iid, words: 0, weight: 0, best: posting};
        item.words++;
        item.weight += weight(posting);
        if (weight(posting) > weight(item.best)) item.best = posting;
        items.set(iid, item);
      }
    }
    const ranked = Array.from(items.values());
    for (const item of ranked) item.time = timeOf(item.iid);
    ranked.sort(function (a, b) {
      if (a.words !== b.words) return b.words - a.words;
      if (a.weight !== b.weight) return b.weight - a.weight;
      return b.time - a.time || b.iid - a.iid;
    });
    return ranked;
  }
  function search() {
    const words = wordsOf(query.value);
    found.textContent = '';
    found.hidden = true;
    if (words.length === 0) return;
    let ranked = null;
    if (words.length === 1 && words[0].length === 1) {
      const sure = oneTerm(words[0][0]);
      if (sure) ranked = sure.map(function (posting) { return {iid: posting.i, best: posting}; });
    } else {
      const postings = postingsFor(words);
      if (postings) ranked = rankedOf(words, postings);
    }
    if (!ranked) return;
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

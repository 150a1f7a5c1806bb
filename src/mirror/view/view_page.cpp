#include "mirror/view/view_page.hpp"

#include "support/html.hpp"

namespace mirror {
namespace {

// No inline script or style, no frames, forms, fonts or connections: only
// the view's own files and local images.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'";

}  // namespace

std::string viewPage(const ViewPageParts& parts) {
  std::string page;
  appendPageStart(page, parts);
  page.append(parts.body);
  appendPageEnd(page, parts);
  return page;
}

void appendPageStart(std::string& page, const ViewPageParts& parts) {
  page.append("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
  page.append("<meta http-equiv=\"Content-Security-Policy\" content=\"").append(kPolicy);
  page.append("\">\n<meta name=\"referrer\" content=\"no-referrer\">\n");
  page.append("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
  support::appendHtmlEscaped(page, parts.title);
  page.append("</title>\n<link rel=\"stylesheet\" href=\"");
  support::appendHtmlEscaped(page, parts.root + kStylesheetFile);
  page.append("\">\n");
  for (const std::string& stylesheet : parts.stylesheets) {
    page.append("<link rel=\"stylesheet\" href=\"");
    support::appendHtmlEscaped(page, parts.root + stylesheet);
    page.append("\">\n");
  }
  page.append("</head>\n<body>\n");
}

void appendPageEnd(std::string& page, const ViewPageParts& parts) {
  for (const std::string& script : parts.scripts) {
    page.append("<script src=\"");
    support::appendHtmlEscaped(page, parts.root + script);
    page.append("\"></script>\n");
  }
  page.append("</body>\n</html>\n");
}

std::string timeElement(const support::Timestamp& at) {
  std::string html;
  appendTimeElement(html, at);
  return html;
}

void appendTimeElement(std::string& html, const support::Timestamp& at) {
  const std::string exact = support::formatTimestampSeconds(at);
  support::Timestamp utc = at;
  utc.offsetSeconds = 0;
  const std::string readable = support::formatTimestampSeconds(utc);
  html.append("<time datetime=\"").append(exact).append("\" title=\"").append(exact);
  html.append("\">").append(readable, 0, 10).append(" ");
  html.append(readable, 11, 5).append(" UTC</time>");
}

std::string isolatedText(std::string_view text) {
  std::string html;
  appendIsolatedText(html, text);
  return html;
}

void appendIsolatedText(std::string& html, std::string_view text) {
  html.append("<bdi>");
  support::appendHtmlEscaped(html, text);
  html.append("</bdi>");
}

const char* const kStylesheet = R"(:root {
  color-scheme: light dark;
  --fg: #1f2328; --muted: #59636e; --bg: #ffffff; --panel: #f6f8fa; --line: #d1d9e0;
  --link: #0969da; --open: #1a7f37; --closed: #8250df; --merged: #0550ae; --badge: #fff8c5;
}
@media (prefers-color-scheme: dark) {
  :root {
    --fg: #e6edf3; --muted: #9198a1; --bg: #0d1117; --panel: #161b22; --line: #3d444d;
    --link: #4493f8; --open: #3fb950; --closed: #ab7df8; --merged: #388bfd; --badge: #3b2e00;
  }
}
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.5 system-ui, sans-serif; color: var(--fg); background: var(--bg); }
a { color: var(--link); }
main { max-width: 60rem; margin: 0 auto; padding: 1rem; }
.bar { padding: .5rem 1rem; background: var(--panel); border-bottom: 1px solid var(--line); }
h1 { font-size: 1.6rem; margin: .5rem 0; overflow-wrap: anywhere; }
.number, .username, time, .event, .note.system { color: var(--muted); }
time { white-space: nowrap; }
.state { display: inline-block; padding: .1rem .6rem; border-radius: 1rem; color: #fff; }
.state.open { background: var(--open); }
.state.closed { background: var(--closed); }
.state.merged { background: var(--merged); }
.kinds a[aria-current] { font-weight: bold; color: inherit; text-decoration: none; }
.facts { display: grid; grid-template-columns: max-content 1fr; gap: .2rem 1rem; }
.facts dt { color: var(--muted); }
.facts dd { margin: 0; overflow-wrap: anywhere; }
.label { display: inline-block; padding: 0 .4rem; border: 1px solid var(--line); border-radius: .6rem; }
.badge { display: inline-block; padding: 0 .4rem; background: var(--badge); border-radius: .3rem; }
.markdown { overflow-wrap: anywhere; }
.markdown img { max-width: 100%; }
.markdown pre { overflow-x: auto; padding: .6rem; background: var(--panel); }
.markdown table { border-collapse: collapse; }
.markdown th, .markdown td { border: 1px solid var(--line); padding: .2rem .5rem; }
.thread { border: 1px solid var(--line); border-radius: .4rem; margin: .8rem 0; }
.thread.resolved { opacity: .8; }
.note { padding: .5rem .8rem; border-top: 1px solid var(--line); }
.note:first-child { border-top: 0; }
.note.system { font-size: .85rem; }
.note.internal { border-left: 4px solid #d4a72c; }
.event { font-size: .85rem; margin: .4rem .8rem; }
.diff-place { padding: .3rem .8rem; background: var(--panel); border-bottom: 1px solid var(--line); font-size: .85rem; overflow-wrap: anywhere; }
.filter { display: flex; flex-wrap: wrap; gap: .5rem; align-items: center; margin: .5rem 0; }
.filter input { flex: 1 1 16rem; padding: .3rem; }
.issues { width: 100%; border-collapse: collapse; }
.issues td, .issues th { text-align: left; padding: .3rem .4rem; border-bottom: 1px solid var(--line); }
.issues td { unicode-bidi: isolate; }
.issues .title { overflow-wrap: anywhere; }
#none { color: var(--muted); }
@media (max-width: 40rem) { .issues .author, .issues .updated { display: none; } }
@media print {
  .bar, .filter, #more { display: none; }
  a { color: inherit; }
  .thread { break-inside: avoid; }
}
)";

// The index page's filter: the query lives in the fragment (#q=...&state=...)
// and is applied on load, and the switch to another kind's index carries it;
// rows are made with text nodes only, a page of them at a time, so that a
// hundred thousand items stay quick. The rows' attributes name the kind's
// pages and words where they are not the issues'.
const char* const kScript = R"('use strict';
(function () {
  const data = window.issueIndex;
  const table = document.getElementById('rows');
  if (!data || !table) return;
  const query = document.getElementById('q');
  const state = document.getElementById('state');
  const count = document.getElementById('count');
  const more = document.getElementById('more');
  const note = document.getElementById('note');
  const none = document.getElementById('none');
  const switches = document.querySelectorAll('.kinds a');
  const pages = table.dataset.pages || 'issues/';
  const reference = table.dataset.reference || '#';
  const one = table.dataset.one || 'issue';
  const many = table.dataset.many || 'issues';
  // Each label's name and class, the labels of an item its numbers here.
  const labels = window.issueLabels || [];
  const pageSize = 200;
  // Six values an item: number, title, state (a number of `states`, or
  // for an item no longer on the server the pair of it and the day since),
  // labels, author, updated.
  const stride = 6;
  const states = ['closed', 'open', 'merged', 'locked'];
  // The state each is filed under, which the state filter offers.
  const filed = ['closed', 'open', 'merged', 'open'];
  const total = data.length / stride;
  let matching = [];
  let shown = 0;

  // A test of whether an item's number, title, labels or author hold
  // `word`, letter case aside: nothing is made ahead for it, so that opening
  // the page costs nothing more than its data.
  function matcher(word) {
    const pattern = new RegExp(word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), 'i');
    return function (at) {
      return pattern.test(reference + data[at]) || pattern.test(data[at + 1]) ||
             data[at + 3].some(function (label) { return pattern.test(labels[2 * label]); }) ||
             pattern.test(data[at + 4]);
    };
  }

  function stateOf(value) {
    return Array.isArray(value) ? value[0] : value;
  }
  function stateText(value) {
    return Array.isArray(value) ? states[value[0]] + ' · no longer on the server since ' + value[1]
                                : states[value];
  }
  function cell(row, text, className) {
    const td = document.createElement('td');
    td.className = className;
    td.textContent = text;
    row.appendChild(td);
    return td;
  }
  // An item's labels as chips in their colours, as the pages show them.
  function chipsOf(numbers) {
    const td = document.createElement('td');
    td.className = 'labels';
    numbers.forEach(function (label, n) {
      if (n > 0) td.appendChild(document.createTextNode(' '));
      const chip = document.createElement('span');
      chip.className = 'label ' + labels[2 * label + 1];
      const name = document.createElement('bdi');
      name.textContent = labels[2 * label];
      chip.appendChild(name);
      td.appendChild(chip);
    });
    return td;
  }
  // An exact timestamp as a person reads it, in UTC to the minute, with
  // the exact text on hover, as the pages show times.
  function timeOf(exact) {
    const time = document.createElement('time');
    time.dateTime = exact;
    time.title = exact;
    const at = new Date(exact);
    time.textContent = isNaN(at) ? exact : at.toISOString().slice(0, 16).replace('T', ' ') + ' UTC';
    return time;
  }
  function render(from, to) {
    const fragment = document.createDocumentFragment();
    for (let i = from; i < to; i++) {
      const at = matching[i] * stride;
      const tr = document.createElement('tr');
      cell(tr, reference + data[at], 'number');
      const link = document.createElement('a');
      link.href = pages + data[at] + '.html';
      link.textContent = data[at + 1];
      cell(tr, '', 'title').appendChild(link);
      cell(tr, stateText(data[at + 2]), 'status');
      tr.appendChild(chipsOf(data[at + 3]));
      cell(tr, data[at + 4], 'author');
      cell(tr, '', 'updated').appendChild(timeOf(data[at + 5]));
      fragment.appendChild(tr);
    }
    table.appendChild(fragment);
    shown = to;
    more.hidden = shown >= matching.length;
  }
  function readFragment() {
    const params = new URLSearchParams(location.hash.slice(1));
    query.value = params.get('q') || '';
    const wanted = params.get('state');
    const offered = Array.prototype.some.call(state.options, function (option) {
      return option.value === wanted;
    });
    state.value = offered ? wanted : 'all';
    carryFilter();
  }
  function carryFilter() {
    for (const link of switches) {
      link.hash = location.hash;
    }
  }
  function apply() {
    const tests = query.value.split(/\s+/).filter(Boolean).map(matcher);
    const wanted = state.value;
    matching = [];
    for (let i = 0; i < total; i++) {
      const at = i * stride;
      if (wanted !== 'all' && filed[stateOf(data[at + 2])] !== wanted) continue;
      if (tests.every(function (test) { return test(at); })) matching.push(i);
    }
    table.textContent = '';
    count.textContent = matching.length + ' ' + (matching.length === 1 ? one : many);
    if (note) note.hidden = true;
    none.hidden = matching.length > 0;
    render(0, Math.min(pageSize, matching.length));
  }
  function update() {
    const params = new URLSearchParams();
    if (query.value) params.set('q', query.value);
    if (state.value !== 'all') params.set('state', state.value);
    history.replaceState(null, '', '#' + params.toString());
    carryFilter();
    apply();
  }
  query.addEventListener('input', update);
  state.addEventListener('change', update);
  more.addEventListener('click', function () {
    render(shown, Math.min(shown + pageSize, matching.length));
  });
  window.addEventListener('hashchange', function () { readFragment(); apply(); });
  readFragment();
  apply();
})();
)";

}  // namespace mirror

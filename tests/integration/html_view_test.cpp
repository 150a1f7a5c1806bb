// -html: the view in DEST/html, opened by a real browser (headless
// Chromium) from the disk, and -offline, which rebuilds it with no server.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>

#include "browser.hpp"
#include "fake_gitlab_written.hpp"
#include "mirror/view/label_styles.hpp"
#include "mirror_fixture.hpp"

namespace {

using test_support::FakeIssue;
using test_support::jsonString;
using test_support::kUploadSecret;
using test_support::MirrorTest;
using test_support::readText;

const std::string kGone = "11111111111111111111111111111111";
// Ends an attribute written without escaping, whatever its quotes.
const std::string kAttributeEscape = "?q=\"onmouseover=\"x'&<b>";

// One note as the server sends it.
std::string viewNote(int id, const std::string& body, const std::string& at,
                     const std::string& author = "Ada L", bool system = false) {
  return R"({"id":)" + std::to_string(id) + R"(,"body":)" + jsonString(body) +
         R"(,"author":{"id":7,"username":"ada","name":)" + jsonString(author) +
         R"(},"created_at":")" + at + R"(","updated_at":")" + at + R"(","system":)" +
         (system ? "true" : "false") + "}";
}

class HtmlView : public MirrorTest {
 protected:
  // The DOM of the view's file `page` (with its fragment) once loaded;
  // what was asked of the fake server shows in its requests.
  std::string domOf(const std::string& page) {
    return test_support::domOf(file("html/" + page), dir_ / "chromium");
  }

  std::size_t requestsTo(const std::string& prefix) const {
    std::size_t count = 0;
    for (const auto& request : server_.requests()) count += request.target.starts_with(prefix);
    return count;
  }
};

// A label's chip as the pages and the lists show it.
std::string chip(const std::string& label) {
  return "<span class=\"label " + mirror::labelClass(label) + "\"><bdi>" + label + "</bdi></span>";
}

// Where `text` first shows in `dom`, failing when it does not.
std::size_t at(const std::string& dom, const std::string& text) {
  const std::size_t found = dom.find(text);
  EXPECT_NE(found, std::string::npos) << text;
  return found;
}

TEST_F(HtmlView, AnIssuePageShowsItsConversationHistoryAndFilesInTheirOrder) {
  auto issues = test_support::sampleIssues(2);
  issues[0].description = "Crash when saving. ![shot](/uploads/" + kUploadSecret +
                          "/shot.png) [log](/uploads/" + kGone + "/run.log), see #2 and #9";
  server_.setIssues(issues);
  server_.setUpload(kUploadSecret, "shot.png", "PNG");
  server_.setDiscussionPages(
      1, {"[{\"id\":\"t1\",\"notes\":[" + viewNote(1, "First **note**", "2026-03-01T10:00:00Z") +
          "," + viewNote(3, "A reply", "2026-03-01T12:00:00Z") + "]},{\"id\":\"t2\",\"notes\":[" +
          viewNote(4, "changed the description", "2026-03-02T09:00:00Z", "Ada L", true) + "]}]"});
  server_.setIssueListPages(1, "resource_label_events",
                            {R"([{"created_at":"2026-03-01T11:00:00Z","user":{"username":"root"},)"
                             R"("label":{"name":"bug"},"action":"add"}])"});
  server_.setIssueListPages(
      1, "resource_state_events",
      {R"([{"created_at":"2026-03-03T08:00:00Z","user":{"username":"root"},"state":"closed",)"
       R"("source_commit":null,"source_merge_request":{"iid":7,)"
       R"("web_url":"https://gitlab.example.test/g/p/-/merge_requests/7"}}])"});
  const auto run = sync({"-comments", "-events", "-attachments", "-html"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(
      run.out.find("\rRendered 2 of 2 pages...\nRendered 2 pages into " + file("html") + "\n"),
      std::string::npos)
      << run.out;

  const std::string dom = domOf("issues/1.html");
  EXPECT_NE(dom.find("<title>#1 Issue number 1</title>"), std::string::npos) << dom;
  // The thread in order with its reply, the events woven in by time.
  const std::size_t first = at(dom, "First <strong>note</strong>");
  const std::size_t label =
      at(dom, "<b><bdi>root</bdi></b> added <span class=\"label\">~<bdi>bug</bdi></span>");
  const std::size_t system = at(dom, "<div class=\"note system\">");
  const std::size_t closed = at(dom,
                                "<b><bdi>root</bdi></b> closed with merge request "
                                "<a href=\"https://gitlab.example.test/g/p/-/merge_requests/7\">"
                                "!7</a> · <time datetime=\"2026-03-03T08:00:00Z\" "
                                "title=\"2026-03-03T08:00:00Z\">2026-03-03 08:00 UTC</time>");
  EXPECT_LT(first, at(dom, "A reply"));
  EXPECT_LT(at(dom, "A reply"), label);
  EXPECT_LT(label, system);
  EXPECT_LT(system, closed);
  // The kept upload from its copy, the other marked; #2 has a page, #9 none.
  EXPECT_NE(dom.find("<img src=\"../../uploads/" + kUploadSecret + "/shot.png\" alt=\"shot\">"),
            std::string::npos);
  EXPECT_NE(dom.find("<a href=\"https://gitlab.example.test/group/project/uploads/" + kGone +
                     "/run.log\">log</a> (unavailable)"),
            std::string::npos);
  EXPECT_NE(dom.find("see <a href=\"2.html\">#2</a> and #9"), std::string::npos);
}

TEST_F(HtmlView, LinksMilestoneDatesAndLabelColoursShowAndAHostileColourReachesNoStyle) {
  auto issues = test_support::sampleIssues(2);
  issues[0].json = test_support::richIssueJson(issues[0]);
  issues[0].json.replace(issues[0].json.find(R"("milestone":null)"), 16,
                         R"("milestone":{"id":31,"title":"v2.4"})");
  issues[0].json.replace(issues[0].json.find(R"(["bug","ui"])"), 12, R"(["bug","ui","odd"])");
  server_.setIssues(issues);
  server_.setIssueListPages(
      1, "links",
      {R"([{"iid":2,"title":"Second","state":"closed","link_type":"blocks",)"
       R"("web_url":"https://gitlab.example.test/group/project/-/issues/2"},)"
       R"({"iid":3,"title":"Elsewhere","state":"opened","link_type":"is_blocked_by",)"
       R"("references":{"full":"acme/infra#3"},)"
       R"("web_url":"https://gitlab.example.test/acme/infra/-/issues/3"}])"});
  server_.setProjectListPages(
      "labels", {R"([{"name":"bug","color":"#dc143c","text_color":"#FFF"},)"
                 R"j({"name":"ui","color":"red;background:url(x)","text_color":"#fff"},)j"
                 R"({"name":"odd","color":"#12345g","text_color":"#000"}])"});
  server_.setProjectListPages(
      "milestones",
      {R"([{"id":31,"title":"v2.4","start_date":"2026-03-01","due_date":"2026-04-30"}])"});
  const auto run = sync({"-links", "-labels", "-html"});
  ASSERT_EQ(run.status, 0) << run.err;

  const std::string css = readText(file("html/labels.css"));
  EXPECT_EQ(std::count(css.begin(), css.end(), '{'), 1) << css;
  EXPECT_NE(css.find("background: #dc143c; color: #FFF;"), std::string::npos) << css;
  const std::string page = readText(file("html/issues/1.html"));
  EXPECT_NE(page.find("<link rel=\"stylesheet\" href=\"../labels.css\">"), std::string::npos);
  const std::regex chip("<span class=\"label (l-[0-9a-f]{16})\"><bdi>bug</bdi></span>");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(page, found, chip)) << page;
  EXPECT_NE(css.find(".label." + found[1].str() + " {"), std::string::npos);
  EXPECT_NE(page.find("<bdi>v2.4</bdi> (2026-03-01 to 2026-04-30)"), std::string::npos);

  const std::string dom = domOf("issues/1.html");
  EXPECT_NE(dom.find("blocks <a href=\"2.html\"><bdi>#2</bdi> <bdi>Second</bdi></a> "
                     "<span class=\"state closed\">Closed</span>"),
            std::string::npos)
      << dom;
  EXPECT_NE(dom.find("is blocked by <a href=\"https://gitlab.example.test/acme/infra/-/issues/3\">"
                     "<bdi>acme/infra#3</bdi> <bdi>Elsewhere</bdi></a>"),
            std::string::npos)
      << dom;
}

TEST_F(HtmlView, TheIndexFiltersByTheQueryInItsAddress) {
  auto issues = test_support::sampleIssues(6);
  issues[1].title = "Crash on save";             // 2, open
  issues[2].title = "Crash on load";             // 3, closed
  issues[5].title = "crash in sync";             // 6, closed
  issues[3].title = "Build fails with c++ [x]";  // 4, open
  server_.setIssues(issues);
  ASSERT_EQ(sync({"-html"}).status, 0);

  const std::string dom = domOf("index.html#q=crash&state=closed");
  EXPECT_NE(dom.find("<span id=\"count\">2 issues</span>"), std::string::npos) << dom;
  EXPECT_LT(at(dom, ">#6<"), at(dom, ">#3<"));
  EXPECT_EQ(dom.find(">#2<"), std::string::npos);
  EXPECT_EQ(dom.find(">#1<"), std::string::npos);

  // Words must all match, over labels as well as titles; rows show the
  // labels and the state of each issue.
  const std::string both = domOf("index.html#q=ui%20crash");
  EXPECT_NE(both.find("<span id=\"count\">3 issues</span>"), std::string::npos) << both;
  EXPECT_NE(both.find(">#2</td><td class=\"title\"><a href=\"issues/2.html\">Crash on save</a>"
                      "</td><td class=\"status\">open</td><td class=\"labels\">" +
                      chip("bug") + " " + chip("ui") + "</td>"),
            std::string::npos)
      << both;

  EXPECT_NE(both.find("<p id=\"none\" hidden=\"\">"), std::string::npos);
  // Times as a person reads them, the exact one on hover.
  EXPECT_TRUE(std::regex_search(
      both, std::regex("<td class=\"updated\"><time datetime=\"([0-9T:+Z-]+)\" "
                       "title=\"\\1\">[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} UTC</time>")))
      << both;
  // A filter that matches nothing says so.
  EXPECT_NE(
      domOf("index.html#q=nothing%20like%20this").find("<p id=\"none\">No issue matches.</p>"),
      std::string::npos);

  // A query is text, whatever characters it holds, and ignores letter case.
  const std::string specials = domOf("index.html#q=C%2B%2B%20%5Bx%5D");
  EXPECT_NE(specials.find("<span id=\"count\">1 issue</span>"), std::string::npos) << specials;
  EXPECT_NE(specials.find(">#4<"), std::string::npos);
}

// The index's rows show labels as the pages do, in their colours, from its
// own rows and from its script alike; a white label on the white page keeps
// a border, and no time breaks over two lines, however narrow its column.
TEST_F(HtmlView, TheListShowsLabelsInTheirColoursAndEachTimeOnOneLine) {
  server_.setIssues(test_support::sampleIssues(2));
  server_.setProjectListPages("labels",
                              {R"([{"name":"bug","color":"#dc143c","text_color":"#FFFFFF"},)"
                               R"({"name":"ui","color":"#FFFFFF","text_color":"#333333"}])"});
  ASSERT_EQ(sync({"-labels", "-html"}).status, 0);

  const std::string index = readText(file("html/index.html"));
  EXPECT_NE(index.find("<link rel=\"stylesheet\" href=\"labels.css\">"), std::string::npos);
  const std::string chips = "<td class=\"labels\">" + chip("bug") + " " + chip("ui") + "</td>";
  EXPECT_NE(readText(file("html/issues/1.html")).find(chip("bug")), std::string::npos);
  EXPECT_NE(index.find(chips), std::string::npos) << index;
  const std::string filtered = domOf("index.html#q=number%201");
  EXPECT_NE(filtered.find("<span id=\"count\">1 issue</span>"), std::string::npos) << filtered;
  EXPECT_NE(filtered.find(chips), std::string::npos) << filtered;

  // The rows in a column far too narrow, as the view's stylesheets lay them
  // out: what the browser measured shows in the probe's title.
  const std::size_t rows = index.find("<tbody id=\"rows\">");
  const std::string table = index.substr(rows, index.find("</tbody>", rows) + 8 - rows);
  test_support::writeText(
      dir_ / "probe.html",
      "<!DOCTYPE html><html><head><title>probe</title><link rel=\"stylesheet\" href=\"" +
          file("html/view.css") + "\"><link rel=\"stylesheet\" href=\"" + file("html/labels.css") +
          "\"></head><body><div style=\"width: 10rem\">" + "<table class=\"issues\">" + table +
          "</table></div><script>\n"
          "const times = [...document.querySelectorAll('time')];\n"
          "const chips = [...document.querySelectorAll('.label')];\n"
          "const style = getComputedStyle;\n"
          "document.title = 'lines ' + times.map(t => t.getClientRects().length).join(',') +\n"
          "  ' hidden borders ' + chips.filter(c => style(c).borderTopColor ===\n"
          "  style(document.body).backgroundColor).length;\n"
          "</script></body></html>\n");
  const std::string probe = test_support::domOf(dir_ / "probe.html", dir_ / "chromium");
  EXPECT_NE(probe.find("<title>lines 1,1 hidden borders 0</title>"), std::string::npos) << probe;
}

TEST_F(HtmlView, HostileTextsRunNothingAndLoadNothing) {
  const std::string beacon = server_.baseURL() + "/beacon";
  const std::string pwn = "document.title='PWNED'";
  const std::vector<std::string> hostile = {
      "<script>" + pwn + "</script>",
      "<img src=x onerror=\"" + pwn + "\">",
      "[link](javascript:" + pwn + ") [data](data:text/html,<script>" + pwn + "</script>)",
      "</title><script>" + pwn + "</script>",
      "\"><svg onload=\"" + pwn + "\">",
      "<div style=\"background:url(" + beacon + "/style)\">x</div>",
      "<style>body{background:url(" + beacon + "/css)}</style>",
      "![tracker](" + beacon + "/image.png) <img src=\"" + beacon + "/raw.png\">",
      "<!-- an opened comment",
      "line\u2028separator \u2029 and '\"`",
      // Kept tags keep none of their attributes, inside a kept block too.
      "<details open ontoggle=\"" + pwn + "\">\n<summary style=\"background:url(" + beacon +
          "/summary)\">s</summary>\n<b onmouseover=\"" + pwn + "\">b</b><script>" + pwn +
          "</script><img src=x onerror=\"" + pwn + "\">\n</details>",
  };
  std::string all;
  for (const std::string& text : hostile) all += text + "\n\n";
  std::string labels;
  for (const std::string& text : hostile) labels += (labels.empty() ? "" : ",") + jsonString(text);
  FakeIssue issue{.id = 1, .iid = 1, .title = all, .description = all};
  issue.json = R"({"id":1,"iid":1,"title":)" + jsonString(all) + R"(,"description":)" +
               jsonString(all) +
               R"(,"state":"opened","created_at":"2024-01-01T00:00:00Z",)"
               R"("updated_at":"2024-01-01T00:00:00Z","labels":[)" +
               labels + R"(],"author":{"id":1,"username":)" + jsonString(all) + R"(,"name":)" +
               jsonString(all) + R"(},"web_url":"javascript:)" + pwn + R"("})";
  server_.setIssues({issue});
  std::string notes;
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    notes += (notes.empty() ? "" : ",") +
             viewNote(static_cast<int>(i + 1), hostile[i], "2026-03-01T10:00:00Z", hostile[i]);
  }
  server_.setDiscussionPages(1, {"[{\"id\":\"t\",\"notes\":[" + notes + "]}]"});
  ASSERT_EQ(sync({"-comments", "-html"}).status, 0);
  server_.clearRequests();

  for (const std::string page : {"issues/1.html", "index.html", "index.html#q=script"}) {
    SCOPED_TRACE(page);
    const std::string dom = domOf(page);
    EXPECT_EQ(dom.find("PWNED</title>"), std::string::npos);
    EXPECT_EQ(dom.find("<svg"), std::string::npos);
    EXPECT_EQ(dom.find("<img src=\"x\""), std::string::npos);
    EXPECT_EQ(dom.find("href=\"javascript:"), std::string::npos);
    EXPECT_EQ(dom.find("href=\"data:"), std::string::npos);
    EXPECT_EQ(dom.find("<style"), std::string::npos);
    // In a tag, not in the text that shows the hostile ones.
    EXPECT_FALSE(std::regex_search(dom, std::regex("<[a-z][^<>]*\\s(on[a-z]+|style)=")));
  }
  EXPECT_NE(readText(file("html/issues/1.html")).find("<details open>\n<summary>s</summary>"),
            std::string::npos);
  // The index's script read the data and filtered it, hostile as it is.
  EXPECT_NE(domOf("index.html#q=PWNED").find("<span id=\"count\">1 issue</span>"),
            std::string::npos);
  EXPECT_EQ(requestsTo("/beacon"), 0u);
}

// Every address a page's DOM names (href and src), in order.
std::vector<std::string> addressesIn(const std::string& dom) {
  std::vector<std::string> addresses;
  for (const std::string attribute : {" href=\"", " src=\""}) {
    for (std::size_t at = dom.find(attribute); at != std::string::npos;
         at = dom.find(attribute, at + 1)) {
      const std::size_t start = at + attribute.size();
      addresses.push_back(dom.substr(start, dom.find('"', start) - start));
    }
  }
  return addresses;
}

// Opened from the disk, a page names nothing on it but the view's own files
// and the uploads it keeps; an uploaded page or drawing is never linked, and
// a right-to-left name stays in its place.
TEST_F(HtmlView, NothingLeadsToTheDiskAndNoUploadRunsAsAPage) {
  const std::string svg = "22222222222222222222222222222222";
  const std::string unstored = "33333333333333333333333333333333";
  const std::string description =
      "![a](../../../outside/x.png) ![b](/mnt/share/x.png) ![c](/etc/hosts) "
      "![d](../../uploads/" +
      unstored + "/x.png) [e](/uploads/" + kGone +
      "/gone.png) "
      "[f](/other/project/uploads/" +
      unstored +
      "/a.png) [g](/group/project/-/merge_requests/3) "
      "[h](../wikis/page) [i](//tracker.example/p) ![s](/uploads/" +
      svg +
      "/pic.svg) "
      "[t](/uploads/" +
      svg + "/pic.svg)";
  FakeIssue issue{.id = 1, .iid = 1, .title = "Links", .description = description};
  issue.json = R"({"id":1,"iid":1,"title":"Links","description":)" + jsonString(description) +
               R"(,"state":"opened","created_at":"2024-01-01T00:00:00Z",)"
               R"("updated_at":"2024-01-01T00:00:00Z","labels":[],)"
               R"("author":{"id":1,"username":"eve","name":"\u202eevE"},"web_url":)" +
               jsonString(server_.baseURL() + "/g/p/-/issues/1" + kAttributeEscape) + "}";
  server_.setIssues({issue});
  const std::string drawing =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"document.title='PWNED'\">"
      "<script>document.title='PWNED'</script></svg>";
  server_.setUpload(svg, "pic.svg", drawing);
  ASSERT_EQ(sync({"-attachments", "-html", "--gitlab-url", server_.baseURL()}).status, 0);
  server_.clearRequests();

  const std::string dom = domOf("issues/1.html");
  const std::string page = server_.baseURL() + "/g/p/-/issues/1";
  EXPECT_EQ(dom.find("<img"), std::string::npos) << dom;
  for (const std::string& address : addressesIn(dom)) {
    const bool web = address.starts_with("http://") || address.starts_with("https://");
    const bool own = address == "../index.html" || address == "../view.css";
    EXPECT_TRUE(web || own) << address;
    EXPECT_EQ(address.find("pic.svg"), std::string::npos) << address;
  }
  EXPECT_NE(dom.find("<a href=\"" + server_.baseURL() + "/g/p/uploads/" + kGone +
                     "/gone.png\">e</a> (unavailable)"),
            std::string::npos)
      << dom;
  EXPECT_NE(dom.find("<a href=\"http://tracker.example/p\">i</a>"), std::string::npos);
  EXPECT_NE(dom.find("s (stored as uploads/" + svg + "/pic.svg)"), std::string::npos);
  EXPECT_NE(dom.find("<bdi>pic.svg</bdi> (" + std::to_string(drawing.size()) +
                     " bytes, stored as <code>uploads/" + svg + "/pic.svg</code>)"),
            std::string::npos)
      << dom;
  EXPECT_NE(dom.find("<span class=\"person\"><bdi>\u202eevE</bdi> <span class=\"username\">@"
                     "<bdi>eve</bdi></span></span>"),
            std::string::npos);
  EXPECT_EQ(dom.find("PWNED</title>"), std::string::npos);
  EXPECT_TRUE(server_.requests().empty());
  // Each of the five characters a server's text could leave an attribute
  // with stays inside it.
  EXPECT_NE(readText(file("html/issues/1.html"))
                .find("<a href=\"" + server_.baseURL() +
                      "/g/p/-/issues/1?q=&quot;onmouseover=&quot;x&#39;&amp;&lt;b&gt;\">"),
            std::string::npos);
  EXPECT_FALSE(std::regex_search(dom, std::regex("<[a-z][^<>]*\\son[a-z]+=")));
  // The policy every page holds, exactly as documented.
  for (const std::string view : {"issues/1.html", "index.html"}) {
    EXPECT_NE(readText(file("html/" + view))
                  .find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                        "'none'; script-src 'self'; style-src 'self'; img-src 'self'; base-uri "
                        "'none'; form-action 'none'\">\n"),
              std::string::npos)
        << view;
  }
}

// Modification times in nanoseconds of every page of the view.
std::map<std::string, std::int64_t> pageTimes(const std::string& pages) {
  std::map<std::string, std::int64_t> times;
  for (const auto& entry : std::filesystem::directory_iterator(pages)) {
    struct stat status {};
    EXPECT_EQ(stat(entry.path().c_str(), &status), 0);
    times[entry.path().filename().string()] =
        status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
  }
  return times;
}

// Sets every file of the mirror but the view an hour back: a file system
// whose clock ticks coarsely can give a page the very time of the file it
// was made from just before, which counts as stale, so that which pages a
// run renders would depend on how fast the run was.
void ageSources(const std::string& dest) {
  const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dest)) {
    const std::string path = entry.path().string();
    if (entry.is_regular_file() && path.find("/html/") == std::string::npos) {
      std::filesystem::last_write_time(entry.path(), hourAgo);
    }
  }
}

TEST_F(HtmlView, ARunRendersOnlyWhatChangedAndOfflineRebuildsWithNoServer) {
  auto issues = test_support::sampleIssues(5);
  server_.setIssues(issues);
  ASSERT_EQ(sync({"-comments", "-html"}).status, 0);
  ageSources(dest());
  const auto before = pageTimes(file("html/issues"));
  ASSERT_EQ(before.size(), 5u);

  // Issue 2 changes, issue 4 gets a comment; the next run writes their
  // files and only their pages.
  issues[1].title = "Renamed";
  issues[1].updatedAt = "2099-01-01T00:00:00Z";
  server_.setIssues(issues);
  server_.setDiscussionPages(
      4, {"[{\"id\":\"t\",\"notes\":[" + viewNote(1, "new", "2026-03-01T10:00:00Z") + "]}]"});
  std::filesystem::remove(file("comments/4.json"));
  auto run = sync({"-comments", "-html"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Rendered 2 pages into "), std::string::npos) << run.out;
  auto after = pageTimes(file("html/issues"));
  for (const auto& [page, time] : before) {
    const bool changed = page == "2.html" || page == "4.html";
    EXPECT_EQ(after[page] != time, changed) << page;
  }
  EXPECT_NE(readText(file("html/issues/2.html")).find("Renamed"), std::string::npos);

  // Offline, with no server and no token: a page whose issue file is gone
  // goes, one made missing comes back, the others stay.
  ageSources(dest());
  std::filesystem::remove(file("open/5.json"));
  std::filesystem::remove(file("html/issues/1.html"));
  run = test_support::runTool({"-offline", "-html", "--gitlab-url", "http://127.0.0.1:1", dest()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Rebuilt index.json from 4 issue files\n\rRendered 0 of 1 pages...\rRendered 1 of 1 "
            "pages...\nRendered 1 pages into " +
                file("html") + "\n");
  const auto offline = pageTimes(file("html/issues"));
  EXPECT_FALSE(offline.contains("5.html"));
  EXPECT_TRUE(offline.contains("1.html"));
  EXPECT_EQ(offline.at("3.html"), after.at("3.html"));
  EXPECT_EQ(readText(file("index.json")).find("\"iid\": 5"), std::string::npos);
  EXPECT_EQ(readText(file("html/index.js")).find("\n[5,"), std::string::npos);
}

}  // namespace

namespace {

// A first view renders its pages while the issues are listed: they are the
// pages the files make once the run is over ("#7" links nowhere where the
// project has no issue 7, "#250" to its page whenever the listing names
// issue 250; labels in the colours an earlier run kept), and the next view
// finds each of them up to date.
TEST_F(HtmlView, PagesRenderedWhileTheIssuesAreListedAreThoseTheFilesMake) {
  auto issues = test_support::sampleIssues(250);
  issues.erase(issues.begin() + 6);
  server_.setIssues(issues);
  ASSERT_EQ(sync({"-labels"}).status, 0);
  issues[1].description = "after #7, #3, #250 and #999, and !4";
  issues.back().description = "before #2 and #7";
  for (FakeIssue& issue : issues) issue.updatedAt = "2099-01-01T00:00:00Z";
  server_.setIssues(issues);
  auto run = sync({"-html"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Rendered 249 pages into "), std::string::npos) << run.out;

  const std::string reference = dir_ / "reference";
  ASSERT_EQ(syncInto(reference, {"-labels"}).status, 0);
  ASSERT_EQ(
      test_support::runTool({"-offline", "-html", "--gitlab-url", "http://127.0.0.1:1", reference})
          .status,
      0);
  EXPECT_EQ(test_support::readTree(file("html")), test_support::readTree(reference + "/html"));
  const std::string page = readText(file("html/issues/2.html"));
  EXPECT_NE(page.find("href=\"250.html\""), std::string::npos);
  EXPECT_EQ(page.find("href=\"7.html\""), std::string::npos);
  EXPECT_NE(page.find(mirror::kLabelStylesFile), std::string::npos);

  run = test_support::runTool({"-offline", "-html", "--gitlab-url", "http://127.0.0.1:1", dest()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Rendered 0 pages into "), std::string::npos) << run.out;
}

// The first view's pages are made from the records the listing decoded,
// not from their files: in either form a file is kept in, they are the
// pages the files make, whatever members the server sent (times with an
// offset and a fraction, a null description, labels and assignees empty
// or absent, a milestone, escaped and hostile texts).
TEST_F(HtmlView, PagesRenderedFromTheListedRecordsAreThoseTheirFilesMake) {
  std::vector<FakeIssue> items = test_support::sampleIssues(4);
  items[0].json = R"({"id":1001,"iid":1,"title":"Zone \u00e9 <b>x</b> \u202e","description":null,)"
                  R"("state":"opened","created_at":"2024-01-01T10:00:00.123456+05:30",)"
                  R"("updated_at":"2024-01-02T00:00:00.5-08:00","closed_at":null,"labels":[],)"
                  R"("author":{"id":1,"username":"ann","name":"Ann \"A\" & co"},"assignees":null,)"
                  R"("milestone":{"id":9,"iid":1,"title":"v1 <i>"},"extra":{"deep":[1,2]},)"
                  R"("web_url":"https://gitlab.example.test/group/project/-/issues/1"})";
  items[1].json =
      R"({"id":1002,"iid":2,"title":"Two","description":"see #1 and !1\n\n<div>x</div>",)"
      R"("state":"closed","created_at":"2024-01-01T00:00:00Z",)"
      R"("updated_at":"2024-01-03T00:00:00.000000001Z","closed_at":"2024-01-03T00:00:00+01:00",)"
      R"("author":{"id":2,"username":"bo","name":"Bo"},)"
      R"("web_url":"https://gitlab.example.test/group/project/-/issues/2"})";
  server_.setIssues(items);
  const std::vector<std::string> forms[] = {{}, {"-all-fields"}};
  for (const std::vector<std::string>& form : forms) {
    SCOPED_TRACE(form.empty() ? "trimmed" : "whole");
    const std::string early = dir_ / ("early" + std::to_string(form.size()));
    std::vector<std::string> flags = form;
    flags.emplace_back("-html");
    auto run = syncInto(early, flags);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Rendered 4 pages into "), std::string::npos) << run.out;
    const std::string reference = early + "-reference";
    flags.pop_back();
    ASSERT_EQ(syncInto(reference, flags).status, 0);
    run = test_support::runTool(
        {"-offline", "-html", "--gitlab-url", "http://127.0.0.1:1", reference});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test_support::readTree(early + "/html"), test_support::readTree(reference + "/html"));
  }
}

}  // namespace

#pragma once
// The frame every page of the view shares: its Content-Security-Policy,
// which lets a page run only the view's own script, use only its own
// stylesheet and show only local images, whatever its texts hold; and the
// shared stylesheet.

#include <string>
#include <string_view>
#include <vector>

#include "support/timestamp.hpp"

namespace mirror {

struct ViewPageParts {
  std::string title;                 // plain text, escaped here
  std::string root;                  // the view's directory relative to the page: "" or "../"
  std::string body;                  // HTML
  std::vector<std::string> scripts;  // files of the view's directory, in order
  // Files of the view's directory, after the shared stylesheet.
  std::vector<std::string> stylesheets;
};

std::string viewPage(const ViewPageParts& parts);
// The same page in pieces, for a page built in one string: what comes
// before the body, then after it; `parts.body` is not read.
void appendPageStart(std::string& page, const ViewPageParts& parts);
void appendPageEnd(std::string& page, const ViewPageParts& parts);

// `at` as a person reads it, in UTC to the minute ("2024-03-03 16:39 UTC"),
// with the exact timestamp on hover.
std::string timeElement(const support::Timestamp& at);
void appendTimeElement(std::string& html, const support::Timestamp& at);

// A text the server sent, escaped and isolated, so that a right-to-left
// override in it cannot turn the text around it.
std::string isolatedText(std::string_view text);
void appendIsolatedText(std::string& html, std::string_view text);

// What an item the server no longer lists shows beside its state, before
// the day since which it is missing (YYYY-MM-DD).
inline constexpr std::string_view kGoneSince = "no longer on the server since ";

// The shared files, written into the view's directory.
inline constexpr const char* kStylesheetFile = "view.css";
inline constexpr const char* kScriptFile = "view.js";
extern const char* const kStylesheet;
extern const char* const kScript;

}  // namespace mirror

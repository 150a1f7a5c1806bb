#pragma once
// Labels in their colours. The pages' policy allows no inline style, so
// the colours live in html/labels.css, one class a label, named after a
// digest of the label's name: the name is the server's text and never
// reaches the stylesheet, and a page names its labels' classes whether or
// not their colours are known.

#include <string>
#include <string_view>
#include <vector>

#include "mirror/store/vocabulary.hpp"

namespace mirror {

inline constexpr const char* kLabelStylesFile = "labels.css";

// "l-" and 16 hexadecimal digits of the SHA-256 of `name`.
std::string labelClass(std::string_view name);

// Whether `text` is "#" and 3 or 6 hexadecimal digits, the one form of a
// colour that reaches the stylesheet.
bool isColour(std::string_view text);

// A rule for each label whose two colours are colours (the first label of
// each name: a project's label before its group's, as the server lists
// them); any other label keeps the plain chip. A chip keeps the view's
// border, so that a label the colour of the page (white, black) still
// shows.
std::string labelStylesheet(const std::vector<LabelRecord>& labels);

}  // namespace mirror

/*
 * Finds the next page's address in a Link header. nextLinkOf goes from one "<" to the next,
 * parametersEnd marks off what follows each target, and relatesAsNext tests that part for the
 * relation. The first match wins.
 */
#include "gitlab/link_header.hpp"

#include <algorithm>

#include "support/strings.hpp"

namespace gitlab {
namespace {

// Whether the parameters after a link's target (`; rel="next last"; ...`)
// give it the relation type "next".
bool relatesAsNext(std::string_view parameters) {
  for (std::size_t at = parameters.find(';'); at != std::string_view::npos;
       at = parameters.find(';', at + 1)) {
    std::string_view parameter = support::trimSpace(parameters.substr(at + 1));
    parameter = parameter.substr(0, parameter.find(';'));
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos ||
        !support::equalsIgnoringAsciiCase(support::trimSpace(parameter.substr(0, equals)), "rel")) {
      continue;
    }
    std::string_view types = support::trimSpace(parameter.substr(equals + 1));
    // Quotes are optional, so rel=next is read like rel="next".
    if (types.size() >= 2 && types.front() == '"' && types.back() == '"') {
      types = types.substr(1, types.size() - 2);
    }
    // Whole types are compared: "last next" yields "last" at 0 and "next" at 5, while "nextpage"
    // does not match. Two spaces in a row give an empty type, which matches nothing.
    for (std::size_t start = 0; start <= types.size();) {
      const std::size_t end = std::min(types.find(' ', start), types.size());
      if (support::equalsIgnoringAsciiCase(types.substr(start, end - start), "next")) return true;
      start = end + 1;
    }
  }
  return false;
}

// Where the parameters that follow a link's target at `from` end: at a comma
// outside quotes, or the header's end.
std::size_t parametersEnd(std::string_view header, std::size_t from) {
  // A comma inside title="a, b" must not end the link.
  bool quoted = false;
  for (std::size_t at = from; at < header.size(); ++at) {
    if (header[at] == '"') quoted = !quoted;
    if (header[at] == ',' && !quoted) return at;
  }
  return header.size();
}

}  // namespace

std::optional<std::string> nextLinkOf(std::string_view header) {
  for (std::size_t at = header.find('<'); at != std::string_view::npos; at = header.find('<', at)) {
    const std::size_t close = header.find('>', at);
    if (close == std::string_view::npos) return std::nullopt;
    const std::size_t end = parametersEnd(header, close + 1);
    if (relatesAsNext(header.substr(close + 1, end - close - 1))) {
      return std::string(header.substr(at + 1, close - at - 1));
    }
    // Resuming after the parameters keeps a "<" in a quoted value from being taken for a link; at
    // the header's end, find returns npos and the loop stops.
    at = end;
  }
  return std::nullopt;
}

}  // namespace gitlab

#pragma once
// Raw HTML written into issue texts, kept to what GitLab itself shows and
// nothing that can run or load: comments vanish; <details> (with its "open"),
// <summary> and a few formatting tags stay, every other attribute dropped;
// any other tag shows as the text it is.

#include <string>
#include <string_view>
#include <vector>

namespace mirror {

// Cleans the raw HTML pieces of one text in document order, and keeps the
// tags they open balanced, so that no text can leave the element it is
// shown in: a closing tag with no open match is dropped, and `closeAll`
// closes what the text left open.
class RawHtml {
 public:
  // `html` cleaned. A comment left open is no comment: it shows as text,
  // so that no part of a text is lost to a typing slip.
  std::string clean(std::string_view html);

  // The closing tags of every tag still open, innermost first.
  std::string closeAll();

 private:
  void appendTag(std::string& out, std::string_view name, bool closing, bool open);
  std::vector<std::string> open_;
};

}  // namespace mirror

#include "gitlab/link_header.hpp"

#include <gtest/gtest.h>

namespace gitlab {
namespace {

TEST(LinkHeader, FindsTheNextLinkWhateverElseTheHeaderHolds) {
  struct Case {
    std::string header;
    std::optional<std::string> next;
  };
  const Case cases[] = {
      {"<https://g.example/a?cursor=x>; rel=\"next\"", "https://g.example/a?cursor=x"},
      {"<https://g.example/1>; rel=\"first\", <https://g.example/2>; rel=\"next\"",
       "https://g.example/2"},
      // Relation types are a list, any case, quoted or not; a quoted
      // parameter may hold a comma.
      {"<https://g.example/p>; title=\"a, <b>\"; rel=prev, <https://g.example/n>; REL=\"last "
       "NEXT\"",
       "https://g.example/n"},
      {"<https://g.example/1>; rel=\"first\", <https://g.example/9>; rel=\"last\"", std::nullopt},
      {"<https://g.example/nextpage>; rel=\"nextpage\"", std::nullopt},
      {"", std::nullopt},
      {"<https://g.example/cut; rel=\"next\"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nextLinkOf(c.header), c.next) << c.header;
  }
}

}  // namespace
}  // namespace gitlab

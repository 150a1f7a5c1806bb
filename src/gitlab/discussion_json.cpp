#include "gitlab/discussion_json.hpp"

namespace gitlab {

void settleInternal(std::vector<Discussion>& discussions) {
  for (Discussion& discussion : discussions) {
    for (Note& note : discussion.notes) {
      if (!note.internal) note.internal = note.confidential.value_or(false);
    }
  }
}

std::string encodeDiscussions(const std::vector<Discussion>& discussions) {
  std::string text;
  support::JsonWriter writer(text);
  support::json::writeValue(writer, discussions);
  return text;
}

support::Result<std::vector<Discussion>> decodeDiscussions(std::string_view text) {
  std::vector<Discussion> discussions;
  support::json::TargetFor_t<std::vector<Discussion>> target;
  if (support::Status read = support::json::readJson(text, target.bind(discussions)); !read.ok()) {
    return read.error();
  }
  settleInternal(discussions);
  return discussions;
}

}  // namespace gitlab

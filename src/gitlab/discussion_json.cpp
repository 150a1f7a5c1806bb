/*
 * Converts discussions to the stored JSON text and back, through the field tables in the header.
 * Both encoders share encodeList; decoding also settles each note's internal flag.
 */
#include "gitlab/discussion_json.hpp"

namespace gitlab {

void settleInternal(std::vector<Discussion>& discussions) {
  for (Discussion& discussion : discussions) {
    for (Note& note : discussion.notes) {
      // A value that was sent wins: internal false with confidential true stays false, while a
      // missing internal takes true from confidential.
      if (!note.internal) note.internal = note.confidential.value_or(false);
    }
  }
}

namespace {

template <typename T>
std::string encodeList(const std::vector<T>& discussions) {
  std::string text;
  support::JsonWriter writer(text);
  support::json::writeValue(writer, discussions);
  return text;
}

}  // namespace

std::string encodeDiscussions(const std::vector<Discussion>& discussions) {
  return encodeList(discussions);
}

std::string encodeDiscussions(const std::vector<support::json::Whole<Discussion>>& discussions) {
  return encodeList(discussions);
}

support::Result<std::vector<Discussion>> decodeDiscussions(std::string_view text) {
  std::vector<Discussion> discussions;
  support::json::TargetFor_t<std::vector<Discussion>> target;
  // The target fills `discussions` in place; on failure only the error is returned.
  if (support::Status read = support::json::readJson(text, target.bind(discussions)); !read.ok()) {
    return read.error();
  }
  settleInternal(discussions);
  return discussions;
}

}  // namespace gitlab

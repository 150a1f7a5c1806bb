/*
 * Ties the members of one upload's record to their JSON keys through jsonFields, the list by which
 * the JSON support handles the type.
 */
#pragma once
// One upload an issue links to, as its attachments file records it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "support/json/record.hpp"

namespace mirror {

// These words are data in the files: changing one would leave records already written with a
// status that no longer matches.
inline constexpr std::string_view kStoredStatus = "stored";
inline constexpr std::string_view kUnavailableStatus = "unavailable";

struct AttachmentRecord {
  std::string url;
  std::string secret;
  std::string filename;
  // Optional, as are the size and hash, so that "not there" stays distinct from an empty name or a
  // size of 0.
  std::optional<std::string> file;
  std::optional<std::int64_t> size;
  std::optional<std::string> sha256;
  std::string status;
  std::optional<std::string> error;
};

constexpr auto jsonFields(support::json::Type<AttachmentRecord>) {
  using support::json::field;
  return std::tuple{
      field("url", &AttachmentRecord::url),           field("secret", &AttachmentRecord::secret),
      field("filename", &AttachmentRecord::filename), field("file", &AttachmentRecord::file),
      field("size", &AttachmentRecord::size),         field("sha256", &AttachmentRecord::sha256),
      field("status", &AttachmentRecord::status),     field("error", &AttachmentRecord::error)};
}

}  // namespace mirror

/*
 * Reads a merge request through the field table for MergeRequest.
 */
#include "gitlab/merge_request_json.hpp"

namespace gitlab {

support::Result<MergeRequest> decodeMergeRequest(std::string_view text) {
  return support::json::decodeRecord<MergeRequest>(text);
}

}  // namespace gitlab

/*
 * Decodes a single project object from JSON text, using the field table declared beside
 * ProjectRef.
 */
#include "gitlab/project.hpp"

namespace gitlab {

support::Result<ProjectRef> decodeProject(std::string_view text) {
  return support::json::decodeRecord<ProjectRef>(text);
}

}  // namespace gitlab

#pragma once
// The body of one try of a request, as the client's retries take it: each
// try is read into a body of its own, which says whether a transfer that
// succeeded holds what was asked, takes back what a failed try handed on,
// and keeps the text of an answer that failed for its error.

#include <string>

#include "gitlab/http_session.hpp"
#include "support/error.hpp"

namespace gitlab {

class AnswerBody : public ResponseBody {
 public:
  // Ends a transfer that succeeded; an error fails the try.
  virtual support::Status finish() = 0;
  // Takes back what this try handed on, for the request to begin again.
  virtual void discard() = 0;
  // What an error names of an answer that failed.
  virtual std::string errorBody() const = 0;
};

}  // namespace gitlab

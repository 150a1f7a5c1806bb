#pragma once
// How the client sends one request: tried again as its connection's policy
// allows, paced by the rate limit, a write never sent again blindly.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gitlab/answer_body.hpp"
#include "gitlab/fetch_observer.hpp"
#include "gitlab/http_session.hpp"
#include "support/error.hpp"

namespace gitlab {

class Connection;

// One request as each try sends it.
struct Exchange {
  std::string url;
  std::string_view request;  // a retry's warning names it: "issues, page 3"
  // Sends the request once, `header` with it, into `body`.
  std::function<support::Result<HttpResponse>(HttpSession& session, const OriginHeader& header,
                                              AnswerBody& body)>
      send;
  // A new body for each try; the last one stays the caller's to read.
  std::function<AnswerBody&()> newBody;
  // Whether 201 answers it as 200 does: a write's creation.
  bool created = false;
  // A write's look, after a try that may have been done without its answer
  // (none came, or a server's failure): whether what the server holds shows
  // it done. Empty for a read, which is sent again as it is.
  std::function<support::Result<bool>()> done;
};

// Sends `exchange` until a try succeeds, as the connection's policy allows,
// each try through the connection's pacer where it has one (a 429 then
// holds every request of the run for its wait, and a write refused with 429
// is sent again after it even when the retries are spent: it was not made).
// A try fails on a transport failure, a status that does not answer it
// ("API error %d: %s", carrying the status) or its body's finish(); a failed
// try's body is discarded. After the last try the error is that try's. The
// answer is none where the write's look found it done.
support::Result<std::optional<HttpResponse>> sendWithRetries(Connection& connection,
                                                             const std::string& token,
                                                             const FetchObserver& observer,
                                                             const Exchange& exchange);

// GET `url`, tried again as the connection's policy allows, each try read
// into a new body from `newBody` (see sendWithRetries).
support::Result<HttpResponse> getWithRetries(Connection& connection, const std::string& url,
                                             const std::string& token, std::string_view request,
                                             const FetchObserver& observer,
                                             const std::function<AnswerBody&()>& newBody);

// The body of a GET kept whole.
support::Result<std::string> getText(Connection& connection, const std::string& url,
                                     const std::string& token, std::string_view request,
                                     const FetchObserver& observer);

}  // namespace gitlab

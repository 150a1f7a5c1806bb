#pragma once
// Requests over one reused libcurl handle, so that the connection stays
// open from one page to the next. Redirects are followed here rather than by
// libcurl, because the access token must never travel to another origin.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace gitlab {

// Receives the body of the final response as it arrives.
class ResponseBody {
 public:
  virtual ~ResponseBody() = default;
  // `status` is the final response's status code. Returning false ends the
  // transfer early: the rest of the body is not wanted.
  virtual bool write(long status, std::string_view bytes) = 0;
  // Called only when the transfer failed, before it is reported: reads what
  // arrived (a body that holds its bytes hands them to its reader) and
  // returns true when the body's outcome no longer depends on the rest,
  // because its reader holds all it wants or has already failed; the
  // connection lost then does not matter.
  virtual bool settleWithoutRest() { return false; }
};

// The final response's status and the headers this client reads, each
// trimmed, empty when missing.
struct HttpResponse {
  long status = 0;
  std::string finalURL;            // where the answer came from, after redirects
  std::string nextPage;            // X-Next-Page
  std::string link;                // Link
  std::string totalPages;          // X-Total-Pages
  std::string retryAfter;          // Retry-After: delta-seconds or an HTTP date
  std::string rateLimitLimit;      // RateLimit-Limit: requests allowed per window
  std::string rateLimitRemaining;  // RateLimit-Remaining: requests left in it
  std::string rateLimitReset;      // RateLimit-Reset: Unix time the window ends
  std::string rateLimitObserved;   // RateLimit-Observed: requests counted in it so far
};

struct HttpSessionOptions {
  // Abandon a transfer that receives no byte for this long, as a transport
  // failure; zero waits forever.
  std::chrono::seconds stallTimeout{0};
  // Once set, the transfer under way ends with an error.
  const std::atomic<bool>* cancelled = nullptr;
};

// A header sent only to one origin (scheme, host and port).
struct OriginHeader {
  std::string origin;  // as made by originOf()
  std::string name;
  std::string value;
};

// A request that writes: its method ("POST", "PUT"), its body and the
// body's type.
struct HttpWrite {
  std::string method;
  std::string url;
  std::string contentType;
  std::string body;
};

struct HttpSessionState;

class HttpSession {
 public:
  static support::Result<std::unique_ptr<HttpSession>> create(
      const HttpSessionOptions& options = {});
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Sends GET `url` and follows up to ten redirects (an eleventh is an error).
  // `header` goes with every request to its origin and with none to another.
  // A transport failure's message names the URL (a password in it hidden)
  // and libcurl's reason; it is marked transient when trying again may
  // help (connection refused, reset or cut, a time-out, a stall), and not
  // for a name that does not resolve, a certificate error or a redirect
  // limit.
  support::Result<HttpResponse> get(const std::string& url, const OriginHeader& header,
                                    ResponseBody& body);

  // Sends `request` once, on a connection of its own, following no
  // redirect: a write is never sent twice, nor sent on to another place.
  // Failures as for get.
  support::Result<HttpResponse> send(const HttpWrite& request, const OriginHeader& header,
                                     ResponseBody& body);

 private:
  explicit HttpSession(std::unique_ptr<HttpSessionState> state);
  std::unique_ptr<HttpSessionState> state_;
};

// "scheme://host:port" of an absolute URL, with the scheme and host in lower
// case and the scheme's default port filled in; an error when it does not
// parse as an absolute URL.
support::Result<std::string> originOf(const std::string& url);

}  // namespace gitlab

#include "gitlab/http_session.hpp"

#include "gitlab/messages.hpp"

#include "support/stop_signal.hpp"
#include "support/strings.hpp"
#include "support/url.hpp"

#include <curl/curl.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace gitlab {
namespace {

using support::Error;
using support::Result;

constexpr int kMaxRedirects = 10;
constexpr long kConnectTimeoutMs = 30'000;
constexpr long kReceiveBufferBytes = 512L * 1024;  // the most libcurl takes
constexpr std::chrono::seconds kTlsHandshakeTimeout{10};
constexpr long kKeepAliveIdleSeconds = 30;
constexpr long kKeepAliveIntervalSeconds = 15;
// A connection idle this long is not used again: a paced run waits between
// requests, servers close an idle connection after a keep-alive time of
// their own (5 s for some), and a request sent just as the server closes it
// meets an empty reply.
constexpr long kMostIdleSecondsReused = 4;

// Control characters other than tab would end the header line and let the
// value write further headers.
bool isValidHeaderValue(std::string_view value) {
  // Without the cast, a signed char would make every byte from 0x80 up negative and so below 0x20,
  // and UTF-8 text would be refused.
  return std::none_of(value.begin(), value.end(), [](char c) {
    return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
  });
}

// Other 3xx answers, such as 304, go to the caller as they are.
bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string userAgent() {
  return std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
}

// libcurl keeps only the pointer to a header list, so the list must outlive the transfer. Freeing
// a null list does nothing.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
};

}  // namespace

// libcurl holds this object's address for the callbacks and errorText's for its messages, so it
// must stay in place as long as the handle lives; the session owns it through a pointer.
struct HttpSessionState {
  CURL* curl = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};
  // The transfer under way.
  ResponseBody* body = nullptr;
  // Set by onBody at the first body bytes and valid only with statusKnown. An answer without a
  // body leaves it 0, which is why get and send ask libcurl for the code themselves.
  long status = 0;
  bool statusKnown = false;
  bool discardBody = false;
  bool hasLocation = false;
  // Tells a stop the ResponseBody asked for from other write errors, as libcurl reports both as
  // CURLE_WRITE_ERROR.
  bool stoppedByBody = false;
  bool tlsTimedOut = false;
  HttpResponse response;
  // The socket of the connection being made, and when its TCP connection
  // was first seen established; bounds the TLS handshake that follows.
  curl_socket_t socket = CURL_SOCKET_BAD;
  const std::atomic<bool>* cancelled = nullptr;
  std::optional<std::chrono::steady_clock::time_point> tcpConnectedAt;

  ~HttpSessionState() { curl_easy_cleanup(curl); }

  // Must run before every curl_easy_perform, each redirect hop included, or flags of the last
  // transfer would decide this one. The handle, the socket and the cancel flag are kept.
  void startTransfer(ResponseBody& target) {
    body = &target;
    status = 0;
    statusKnown = discardBody = hasLocation = stoppedByBody = tlsTimedOut = false;
    tcpConnectedAt.reset();
    response = {};
    // An old message left here would be taken by transferError as the reason for a new failure.
    errorText[0] = '\0';
  }
};

namespace {

using State = HttpSessionState;

// The field that keeps header `name`, or nullptr for a header not read.
std::string* readHeader(HttpResponse& response, std::string_view name) {
  const std::pair<std::string_view, std::string HttpResponse::*> kRead[] = {
      {"X-Next-Page", &HttpResponse::nextPage},
      {"Link", &HttpResponse::link},
      {"X-Total-Pages", &HttpResponse::totalPages},
      {"Retry-After", &HttpResponse::retryAfter},
      {"RateLimit-Limit", &HttpResponse::rateLimitLimit},
      {"RateLimit-Remaining", &HttpResponse::rateLimitRemaining},
      {"RateLimit-Reset", &HttpResponse::rateLimitReset},
      {"RateLimit-Observed", &HttpResponse::rateLimitObserved}};
  for (const auto& [header, field] : kRead) {
    if (support::equalsIgnoringAsciiCase(name, header)) return &(response.*field);
  }
  return nullptr;
}

// libcurl calls this once per header line, and the text is not null-terminated. Returning anything
// but the full length would abort the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<HttpSessionState*>(user);
  const std::string_view line(data, size * count);
  // Each response (a proxy's, a redirect's, the final one) starts over.
  if (line.starts_with("HTTP/")) {
    state.response = {};
    state.hasLocation = false;
    return line.size();
  }
  const std::size_t colon = line.find(':');
  // The blank line that ends the headers has no colon and is passed over here.
  if (colon == std::string_view::npos) return line.size();
  const std::string_view name = support::trimSpace(line.substr(0, colon));
  const std::string_view value = support::trimSpace(line.substr(colon + 1));
  if (support::equalsIgnoringAsciiCase(name, "Location")) state.hasLocation = true;
  // A header that is sent twice keeps its last value.
  if (std::string* field = readHeader(state.response, name)) *field = value;
  return line.size();
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<HttpSessionState*>(user);
  const size_t length = size * count;
  // Decided once per transfer, at the first body bytes, when the headers have already been read.
  if (!state.statusKnown) {
    curl_easy_getinfo(state.curl, CURLINFO_RESPONSE_CODE, &state.status);
    // A redirect's own body must not reach the caller's ResponseBody ahead of the final answer.
    // Without a Location there is nothing to follow, so the body is passed on.
    state.discardBody = isFollowedRedirect(state.status) && state.hasLocation;
    state.statusKnown = true;
  }
  if (state.discardBody) return length;
  if (!state.body->write(state.status, {data, length})) {
    state.stoppedByBody = true;
    // Taking fewer bytes than were offered makes libcurl end the transfer with CURLE_WRITE_ERROR.
    return 0;
  }
  return length;
}

// Opens the socket in libcurl's place so that onProgress can watch it. Where libcurl tries several
// addresses, the last socket opened is the one watched. A failed call gives -1, which is
// CURL_SOCKET_BAD here.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto& state = *static_cast<HttpSessionState*>(user);
  state.socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  return state.socket;
}

// getpeername fails while a connect is still pending, so this tells the state of the connection
// without blocking.
bool isEstablished(curl_socket_t socket) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  return socket != CURL_SOCKET_BAD &&
         getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

// libcurl bounds the TCP connect and the TLS handshake only together, and
// its connect timer starts only once both are done; this bounds the
// handshake on its own, from the moment the TCP connection is seen standing.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& state = *static_cast<HttpSessionState*>(user);
  if (state.cancelled != nullptr && state.cancelled->load()) return 1;
  // A stop the user asked for cuts a long transfer too.
  if (support::stopRequested()) return 1;
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(state.curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  const char* scheme = nullptr;
  curl_easy_getinfo(state.curl, CURLINFO_SCHEME, &scheme);
  if (pretransfer > 0 || scheme == nullptr || !support::equalsIgnoringAsciiCase(scheme, "https"))
    return 0;
  const auto now = std::chrono::steady_clock::now();
  if (!state.tcpConnectedAt) {
    if (isEstablished(state.socket)) state.tcpConnectedAt = now;
    return 0;
  }
  if (now - *state.tcpConnectedAt < kTlsHandshakeTimeout) return 0;
  state.tlsTimedOut = true;
  return 1;
}

void setDefaults(State& state) {
  CURL* curl = state.curl;
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, state.errorText);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSeconds);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, kMostIdleSecondsReused);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl decodes
  // Pages are hundreds of kilobytes: large reads take them in fewer calls.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent().c_str());
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
    curl_easy_setopt(curl, CURLOPT_CAINFO, file);
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
    curl_easy_setopt(curl, CURLOPT_CAPATH, dir);
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &state);
}

// Failures of the connection or the transfer that another try may not meet;
// a name that does not resolve, a certificate refused or a URL that cannot
// be used would fail the same way again.
bool isTransient(CURLcode code, bool tlsTimedOut) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return true;
    // onProgress aborts for two reasons: a handshake that took too long may pass on another try,
    // while a cancelled request must not be tried again.
    case CURLE_ABORTED_BY_CALLBACK: return tlsTimedOut;
    default: return false;
  }
}

// Takes the most exact reason at hand: the handshake bound, then libcurl's message for this
// transfer, then the general text for the code. The URL is redacted before it enters the message.
Error transferError(const State& state, CURLcode code, const std::string& url,
                    std::string_view method = "GET") {
  const std::string_view reason = state.tlsTimedOut            ? messages::kTlsHandshakeTimedOut
                                  : state.errorText[0] != '\0' ? state.errorText
                                                               : curl_easy_strerror(code);
  Error error(messages::transferFailed(method, support::redactedURL(url), reason));
  return isTransient(code, state.tlsTimedOut) ? error.asTransient() : error;
}

}  // namespace

Result<std::string> originOf(const std::string& url) {
  auto parsed = support::URL::parse(url);
  if (!parsed.ok()) return parsed.error();
  const support::URL& parts = parsed.value();
  return support::lowerAscii(parts.scheme()) + "://" + support::lowerAscii(parts.host()) + ":" +
         parts.portOrDefault();
}

Result<std::unique_ptr<HttpSession>> HttpSession::create(const HttpSessionOptions& options) {
  auto state = std::make_unique<HttpSessionState>();
  state->curl = curl_easy_init();
  if (state->curl == nullptr) return Error(std::string(messages::kNoHttpClient));
  setDefaults(*state);
  state->cancelled = options.cancelled;
  // With a bound of zero no stall limit is set.
  if (options.stallTimeout.count() > 0) {
    // Less than a byte a second for the whole bound: nothing came at all.
    curl_easy_setopt(state->curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(state->curl, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(options.stallTimeout.count()));
  }
  return std::unique_ptr<HttpSession>(new HttpSession(std::move(state)));
}

HttpSession::HttpSession(std::unique_ptr<HttpSessionState> state) : state_(std::move(state)) {}
// Defined here because deleting the state needs its complete type.
HttpSession::~HttpSession() = default;

// Sends one request per hop until an answer is not a redirect to follow. The header is checked
// once up front, since its value is the same for every hop.
Result<HttpResponse> HttpSession::get(const std::string& url, const OriginHeader& header,
                                      ResponseBody& body) {
  HttpSessionState& state = *state_;
  if (!isValidHeaderValue(header.value)) {
    return Error(messages::invalidHeaderValue(header.name));
  }
  std::string target = url;
  for (int redirects = 0;; ++redirects) {
    auto origin = originOf(target);
    if (!origin.ok()) return origin.error();
    HeaderList headers;
    // Judged anew for each hop: a redirect to another host goes without the header, and one that
    // leads back carries it again. With no match the list stays null, which also clears custom
    // headers on the handle.
    if (origin.value() == header.origin) {
      const std::string line = header.name + ": " + header.value;
      headers.list = curl_slist_append(nullptr, line.c_str());
    }
    curl_easy_setopt(state.curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(state.curl, CURLOPT_HTTPHEADER, headers.list);
    state.startTransfer(body);
    const CURLcode code = curl_easy_perform(state.curl);
    // The list is freed at the end of this pass, so the handle must let go of it first.
    curl_easy_setopt(state.curl, CURLOPT_HTTPHEADER, nullptr);
    // A stop asked for by the body counts as a finished answer. After any other failure the body
    // is asked whether what it has received is enough; only if not does the request fail.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && state.stoppedByBody) &&
        !body.settleWithoutRest()) {
      return transferError(state, code, target);
    }
    long status = 0;
    curl_easy_getinfo(state.curl, CURLINFO_RESPONSE_CODE, &status);
    const char* location = nullptr;
    // libcurl gives the Location resolved to an absolute URL. The text belongs to the handle, so
    // it is copied into target before the next transfer.
    curl_easy_getinfo(state.curl, CURLINFO_REDIRECT_URL, &location);
    if (!isFollowedRedirect(status) || location == nullptr) {
      state.response.status = status;
      state.response.finalURL = target;
      return state.response;
    }
    // Ten redirects are followed; the eleventh answer, reached with redirects at 10, fails if it
    // redirects again.
    if (redirects == kMaxRedirects) {
      return Error(messages::tooManyRedirects(support::redactedURL(location)));
    }
    target = location;
  }
}

Result<HttpResponse> HttpSession::send(const HttpWrite& request, const OriginHeader& header,
                                       ResponseBody& body) {
  HttpSessionState& state = *state_;
  if (!isValidHeaderValue(header.value)) {
    return Error(messages::invalidHeaderValue(header.name));
  }
  if (!isValidHeaderValue(request.contentType)) {
    return Error(messages::invalidHeaderValue("Content-Type"));
  }
  auto origin = originOf(request.url);
  if (!origin.ok()) return origin.error();
  HeaderList headers;
  const std::string type = "Content-Type: " + request.contentType;
  headers.list = curl_slist_append(nullptr, type.c_str());
  // A write sent with "Expect: 100-continue" waits for an answer first.
  headers.list = curl_slist_append(headers.list, "Expect:");
  if (origin.value() == header.origin) {
    const std::string line = header.name + ": " + header.value;
    headers.list = curl_slist_append(headers.list, line.c_str());
  }
  curl_easy_setopt(state.curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(state.curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(state.curl, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(state.curl, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(state.curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // On a reused connection that ends before any answer, libcurl sends the
  // request again on a new one by itself, although the server may have
  // done it; on a connection of its own the loss comes back to the caller,
  // who looks first.
  curl_easy_setopt(state.curl, CURLOPT_FRESH_CONNECT, 1L);
  state.startTransfer(body);
  const CURLcode code = curl_easy_perform(state.curl);
  curl_easy_setopt(state.curl, CURLOPT_FRESH_CONNECT, 0L);
  curl_easy_setopt(state.curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(state.curl, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(state.curl, CURLOPT_HTTPGET, 1L);
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && state.stoppedByBody)) {
    return transferError(state, code, request.url, request.method);
  }
  curl_easy_getinfo(state.curl, CURLINFO_RESPONSE_CODE, &state.response.status);
  state.response.finalURL = request.url;
  return state.response;
}

}  // namespace gitlab

#pragma once
// One port on 127.0.0.1 that speaks TLS and plain HTTP at once, as a server
// that redirects from https to http on the same host and port does: a
// connection that opens with a TLS handshake is relayed to a TLS server; any
// other is read as one plain request, which is recorded and answered 401.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class SharedPort {
 public:
  // Relays TLS connections to 127.0.0.1:`tlsPort`.
  explicit SharedPort(int tlsPort);
  ~SharedPort();
  SharedPort(const SharedPort&) = delete;
  SharedPort& operator=(const SharedPort&) = delete;

  int port() const { return port_; }
  // The head (request line and headers) of each plain request, as received.
  std::vector<std::string> plainRequests() const;

 private:
  void acceptConnections();
  void serve(int client);

  int tlsPort_;
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<int> open_;  // client sockets, shut down when this ends
  std::vector<std::string> plainRequests_;
  std::vector<std::thread> connections_;
  std::thread accepting_;
};

}  // namespace test_support

/*
 * Accepts connections on a free loopback port and gives each a thread, which looks at the first
 * byte and then either relays to the TLS port or records the request and answers it. Client
 * sockets stay open until the destructor closes them, so a number in open_ cannot come to mean
 * another socket. The mutex guards the lists that these threads share with the owner.
 */
#include "shared_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace test_support {
namespace {

constexpr unsigned char kTlsHandshake = 0x16;  // the first byte of a ClientHello

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test process.
    const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Copies bytes both ways until either side closes.
void relay(int a, int b) {
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  char buffer[16384];
  while (poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      // A hang-up or error also sets revents; recv() then returns 0 or less and the relay ends. As
      // poll() has no timeout, an idle relay waits until a socket is closed or shut down.
      if (fds[i].revents == 0) continue;
      const ssize_t got = recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (got <= 0 || !writeAll(fds[1 - i].fd, buffer, static_cast<std::size_t>(got))) return;
    }
  }
}

}  // namespace

SharedPort::SharedPort(int tlsPort) : tlsPort_(tlsPort) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 8) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  // Binding to port 0 let the system choose, so the actual port is read back before the thread
  // starts.
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  accepting_ = std::thread([this] { acceptConnections(); });
}

SharedPort::~SharedPort() {
  // The shutdown makes the waiting accept4() fail, which ends the loop. After the join no
  // connection can be added, so the threads can be joined without the lock, which serve() may
  // still need to record a request.
  shutdown(listener_, SHUT_RDWR);
  accepting_.join();
  {
    std::lock_guard lock(mutex_);
    for (const int fd : open_) shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& connection : connections_) connection.join();
  for (const int fd : open_) close(fd);
  close(listener_);
}

std::vector<std::string> SharedPort::plainRequests() const {
  std::lock_guard lock(mutex_);
  return plainRequests_;
}

void SharedPort::acceptConnections() {
  for (int client; (client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
    std::lock_guard lock(mutex_);
    // Listed before its thread starts, so the destructor can wake a thread blocked on this socket.
    open_.push_back(client);
    connections_.emplace_back([this, client] { serve(client); });
  }
}

void SharedPort::serve(int client) {
  unsigned char first = 0;
  // MSG_PEEK leaves the byte in the socket, so the TLS server still receives the whole handshake.
  if (recv(client, &first, 1, MSG_PEEK) == 1 && first == kTlsHandshake) {
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(tlsPort_);
    if (connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      relay(client, server);
    }
    close(server);
  } else {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = recv(client, buffer, sizeof buffer, 0);
      // A client that closes early ends the loop, and what arrived so far is recorded as the head.
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    {
      std::lock_guard lock(mutex_);
      plainRequests_.push_back(head.substr(0, head.find("\r\n\r\n")));
    }
    // Content-Length must match the body, which is 30 bytes long.
    const std::string answer =
        "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 30\r\n"
        "Connection: close\r\n\r\n{\"message\":\"401 Unauthorized\"}";
    writeAll(client, answer.data(), answer.size());
  }
  // Tells the client the connection is over but keeps the descriptor for the destructor to close.
  shutdown(client, SHUT_RDWR);
}

}  // namespace test_support

// Minimal epoll relay: everything a client sends goes to the provider and
// everything the provider sends goes to the client, frame by frame.
// Usage: raw-broker --socket PATH. Prints "ready" once it listens.
#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "common/fd.h"
#include "common/options.h"
#include "common/unix_socket.h"
#include "raw/raw_frame.h"

namespace bench::raw {
namespace {

struct Connection {
  Fd fd;
  char role = 0;
  std::string in;
  std::string out;
  bool wantsWrite = false;
};

class Relay {
 public:
  explicit Relay(Fd listener) : listener_(std::move(listener)), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    watch(listener_.get(), EPOLLIN, EPOLL_CTL_ADD);
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  void run() {
    epoll_event events[16];
    for (;;) {
      const int n = ::epoll_wait(epoll_.get(), events, 16, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return;
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == listener_.get()) {
          accept();
          continue;
        }
        auto it = connections_.find(fd);
        if (it == connections_.end()) continue;
        Connection& connection = *it->second;
        if ((events[i].events & EPOLLOUT) && !flush(connection)) {
          drop(fd);
          continue;
        }
        if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) && !receive(connection)) drop(fd);
      }
    }
  }

 private:
  void watch(int fd, uint32_t events, int op) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    ::epoll_ctl(epoll_.get(), op, fd, &event);
  }

  void accept() {
    Fd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.valid()) return;
    const int raw = fd.get();
    auto connection = std::make_unique<Connection>();
    connection->fd = std::move(fd);
    connections_[raw] = std::move(connection);
    watch(raw, EPOLLIN, EPOLL_CTL_ADD);
  }

  // Reads what is there and forwards every complete frame; false when the peer is gone or broken.
  bool receive(Connection& connection) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(connection.fd.get(), buffer, sizeof(buffer), 0);
      if (n > 0) {
        connection.in.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return false;
    }
    size_t offset = 0;
    if (connection.role == 0 && !connection.in.empty()) {
      connection.role = connection.in[0];
      offset = 1;
      if (connection.role == kProviderRole) provider_ = connection.fd.get();
      if (connection.role == kClientRole) client_ = connection.fd.get();
      std::string& waiting = connection.role == kProviderRole ? pendingForProvider_ : pendingForClient_;
      connection.out += waiting;
      waiting.clear();
      if (!flush(connection)) return false;
    }
    while (connection.in.size() - offset >= kHeaderSize) {
      const uint32_t length = payloadLength(connection.in.data() + offset);
      if (length > kMaxPayload) return false;
      if (connection.in.size() - offset < kHeaderSize + length) break;
      forward(connection.role == kClientRole ? provider_ : client_,
              connection.role == kClientRole ? pendingForProvider_ : pendingForClient_, connection.in.data() + offset,
              kHeaderSize + length);
      offset += kHeaderSize + length;
    }
    connection.in.erase(0, offset);
    return true;
  }

  // Frames for a peer that has not connected yet wait in `pending`.
  void forward(int target, std::string& pending, const char* frame, size_t size) {
    auto it = connections_.find(target);
    if (it == connections_.end()) {
      pending.append(frame, size);
      return;
    }
    Connection& peer = *it->second;
    peer.out.append(frame, size);
    if (!flush(peer)) drop(target);
  }

  bool flush(Connection& connection) {
    while (!connection.out.empty()) {
      const ssize_t n = ::send(connection.fd.get(), connection.out.data(), connection.out.size(), MSG_NOSIGNAL);
      if (n > 0) {
        connection.out.erase(0, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return false;
    }
    const bool wantsWrite = !connection.out.empty();
    if (wantsWrite != connection.wantsWrite) {
      connection.wantsWrite = wantsWrite;
      watch(connection.fd.get(), EPOLLIN | (wantsWrite ? uint32_t{EPOLLOUT} : 0u), EPOLL_CTL_MOD);
    }
    return true;
  }

  void drop(int fd) {
    if (fd == provider_) provider_ = -1;
    if (fd == client_) client_ = -1;
    connections_.erase(fd);
  }

  Fd listener_;
  Fd epoll_;
  std::map<int, std::unique_ptr<Connection>> connections_;
  int provider_ = -1;
  int client_ = -1;
  std::string pendingForProvider_;
  std::string pendingForClient_;
};

}  // namespace
}  // namespace bench::raw

int main(int argc, char** argv) {
  const bench::Options options(argc, argv);
  const std::string socketPath = options.get("--socket");
  if (socketPath.empty()) {
    std::fprintf(stderr, "usage: raw-broker --socket PATH\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  try {
    bench::raw::Relay relay(bench::listenUnix(socketPath));
    std::printf("ready\n");
    std::fflush(stdout);
    relay.run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "raw-broker: %s\n", error.what());
    return 1;
  }
  return 0;
}

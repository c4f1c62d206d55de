// The opening exchange of a connection, done on the connecting thread:
// Hello (our protocol version, role and instance: a random number naming
// the client or provider object across its reconnections; over TCP also
// the user name and password) answered by HelloAck (the broker's verdict
// and the connection's auth token).
//
// Threading: blocks the calling thread until the answer or the deadline.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "middleware/ov_result.h"
#include "transport/socket_stream.h"
#include "transport/stream.h"

namespace orvane::transport {

enum class PeerRole : uint32_t { Client = 1, Provider = 2 };

// The Hello flag word: credentials follow the instance number.
inline constexpr uint32_t kHelloHasCredentials = 1;

struct Credentials {
  std::string user;
  std::string password;

  Credentials() = default;
  Credentials(const Credentials&) = default;
  Credentials(Credentials&&) = default;
  Credentials& operator=(const Credentials&) = default;
  Credentials& operator=(Credentials&&) = default;
  // Wipes the password.
  ~Credentials();
};

// OV_OK with the token; OV_VERSION_MISMATCH when the broker speaks another
// protocol version; OV_SEC_UNAUTHORIZED when it refused the credentials;
// OV_TIMEOUT; OV_COMMUNICATION_ERROR or OV_COMM_PROTOCOL_ERROR when the
// broker closed or answered nonsense. The password is wiped from the
// frame buffer once sent.
OvResult performHello(Stream& stream, PeerRole role, uint64_t instance, const Credentials* credentials,
                      Deadline deadline, std::string& token);

// Connects to a broker's Unix socket and performs the hello, once the
// directory and the listening process have passed the checks of
// broker_trust.h (OV_PERMISSION_DENIED otherwise, with nothing sent).
// `login`: the user to log in as, when not null.
OvResult connectToBroker(const std::string& socketPath, PeerRole role, uint64_t instance, Deadline deadline,
                         SocketStream& socket, std::string& token, const std::vector<uid_t>& trustedUids = {},
                         const Credentials* login = nullptr);

}  // namespace orvane::transport

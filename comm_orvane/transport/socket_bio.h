// An OpenSSL BIO over a connected socket that sends with MSG_NOSIGNAL.
// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE when
// the peer has gone; a library must not kill its host program for that.
#pragma once

#include <openssl/bio.h>

namespace orvane::transport {

// A BIO reading and writing `fd` (not owned: closing the BIO leaves it
// open); null when OpenSSL cannot make one.
BIO* newSocketBio(int fd);

}  // namespace orvane::transport

// Brokers on TCP with TLS 1.3 and logins, on loopback only: clients and
// providers doing their work over TLS, and every kind of peer the broker
// must refuse without harm to anyone else.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "broker/broker.h"
#include "middleware/orvane_system.h"
#include "protocol/body_writer.h"
#include "protocol/frame_header.h"
#include "raw_peer.h"
#include "security/certificate.h"
#include "security/users_file.h"
#include "test_support.h"
#include "transport/handshake.h"
#include "transport/owned_fd.h"
#include "transport/tcp_connect.h"

namespace orvane::test {
namespace {

using std::chrono::milliseconds;
using transport::deadlineIn;

const std::string kUser = "alice";
// Characters that a remote string must percent-encode: "p@ss:w?rd&1".
const std::string kPassword = "p@ss:w?rd&1";
// Each reserved character becomes a percent sign and its hex code: @ is %40, the colon %3A, the
// question mark %3F and & %26. Left bare, they could be taken for the separators of the remote
// string.
const std::string kEncodedPassword = "p%40ss%3Aw%3Frd%261";

// Has to run before a broker with a TCP address starts, because that broker refuses to listen
// without a users file. A failed ASSERT leaves only this helper; the calling test goes on with the
// failure recorded.
void writeUsers(const std::string& path) {
  security::UsersFile users;
  ASSERT_TRUE(users.setPassword(kUser, kPassword));
  std::string error;
  ASSERT_EQ(users.save(path, error), OV_OK) << error;
}

// Uses EXPECT because ASSERT returns without a value, which does not compile in a function that
// returns one. After a failure the caller gets whatever is in the pair.
security::KeyAndCertificate makePair(const security::CertificateRequest& request) {
  security::KeyAndCertificate pair;
  std::string error;
  EXPECT_EQ(security::generateCertificate(request, pair, error), OV_OK) << error;
  return pair;
}

void writePair(const security::KeyAndCertificate& pair, const std::string& certificate, const std::string& key) {
  std::string error;
  ASSERT_EQ(security::writeCertificateFiles(pair, certificate, key, error), OV_OK) << error;
}

// A broker of a fresh directory listening on 127.0.0.1, port 0, with one user.
class TcpBroker {
 public:
  // The callback runs when the directory exists but the broker has not started. That is the moment
  // to put a certificate and key in place which the broker then uses instead of generating its
  // own.
  explicit TcpBroker(const std::function<void(const std::string& dir)>& prepare = nullptr) {
    writeUsers(dir_.path() + "/users");
    if (prepare) prepare(dir_.path());
    broker::BrokerOptions options;
    options.ipcPath = dir_.path();
    // Port 0 lets the kernel choose a free port, so tests do not collide; port() reads the chosen
    // one back from the broker.
    options.tcpListen = "127.0.0.1:0";
    options.helloTimeoutMs = 3000;
    broker_ = std::make_unique<broker::Broker>(options);
    std::string error;
    EXPECT_EQ(broker_->start(error), OV_OK) << error;
    system_ = std::make_unique<OrvaneSystem>(dir_.path());
    system_->start(false);
  }
  ~TcpBroker() {
    // The system goes before the broker, and dir_, declared first, goes after both. Tests declare
    // their clients and providers after the TcpBroker, so those are destroyed earlier still.
    system_.reset();
    broker_.reset();
  }

  uint16_t port() const {
    const std::string& address = broker_->tcpAddress();
    return static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
  }
  // User and password go into the string as they are, so the caller must have percent-encoded
  // them. An empty `trust` pins the fingerprint of this broker's own certificate; otherwise
  // `trust` is the whole first query option, such as "ca=" and a path.
  std::string remote(const std::string& user = kUser, const std::string& password = kEncodedPassword,
                     const std::string& trust = "") const {
    return "tcp://" + user + ":" + password + "@127.0.0.1:" + std::to_string(port()) + "?" +
           (trust.empty() ? "fingerprint=" + broker_->certificateFingerprint() : trust);
  }
  std::unique_ptr<IOrvaneClient> client(const std::string& remote) const {
    // The caller owns the result, which is null when the remote string itself is refused.
    return std::unique_ptr<IOrvaneClient>(system_->factory()->createClient(remote));
  }
  std::unique_ptr<IOrvaneProvider> provider(const std::string& remote) const {
    return std::unique_ptr<IOrvaneProvider>(system_->factory5()->createProvider(remote));
  }
  broker::Broker& broker() { return *broker_; }
  const std::string& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::unique_ptr<broker::Broker> broker_;
  std::unique_ptr<OrvaneSystem> system_;
};

// A good client can read what a good provider serves.
void expectServing(const TcpBroker& broker) {
  // Declared before the provider, which is given a plain pointer to it, so the node is destroyed
  // after the provider.
  ScriptedNode node;
  node.set("alive/x", makeInt32(7));
  auto provider = broker.provider(broker.remote());
  ASSERT_NE(provider, nullptr);
  ASSERT_EQ(provider->registerNode("alive/**", &node), OV_OK);
  ASSERT_EQ(provider->start(), OV_OK);
  auto client = broker.client(broker.remote());
  ASSERT_NE(client, nullptr);
  Variant value;
  // Logins from an address that just failed wait their turn, so the
  // provider may have to register from its background retry.
  ASSERT_TRUE(waitUntil([&] { return client->readSync("alive/x", value, "") == OV_OK; }, std::chrono::seconds(10)));
  int32_t number = 0;
  EXPECT_EQ(value.getInt32(number), OV_OK);
  EXPECT_EQ(number, 7);
  provider->stop();
}

TEST(Tls, ClientsAndProvidersWorkOverTlsWithTheirOwnTokens) {
  TcpBroker broker;
  ScriptedNode node;
  node.children = {"a", "b"};
  auto provider = broker.provider(broker.remote());
  ASSERT_NE(provider, nullptr);
  ASSERT_EQ(provider->registerNode("plant/**", &node), OV_OK);
  ASSERT_EQ(provider->start(), OV_OK);
  ASSERT_TRUE(provider->isConnected());

  auto client = broker.client(broker.remote());
  // A second connection with the same login shows that what one client writes the other can read,
  // and that tokens belong to connections and not to users.
  auto other = broker.client(broker.remote());
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->getConnectionStatus(), OV_OK);
  ASSERT_TRUE(other->isConnected());

  Variant created = makeInt32(1);
  EXPECT_EQ(client->createSync("plant/a", created, ""), OV_OK);
  // A TLS record holds at most 16,384 bytes of plain text, so 100,000 bytes need at least 7
  // records and the receiver has to join them.
  Variant written = makeString(std::string(100000, 'w'));  // several TLS records
  EXPECT_EQ(client->writeSync("plant/a", written, ""), OV_OK);
  Variant read;
  ASSERT_EQ(other->readSync("plant/a", read, ""), OV_OK);
  EXPECT_EQ(std::string(static_cast<const char*>(read.data())), std::string(100000, 'w'));
  Variant children;
  ASSERT_EQ(client->browseSync("plant", children, ""), OV_OK);
  EXPECT_EQ(stringsOf(children), (std::vector<std::string>{"a", "b"}));
  Variant metadata;
  // ScriptedNode answers metadata requests with OV_UNSUPPORTED, so the flatbuffer expected here
  // does not come from the node.
  EXPECT_EQ(client->readMetadataSync("plant/a", metadata, ""), OV_OK);
  EXPECT_EQ(metadata.type(), VariantType::Flatbuffers);
  std::vector<BulkResult> results;
  ASSERT_EQ(client->bulkReadSync({{"plant/a", {}}, {"nowhere", {}}}, results, ""), OV_OK);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].result, OV_OK);
  EXPECT_EQ(results[1].result, OV_INVALID_ADDRESS);
  EXPECT_EQ(client->removeSync("plant/a", ""), OV_OK);
  EXPECT_EQ(client->readSync("plant/a", read, ""), OV_INVALID_ADDRESS);
  EXPECT_EQ(client->pingSync(), OV_OK);

  // Every connection has a random token of its own.
  const std::string token = client->getAuthToken();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_NE(token, other->getAuthToken());
  Variant providerToken;
  providerToken.assign(provider->getAuthToken());
  EXPECT_NE(std::string(static_cast<const char*>(providerToken.data())), token);
  provider->stop();
}

TEST(Tls, RefusedLoginsAndUntrustedBrokersGiveTheirCodeAtOnce) {
  TcpBroker broker;
  // This certificate has nothing to do with the broker's and serves twice: its fingerprint is a
  // wrong pin, and its file is a CA that did not sign the broker's certificate.
  security::KeyAndCertificate stranger = makePair({});
  const std::string strangerFingerprint =
      security::formatFingerprint(security::fingerprintOf(stranger.certificate.get()));
  writePair(stranger, broker.dir() + "/stranger.crt", broker.dir() + "/stranger.key");
  struct Case {
    const char* what;
    std::string remote;
    OvResult expected;
  };
  const Case cases[] = {
      {"wrong password", broker.remote(kUser, "wrong"), OV_SEC_UNAUTHORIZED},
      {"password without its encoding", broker.remote(kUser, "p"), OV_SEC_UNAUTHORIZED},
      {"unknown user", broker.remote("mallory", kEncodedPassword), OV_SEC_UNAUTHORIZED},
      {"other certificate's fingerprint", broker.remote(kUser, kEncodedPassword, "fingerprint=" + strangerFingerprint),
       OV_SEC_INVALIDSESSION},
      {"CA that did not sign it", broker.remote(kUser, kEncodedPassword, "ca=" + broker.dir() + "/stranger.crt"),
       OV_SEC_INVALIDSESSION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = broker.client(c.remote);
    // A refused connection still gives a client object, and the reason is read from its status.
    // Null is kept for remote strings that cannot be used at all.
    ASSERT_NE(client, nullptr);
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(client->getConnectionStatus(), c.expected);
    Variant value;
    // The call must repeat the reason of the refusal and not hide it behind a general code for a
    // missing connection.
    EXPECT_EQ(client->readSync("alive/x", value, ""), c.expected);
    EXPECT_EQ(client->getAuthToken(), "");
    auto provider = broker.provider(c.remote);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->start(), c.expected);
    EXPECT_FALSE(provider->isConnected());
  }
  // Three cases have wrong credentials, and each tries a client and a provider, which makes 3 * 2
  // = 6 refused logins. The comparison is "at least" because retries would count again.
  EXPECT_GE(broker.broker().counters().loginsRefused.load(), 6u);
  // The refusals came from this same loopback address, and a correct login from it must still get
  // through.
  expectServing(broker);
}

TEST(Tls, CertificatesOutsideTheirValidityOrForAnotherNameAreRefused) {
  struct Case {
    const char* what;
    bool expired;
    std::vector<std::string> names;
    bool viaCa;
    OvResult expected;
  };
  // A pinned fingerprint does not lift the check of the validity period, hence the second case.
  // Trust through a CA depends on the name as well, which must match the address in the remote.
  const Case cases[] = {
      {"pinned, valid", false, {"127.0.0.1"}, false, OV_OK},
      {"pinned, expired", true, {"127.0.0.1"}, false, OV_SEC_INVALIDSESSION},
      {"CA-signed for this address", false, {"127.0.0.1"}, true, OV_OK},
      {"CA-signed for another name", false, {"broker.other.example"}, true, OV_SEC_INVALIDSESSION},
      {"CA-signed, expired", true, {"127.0.0.1"}, true, OV_SEC_INVALIDSESSION},
  };
  security::CertificateRequest authority;
  authority.commonName = "test CA";
  authority.isAuthority = true;
  authority.names = {};
  const security::KeyAndCertificate ca = makePair(authority);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TcpBroker broker([&](const std::string& dir) {
      security::CertificateRequest request;
      request.names = c.names;
      if (c.expired) {
        // A day has 86,400 seconds, so the period lasts one day and lies wholly in the past.
        request.notBeforeSeconds = -2 * 86400;
        request.notAfterSeconds = -86400;
      }
      if (c.viaCa) {
        // The request only borrows these pointers; `ca` lives until the end of the test, past
        // every use of them.
        request.issuerCertificate = ca.certificate.get();
        request.issuerKey = ca.key.get();
      }
      writePair(makePair(request), dir + "/broker.crt", dir + "/broker.key");
      FILE* file = std::fopen((dir + "/ca.pem").c_str(), "w");
      // Inside a lambda a failed ASSERT leaves only the lambda, so the test goes on to start the
      // broker.
      ASSERT_NE(file, nullptr);
      PEM_write_X509(file, ca.certificate.get());
      std::fclose(file);
    });
    // Guards the test itself: with a generated certificate the cases would say nothing about the
    // one written above.
    ASSERT_FALSE(broker.broker().certificateGenerated());
    // With an empty string, remote() falls back to the fingerprint of the certificate in use,
    // which is what the pinned cases need.
    const std::string trust = c.viaCa ? "ca=" + broker.dir() + "/ca.pem" : "";
    auto client = broker.client(broker.remote(kUser, kEncodedPassword, trust));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->getConnectionStatus(), c.expected);
  }
}

TEST(Tls, TheBrokerGeneratesItsCertificateOnceWithAPrivateKey) {
  TempDir dir;
  writeUsers(dir.path() + "/users");
  broker::BrokerOptions options;
  options.ipcPath = dir.path();
  options.tcpListen = "127.0.0.1:0";
  std::string fingerprint;
  // Two brokers run one after the other on the same directory. The first has to generate the pair
  // and the second has to find and reuse it, so that fingerprints pinned by clients outlive a
  // restart.
  for (bool first : {true, false}) {
    broker::Broker broker(options);
    std::string error;
    ASSERT_EQ(broker.start(error), OV_OK) << error;
    EXPECT_EQ(broker.certificateGenerated(), first);
    security::CertificatePtr certificate;
    ASSERT_EQ(security::readCertificateFile(dir.path() + "/broker.crt", certificate, error), OV_OK);
    // Compares with the file on disk, so the reported fingerprint belongs to the certificate that
    // was stored.
    EXPECT_EQ(broker.certificateFingerprint(), security::formatFingerprint(security::fingerprintOf(certificate.get())));
    if (first) fingerprint = broker.certificateFingerprint();
    // On the first pass this compares the value with itself; it is the second pass that shows the
    // fingerprint was kept.
    EXPECT_EQ(broker.certificateFingerprint(), fingerprint);
  }
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() + "/broker.key").c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A key that others may read, or a certificate without its key, is refused.
  ASSERT_EQ(::chmod((dir.path() + "/broker.key").c_str(), 0644), 0);
  broker::Broker readable(options);
  std::string error;
  EXPECT_EQ(readable.start(error), OV_PERMISSION_DENIED);
  // The message has to name the mode that is wanted, so that its reader knows what to set.
  EXPECT_NE(error.find("0600"), std::string::npos) << error;
  ASSERT_EQ(::unlink((dir.path() + "/broker.key").c_str()), 0);
  // The certificate is still there and only its key is gone. The broker has to report that, since
  // a newly generated pair would have another fingerprint than the one clients have pinned.
  broker::Broker halfMissing(options);
  EXPECT_EQ(halfMissing.start(error), OV_INVALID_CONFIGURATION);
}

TEST(Tls, TheBrokerRefusesToListenWithoutAUsersFile) {
  TempDir dir;
  broker::BrokerOptions options;
  options.ipcPath = dir.path();
  options.tcpListen = "127.0.0.1:0";
  broker::Broker broker(options);
  std::string error;
  EXPECT_EQ(broker.start(error), OV_INVALID_ADDRESS);
  // The text has to mention "user add", so that it tells how to get the missing users file.
  EXPECT_NE(error.find("user add"), std::string::npos) << error;
  EXPECT_FALSE(broker.running());
}

transport::OwnedFd blockingTcp(uint16_t port) {
  transport::SocketStream socket;
  EXPECT_EQ(transport::connectTcp("127.0.0.1", port, deadlineIn(milliseconds(2000)), socket), OV_OK);
  // release() hands the descriptor over to OwnedFd. The socket is then made blocking, so that
  // SSL_connect and recv can be used without a poll loop, and its receive timeout turns a silent
  // broker into a failed read after 5 s.
  transport::OwnedFd fd(socket.release());
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  timeval limit{5, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// The bytes the broker sends until it closes; `closed` false if it did not within 5 s.
std::vector<uint8_t> drain(int fd, bool& closed) {
  std::vector<uint8_t> received;
  uint8_t buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      received.insert(received.end(), buffer, buffer + n);
      continue;
    }
    // A reset counts as closed too, since a peer that closes with unread data sends one. The
    // receive timeout ends in EAGAIN instead and leaves `closed` false.
    closed = n == 0 || errno == ECONNRESET;
    return received;
  }
}

TEST(Tls, OnlyTls13IsSpokenAndAPlainPeerIsToldNothing) {
  TcpBroker broker;
  {
    // A TLS 1.2 client: the handshake fails with TLS's protocol_version
    // alert, the only thing it hears before the end.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    // Without verification the unknown certificate cannot be the reason for the failure, which
    // leaves the protocol version.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    // OpenSSL takes a plain function pointer, so the lambda cannot capture and the alerts are
    // carried out through a static vector. It outlives the test and is therefore cleared first.
    static std::vector<std::string> alertsRead;
    alertsRead.clear();
    SSL_CTX_set_info_callback(context, [](const SSL*, int where, int value) {
      if ((where & SSL_CB_READ_ALERT) != 0) alertsRead.emplace_back(SSL_alert_desc_string_long(value));
    });
    SSL* ssl = SSL_new(context);
    const transport::OwnedFd fd = blockingTcp(broker.port());
    SSL_set_fd(ssl, fd.get());
    EXPECT_NE(SSL_connect(ssl), 1);
    EXPECT_EQ(alertsRead, std::vector<std::string>{"protocol version"});
    bool closed = false;
    // SSL_connect has already consumed the alert, so no byte may be left before the end.
    EXPECT_TRUE(drain(fd.get(), closed).empty());
    EXPECT_TRUE(closed);
    // SSL_set_fd does not make the SSL object owner of the socket; `fd` closes it at the end of
    // the block.
    SSL_free(ssl);
    SSL_CTX_free(context);
  }
  {
    // A plain peer that says hello in the clear gets no HelloAck, only the end.
    const transport::OwnedFd fd = blockingTcp(broker.port());
    // The 16 bytes have the size of the fixed start of a hello: 4 for the role, 4 for the flags
    // and 8 for a number. All are zero but the first, so the flags announce no credentials.
    std::vector<uint8_t> hello(protocol::kHeaderSize + 16, 0);
    protocol::FrameHeader header;
    header.operation = protocol::Operation::Hello;
    header.bodySize = 16;
    protocol::encodeHeader(header, hello.data());
    hello[protocol::kHeaderSize] = 1;
    ASSERT_EQ(::send(fd.get(), hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
    bool closed = false;
    const std::vector<uint8_t> answer = drain(fd.get(), closed);
    EXPECT_TRUE(closed);
    // An answer too short for a header cannot be a HelloAck, and decoding it would read past its
    // end.
    if (answer.size() >= protocol::kHeaderSize) {
      EXPECT_NE(protocol::decodeHeader(answer.data()).operation, protocol::Operation::HelloAck);
    }
  }
  // Each of the two blocks above accounts for one failed handshake. The wait allows for a broker
  // that counts a failure only after the peer has seen its end.
  EXPECT_TRUE(waitUntil([&] { return broker.broker().counters().handshakesFailed.load() == 2; }));
  expectServing(broker);
}

// A TLS 1.3 peer may renew its keys at any time and ask the broker to
// renew its own; the session goes on across either.
TEST(Tls, KeyUpdatesOfThePeerKeepTheSessionGoing) {
  TcpBroker broker;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  SSL_CTX_set_min_proto_version(context.get(), TLS1_3_VERSION);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);  // the broker's trust is not the point here
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
  const transport::OwnedFd fd = blockingTcp(broker.port());  // reads give up after 5 s
  SSL_set_fd(ssl.get(), fd.get());
  ASSERT_EQ(SSL_connect(ssl.get()), 1);
  // SSL_read may deliver less than asked for, so this loops until `size` bytes are there. It gives
  // up on a close, an error or the receive timeout.
  auto exactly = [&](uint8_t* data, size_t size) {
    for (size_t got = 0; got < size;) {
      const int n = SSL_read(ssl.get(), data + got, static_cast<int>(size - got));
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  };
  // Sends one frame and reads one whole answer. The body is thrown away but has to be read, or the
  // next exchange would take its bytes for a header.
  auto exchange = [&](const std::vector<uint8_t>& bytes, protocol::FrameHeader& answer) {
    if (SSL_write(ssl.get(), bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size())) {
      return false;
    }
    uint8_t header[protocol::kHeaderSize];
    if (!exactly(header, sizeof header)) return false;
    answer = protocol::decodeHeader(header);
    std::vector<uint8_t> body(answer.bodySize);
    return exactly(body.data(), body.size());
  };
  std::vector<uint8_t> hello;
  // The fields follow one another in the order of the calls: role, flags, number, user, password.
  // The password goes in as it is, because percent-encoding belongs to remote strings only.
  protocol::BodyWriter writer(hello);
  writer.putU32(static_cast<uint32_t>(transport::PeerRole::Client));
  writer.putU32(transport::kHelloHasCredentials);
  writer.putU64(7);
  writer.putString(kUser);
  writer.putString(kPassword);
  protocol::FrameHeader answer;
  ASSERT_TRUE(exchange(frame(protocol::Operation::Hello, 1, hello), answer));
  ASSERT_EQ(answer.operation, protocol::Operation::HelloAck);
  ASSERT_EQ(answer.result, OV_OK);
  uint64_t id = 10;
  // The first update renews only this side's sending keys. The other two also ask the broker to
  // renew its own, and the repetition shows that this works on keys already renewed.
  for (const int update : {SSL_KEY_UPDATE_NOT_REQUESTED, SSL_KEY_UPDATE_REQUESTED, SSL_KEY_UPDATE_REQUESTED}) {
    SCOPED_TRACE(update);
    // This only schedules the update; it goes out with the next write, which is the ping. Reading
    // the pong then takes in the broker's own update.
    ASSERT_EQ(SSL_key_update(ssl.get(), update), 1);
    ASSERT_TRUE(exchange(frame(protocol::Operation::Ping, ++id, {}), answer));
    EXPECT_EQ(answer.operation, protocol::Operation::Pong);
    // The pings carry 11, 12 and 13, so an answer left over from an earlier one would be noticed.
    EXPECT_EQ(answer.requestId, id);
  }
  EXPECT_EQ(broker.broker().counters().handshakesFailed.load(), 0u);
}

// A TCP relay between one client and the broker that keeps every byte.
class CapturingRelay {
 public:
  explicit CapturingRelay(uint16_t target)
      : target_(target), listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in `address` is zero, so bind picks a free one and getsockname fetches it
    // afterwards.
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_.get(), 4), 0);
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started in the body and not in the initializer list, because run() uses mutex_ and
    // captured_, which are declared after thread_ and would not exist yet.
    thread_ = std::thread([this] { run(); });
  }
  ~CapturingRelay() {
    // The flag comes before the shutdown. A run() blocked in accept4 is woken by the shutdown, a
    // pump() notices the flag after its next poll, and the join makes sure that neither touches
    // members being destroyed.
    stop_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  uint16_t port() const { return port_; }
  std::string captured() {
    std::lock_guard<std::mutex> lock(mutex_);
    return captured_;
  }

 private:
  void run() {
    while (!stop_) {
      // Connections are served one at a time: the next is accepted when pump() has returned for
      // this one. A failed accept4, as after the shutdown, ends the thread.
      const transport::OwnedFd inside(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!inside.valid()) return;
      transport::SocketStream outside;
      if (ovIsBad(transport::connectTcp("127.0.0.1", target_, deadlineIn(milliseconds(2000)), outside))) continue;
      pump(inside.get(), outside.fd());
    }
  }
  void pump(int a, int b) {
    char buffer[65536];
    for (;;) {
      pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      // The 200 ms limit makes an idle connection look at stop_ regularly. When poll times out,
      // both revents are zero and the loop simply goes round.
      if (::poll(fds, 2, 200) < 0 || stop_) return;
      for (int i = 0; i < 2; ++i) {
        // A hang-up or an error has to reach recv as well, which then returns 0 or -1 and so ends
        // the relay of this connection.
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) {
          if (n < 0 && errno == EAGAIN) continue;
          return;
        }
        {
          // Recorded before it is forwarded, so whatever an endpoint has received through the
          // relay is already in captured().
          std::lock_guard<std::mutex> lock(mutex_);
          captured_.append(buffer, static_cast<size_t>(n));
        }
        const int to = i == 0 ? b : a;
        // send may take only part of the chunk, so the rest goes out from `sent` on. A full socket
        // gives EAGAIN and another wait of up to a second, while other errors end the connection.
        for (ssize_t sent = 0; sent < n;) {
          pollfd out{to, POLLOUT, 0};
          ::poll(&out, 1, 1000);
          const ssize_t m = ::send(to, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
          if (m < 0 && errno != EAGAIN) return;
          if (m > 0) sent += m;
        }
      }
    }
  }

  uint16_t target_;
  transport::OwnedFd listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::string captured_;
};

TEST(Tls, TheWireCarriesNeitherThePasswordNorTheValues) {
  TcpBroker broker;
  ScriptedNode node;
  auto provider = broker.provider(broker.remote());
  ASSERT_EQ(provider->registerNode("vault/**", &node), OV_OK);
  ASSERT_EQ(provider->start(), OV_OK);
  // Only the client goes through the relay; the provider keeps its direct connection, so its bytes
  // are not in the capture.
  CapturingRelay relay(broker.port());
  const std::string secretValue = "the-launch-code-is-00000000";
  {
    // Built by hand because remote() would name the broker's own port. The fingerprint still
    // matches, since the relay passes the TLS bytes on unopened.
    const std::string remote = "tcp://" + kUser + ":" + kEncodedPassword +
                               "@127.0.0.1:" + std::to_string(relay.port()) +
                               "?fingerprint=" + broker.broker().certificateFingerprint();
    auto client = broker.client(remote);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->getConnectionStatus(), OV_OK);
    Variant value = makeString(secretValue);
    ASSERT_EQ(client->createSync("vault/door", value, ""), OV_OK);
    Variant read;
    ASSERT_EQ(client->readSync("vault/door", read, ""), OV_OK);
    // Proves that the value really crossed the relay; without that, not finding it in the capture
    // would mean nothing.
    ASSERT_EQ(std::string(static_cast<const char*>(read.data())), secretValue);
  }
  provider->stop();
  const std::string wire = relay.captured();
  // The relay saw the session (handshake, login, the value both ways) ...
  EXPECT_GT(wire.size(), 2 * secretValue.size() + 500);
  // ... and none of it in the clear.
  EXPECT_EQ(wire.find(kPassword), std::string::npos);
  EXPECT_EQ(wire.find(kUser + std::string(1, '\0')), std::string::npos);
  EXPECT_EQ(wire.find(secretValue), std::string::npos);
  EXPECT_EQ(wire.find("vault/door"), std::string::npos);
}

TEST(Tls, WritingToABrokerThatWentAwayIsAnErrorNotASignal) {
  // A program that did not ignore SIGPIPE must not be killed by it.
  struct sigaction saved {};
  struct sigaction byDefault {};
  // With the default action an unprotected write to a closed socket kills the whole test process.
  // The earlier action is kept in `saved` and put back at the end, because it is shared by all
  // tests of the process.
  byDefault.sa_handler = SIG_DFL;
  ASSERT_EQ(::sigaction(SIGPIPE, &byDefault, &saved), 0);
  {
    TcpBroker broker;
    auto client = broker.client(broker.remote());
    ASSERT_EQ(client->getConnectionStatus(), OV_OK);
    client->setTimeout(TimeoutSetting::Ping, 0);
    broker.broker().stop();
    // 4 << 20 is 4,194,304 bytes, at least 256 TLS records, so the value cannot be gone with a
    // single write.
    Variant large = makeString(std::string(4 << 20, 'x'));
    const OvResult written = client->writeSync("gone/x", large, "");
    // Either code will do, as the client may learn of the broker's end before the write or in the
    // middle of it.
    EXPECT_TRUE(written == OV_CLIENT_NOT_CONNECTED || written == OV_COMMUNICATION_ERROR) << written;
  }
  ::sigaction(SIGPIPE, &saved, nullptr);
}

// A peer that logs in by hand from a loopback address of its choice, so
// that many sources can be played from one machine.
class HandLogin {
 public:
  HandLogin(uint16_t port, const std::string& from) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &address.sin_addr);
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    // The same structure now becomes the destination, the broker's loopback address and port.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    timeval limit{20, 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL_CTX_set_min_proto_version(context_.get(), TLS1_3_VERSION);
    SSL_CTX_set_verify(context_.get(), SSL_VERIFY_NONE, nullptr);
    ssl_.reset(SSL_new(context_.get()));
    SSL_set_fd(ssl_.get(), fd_.get());
    connected_ = SSL_connect(ssl_.get()) == 1;
  }
  bool connected() const { return connected_; }
  bool sendHello(const std::string& user, const std::string& password) {
    std::vector<uint8_t> body;
    protocol::BodyWriter writer(body);
    writer.putU32(static_cast<uint32_t>(transport::PeerRole::Client));
    writer.putU32(transport::kHelloHasCredentials);
    writer.putU64(1);
    writer.putString(user);
    writer.putString(password);
    const std::vector<uint8_t> bytes = frame(protocol::Operation::Hello, 1, body);
    // Success means only that the bytes were handed over; the broker's verdict comes through
    // answer().
    return SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
  }
  // The HelloAck's code once it came (waiting for it when `wait`); nothing
  // while none came, OV_COMMUNICATION_ERROR when the broker closed instead.
  std::optional<OvResult> answer(bool wait) {
    // The ack can be read from the stream only once, so its code is kept and later calls return
    // the same one.
    if (answer_) return answer_;
    // SSL_pending counts bytes that are already decrypted inside the SSL object, which a poll of
    // the socket cannot show.
    if (!wait && SSL_pending(ssl_.get()) == 0) {
      pollfd readable{fd_.get(), POLLIN, 0};
      if (::poll(&readable, 1, 0) != 1) return std::nullopt;
    }
    uint8_t header[protocol::kHeaderSize];
    for (size_t got = 0; got < sizeof header;) {
      const int n = SSL_read(ssl_.get(), header + got, static_cast<int>(sizeof header - got));
      if (n <= 0) return answer_ = OV_COMMUNICATION_ERROR;
      got += static_cast<size_t>(n);
    }
    const protocol::FrameHeader decoded = protocol::decodeHeader(header);
    // Any other operation counts as a protocol error. The body of the ack stays unread, as nothing
    // more is read from this connection.
    return answer_ = decoded.operation == protocol::Operation::HelloAck ? decoded.result : OV_COMM_PROTOCOL_ERROR;
  }

 private:
  transport::OwnedFd fd_;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_{SSL_CTX_new(TLS_client_method()), SSL_CTX_free};
  // Declared after fd_ and context_, so it is freed before both.
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl_{nullptr, SSL_free};
  bool connected_ = false;
  std::optional<OvResult> answer_;
};

// Wrong logins from 160 addresses of one network at once: the good login of
// a peer elsewhere is checked before most of them, and that network gets
// no more than its share of the queue.
TEST(Tls, AFloodOfWrongLoginsFromOneNetworkWaitsBehindItself) {
  TcpBroker broker;
  constexpr int kFlood = 160;
  std::vector<std::unique_ptr<HandLogin>> flood;
  for (int i = 0; i < kFlood; ++i) {
    flood.push_back(std::make_unique<HandLogin>(broker.port(), "127.0.0." + std::to_string(2 + i)));
    ASSERT_TRUE(flood.back()->connected()) << i;
  }
  // All handshakes are finished before the first hello goes out, so the logins arrive close
  // together and not at the pace of the handshakes.
  for (auto& peer : flood) ASSERT_TRUE(peer->sendHello(kUser, "wrong"));
  HandLogin good(broker.port(), "127.0.1.1");
  ASSERT_TRUE(good.connected());
  // Once the broker has turned to the flood, all of it is waiting.
  ASSERT_TRUE(waitUntil([&] { return flood.front()->answer(false).has_value(); }, std::chrono::seconds(10)));
  ASSERT_TRUE(good.sendHello(kUser, kPassword));
  EXPECT_EQ(good.answer(true), std::optional<OvResult>(OV_OK));
  // Taken right after the good login's answer and without waiting, so the counts show how far the
  // broker had got with the flood by then.
  int checked = 0, shed = 0;
  for (auto& peer : flood) {
    const std::optional<OvResult> code = peer->answer(false);
    if (code == OV_SEC_UNAUTHORIZED) ++checked;
    if (code == OV_TOO_MANY_OPERATIONS) ++shed;
  }
  // The limit is 160 / 4 = 40 checked logins. For the shed ones below, 10 checked would mean at
  // least 160 - 64 - 10 = 86 turned away.
  EXPECT_LT(checked, kFlood / 4) << "the good login waited behind the flood";
  // What did not fit in the network's share was told so at once.
  EXPECT_GE(shed, kFlood - 64 - checked);
  // Now waits for every peer that is still open: whether checked, shed or cut off, a wrong
  // password must not end in OV_OK.
  for (auto& peer : flood) EXPECT_NE(peer->answer(true), std::optional<OvResult>(OV_OK));
}

// Copies a data file of the tests to `to`, private to its owner, as the
// broker wants the files it trusts.
void copyPrivate(const std::string& name, const std::string& to) {
  std::ifstream in(std::string(ORVANE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  ASSERT_TRUE(in.good()) << name;
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  // Closed by hand so that all bytes are in the file before the mode is set and the broker reads
  // it.
  out.close();
  ASSERT_EQ(::chmod(to.c_str(), 0600), 0);
}

// A broker whose key is 16,384-bit RSA takes about a second for each
// handshake's signature: long enough to see that local peers are served
// while it is made.
TEST(Tls, LocalPeersAreServedWhileAHandshakeIsUnderWay) {
  TcpBroker broker([](const std::string& dir) {
    copyPrivate("slow_handshake.crt", dir + "/broker.crt");
    copyPrivate("slow_handshake.key", dir + "/broker.key");
  });
  ScriptedNode node;
  node.set("local/x", makeInt32(1));
  // Provider and client come in over the local path, so they need no TLS handshake of their own
  // and the slow key does not touch them.
  auto provider = broker.provider("ipc://?inProcess=0");
  ASSERT_NE(provider, nullptr);
  ASSERT_EQ(provider->registerNode("local/**", &node), OV_OK);
  ASSERT_EQ(provider->start(), OV_OK);
  auto client = broker.client("ipc://?inProcess=0");
  ASSERT_NE(client, nullptr);
  Variant value;
  // Shows that the local path works before the handshake begins, so that trouble in the loop below
  // can be put down to the handshake.
  ASSERT_EQ(client->readSync("local/x", value, ""), OV_OK);

  std::atomic<bool> handshakeDone{false};
  // The constructor of HandLogin blocks in SSL_connect for the whole handshake and therefore needs
  // a thread of its own.
  std::thread handshake([&] {
    HandLogin peer(broker.port(), "127.0.0.1");
    EXPECT_TRUE(peer.connected());
    handshakeDone = true;
  });
  // With about a second for the signature, the 500 reads asked for below mean some 2 ms for each.
  // A broker that stood still meanwhile would allow only a few.
  int readsDuringHandshake = 0;
  while (!handshakeDone) {
    ASSERT_EQ(client->readSync("local/x", value, ""), OV_OK);
    // Checked again after the read, so one that was still running when the handshake ended is not
    // counted.
    if (!handshakeDone) ++readsDuringHandshake;
  }
  handshake.join();
  // On the event loop the signature held up every read until it was made.
  EXPECT_GE(readsDuringHandshake, 500);
  provider->stop();
}

TEST(Tls, RemotesWithoutAWayToTrustTheBrokerOrWithoutALoginAreRefused) {
  TcpBroker broker;
  const std::string base = "tcp://" + kUser + ":" + kEncodedPassword + "@127.0.0.1:" + std::to_string(broker.port());
  // The four remotes lack, in turn, any query, a trust option among the query options, the login,
  // and a CA file that exists.
  for (const std::string& remote :
       {base, base + "?requestTimeout=100",
        "tcp://127.0.0.1:" + std::to_string(broker.port()) + "?fingerprint=" + broker.broker().certificateFingerprint(),
        base + "?ca=/nonexistent/ca.pem"}) {
    // Null at creation sets an unusable remote apart from a refused login, which gives an object
    // whose status holds the reason.
    EXPECT_EQ(broker.client(remote), nullptr) << remote;
    EXPECT_EQ(broker.provider(remote), nullptr) << remote;
  }
}

}  // namespace
}  // namespace orvane::test

// Writes the seed corpora of the fuzz targets from real traffic: a broker,
// a recording relay in front of it, and a client and a provider that do
// what the tests do (every node and bulk operation, registrations, types,
// events, forwarded requests and their answers). Each connection's bytes in
// both directions become seeds, and so do the metadata buffers read. The
// same again over TCP, through a relay that ends TLS on each side, gives
// the plaintext of real logins (good and refused ones) for tcp_login.
//
//   fuzz_seed_recorder <fuzz/corpus directory>
//
// Seeds are named after the hash of their bytes, so running it again adds
// only what changed.
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "broker/broker.h"
#include "fuzz_login.h"
#include "json/untyped_json.h"
#include "memory_provider/memory_provider.h"
#include "middleware/orvane_system.h"
#include "protocol/frame_header.h"
#include "schemas/subscription_properties_generated.h"
#include "security/certificate.h"
#include "transport/owned_fd.h"
#include "transport/tls_context.h"

namespace {

namespace fs = std::filesystem;
using orvane::Variant;
namespace transport = orvane::transport;

struct Recording {
  std::vector<uint8_t> fromPeer;    // what the client or provider sent
  std::vector<uint8_t> fromBroker;  // what the broker answered
};

// What both relays share: a thread that accepts on their listening socket,
// one thread per relayed connection, and the copies of both directions.
// Declared last in its relay, so that its threads end before the relay's
// other members go.
class RelayConnections {
 public:
  // `serve(peer, recording)` relays one accepted connection on a thread of its own.
  using Serve = std::function<void(transport::OwnedFd peer, Recording& recording)>;

  ~RelayConnections() {
    stopping_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& pump : pumps_) pump.join();
  }

  void start(transport::OwnedFd listener, Serve serve) {
    listener_ = std::move(listener);
    serve_ = std::move(serve);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  bool stopping() const { return stopping_; }

  void keep(Recording& recording, bool fromPeer, const uint8_t* bytes, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& into = fromPeer ? recording.fromPeer : recording.fromBroker;
    into.insert(into.end(), bytes, bytes + size);
  }

  std::vector<Recording> recordings() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Recording> copies;
    for (const auto& recording : recordings_) copies.push_back(*recording);
    return copies;
  }

 private:
  void acceptLoop() {
    while (!stopping_) {
      transport::OwnedFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer.valid()) return;
      std::lock_guard<std::mutex> lock(mutex_);
      recordings_.push_back(std::make_unique<Recording>());
      Recording* recording = recordings_.back().get();
      pumps_.emplace_back([this, peer = std::move(peer), recording]() mutable { serve_(std::move(peer), *recording); });
    }
  }

  transport::OwnedFd listener_;
  Serve serve_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Recording>> recordings_;
  std::vector<std::thread> pumps_;
};

// Accepts connections on <relayDir>/broker.sock and forwards each, byte for
// byte, to the broker's socket, keeping a copy of both directions.
class RecordingRelay {
 public:
  RecordingRelay(const std::string& relayDir, const std::string& brokerSocket) : brokerSocket_(brokerSocket) {
    transport::OwnedFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = relayDir + "/broker.sock";
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 16) != 0) {
      std::perror("relay");
      std::exit(2);
    }
    connections_.start(std::move(listener),
                       [this](transport::OwnedFd peer, Recording& recording) { relay(std::move(peer), recording); });
  }

  std::vector<Recording> recordings() { return connections_.recordings(); }

 private:
  void relay(transport::OwnedFd peer, Recording& recording) {
    transport::OwnedFd broker(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    brokerSocket_.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::connect(broker.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    pollfd fds[2] = {{peer.get(), POLLIN, 0}, {broker.get(), POLLIN, 0}};
    uint8_t buffer[64 * 1024];
    for (;;) {
      if (::poll(fds, 2, 100) < 0) break;
      if (connections_.stopping() && fds[0].revents == 0 && fds[1].revents == 0) break;
      bool closed = false;
      for (int side = 0; side < 2; ++side) {
        if (fds[side].revents == 0) continue;
        const ssize_t got = ::read(fds[side].fd, buffer, sizeof buffer);
        if (got <= 0) {
          closed = true;
          break;
        }
        connections_.keep(recording, side == 0, buffer, static_cast<size_t>(got));
        const int other = fds[1 - side].fd;
        for (ssize_t sent = 0; sent < got;) {
          const ssize_t wrote = ::write(other, buffer + sent, got - sent);
          if (wrote <= 0) {
            closed = true;
            break;
          }
          sent += wrote;
        }
      }
      if (closed) break;
    }
  }

  const std::string brokerSocket_;
  RelayConnections connections_;
};

// Listens on TCP with the broker's own certificate and key, so that a
// client pinning the broker's fingerprint accepts it, and forwards the
// plaintext of each connection to the broker's TCP port over TLS of its
// own, keeping a copy of both directions.
class TlsRecordingRelay {
 public:
  TlsRecordingRelay(uint16_t brokerPort, const std::string& certificateFile, const std::string& keyFile)
      : brokerPort_(brokerPort) {
    std::string error;
    const OvResult made = transport::makeServerContext(certificateFile, keyFile, server_, error);
    client_.reset(SSL_CTX_new(TLS_client_method()));
    if (ovIsBad(made) || client_ == nullptr) {
      std::fprintf(stderr, "TLS relay: %s\n", error.c_str());
      std::exit(2);
    }
    // No tickets from us; those of the broker are read without waiting for
    // data behind them.
    SSL_CTX_set_num_tickets(server_->native_handle(), 0);
    SSL_CTX_set_min_proto_version(client_.get(), TLS1_3_VERSION);
    SSL_CTX_set_verify(client_.get(), SSL_VERIFY_NONE, nullptr);
    SSL_CTX_clear_mode(client_.get(), SSL_MODE_AUTO_RETRY);
    transport::OwnedFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 16) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("TLS relay");
      std::exit(2);
    }
    port_ = ntohs(address.sin_port);
    connections_.start(std::move(listener),
                       [this](transport::OwnedFd peer, Recording& recording) { relay(std::move(peer), recording); });
  }

  uint16_t port() const { return port_; }

  std::vector<Recording> recordings() { return connections_.recordings(); }

 private:
  using Ssl = std::unique_ptr<SSL, decltype(&SSL_free)>;

  static sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  void relay(transport::OwnedFd peer, Recording& recording) {
    transport::OwnedFd broker(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = loopback(brokerPort_);
    if (::connect(broker.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
    Ssl fromPeer(SSL_new(server_->native_handle()), SSL_free);
    Ssl toBroker(SSL_new(client_.get()), SSL_free);
    if (fromPeer == nullptr || toBroker == nullptr || SSL_set_fd(fromPeer.get(), peer.get()) != 1 ||
        SSL_set_fd(toBroker.get(), broker.get()) != 1 || SSL_accept(fromPeer.get()) != 1 ||
        SSL_connect(toBroker.get()) != 1) {
      ERR_clear_error();
      return;
    }
    SSL* sides[2] = {fromPeer.get(), toBroker.get()};
    pollfd fds[2] = {{peer.get(), POLLIN, 0}, {broker.get(), POLLIN, 0}};
    uint8_t buffer[64 * 1024];
    for (bool open = true; open;) {
      if (::poll(fds, 2, 100) < 0) break;
      if (connections_.stopping() && fds[0].revents == 0 && fds[1].revents == 0) break;
      for (int side = 0; side < 2 && open; ++side) {
        if (fds[side].revents == 0) continue;
        do {
          const int got = SSL_read(sides[side], buffer, sizeof buffer);
          if (got <= 0) {
            // Only a ticket or a key update came: wait for more.
            open = SSL_get_error(sides[side], got) == SSL_ERROR_WANT_READ;
            break;
          }
          connections_.keep(recording, side == 0, buffer, static_cast<size_t>(got));
          open = SSL_write(sides[1 - side], buffer, got) == got;
        } while (open && SSL_pending(sides[side]) > 0);
      }
    }
    ERR_clear_error();
  }

  const uint16_t brokerPort_;
  transport::TlsContextPtr server_;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> client_{nullptr, SSL_CTX_free};
  uint16_t port_ = 0;
  RelayConnections connections_;
};

// The first flight of a real TLS 1.3 client, the library's own context:
// what a broker reads first from every TCP peer.
std::vector<uint8_t> clientHello(const std::string& fingerprint) {
  transport::TlsTrust trust;
  trust.fingerprint.emplace();
  std::string error;
  if (!orvane::security::parseFingerprint(fingerprint, *trust.fingerprint)) return {};
  const transport::TlsContextPtr context = transport::makeClientContext(trust, error);
  if (context == nullptr) return {};
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context->native_handle()), SSL_free);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl.get(), in, out);  // the SSL owns both
  SSL_connect(ssl.get());           // writes its hello, then wants the answer
  ERR_clear_error();
  char* bytes = nullptr;
  const long size = BIO_get_mem_data(out, &bytes);
  return std::vector<uint8_t>(bytes, bytes + size);
}

// Answers every request of "seed/**" at once, as a native provider does.
class SeedNodes : public orvane::IProviderNode {
 public:
  void onRead(const std::string& address, const Variant*, const orvane::ResponseCallback& callback) override {
    Variant value;
    value.setString("value of " + address);
    callback(OV_OK, &value);
  }
  void onWrite(const std::string&, const Variant*, const orvane::ResponseCallback& callback) override {
    callback(OV_OK, nullptr);
  }
  void onCreate(const std::string&, const Variant* data, const orvane::ResponseCallback& callback) override {
    callback(OV_OK, data);
  }
  void onRemove(const std::string&, const orvane::ResponseCallback& callback) override {
    callback(OV_INVALID_ADDRESS, nullptr);
  }
  void onBrowse(const std::string&, const orvane::ResponseCallback& callback) override {
    Variant children;
    children.setArrayOfStrings(std::vector<std::string>{"a", "b"});
    callback(OV_OK, &children);
  }
  void onMetadata(const std::string&, const orvane::ResponseCallback& callback) override {
    callback(OV_UNSUPPORTED, nullptr);
  }
};

void writeSeed(const fs::path& directory, const uint8_t* data, size_t size) {
  if (size == 0) return;
  fs::create_directories(directory);
  const size_t hash = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), size));
  char name[32];
  std::snprintf(name, sizeof name, "seed-%016zx", hash);
  std::ofstream(directory / name, std::ios::binary).write(reinterpret_cast<const char*>(data), size);
}

// One prefix byte (the target's first choice) and the bytes.
void writeSeed(const fs::path& directory, uint8_t choice, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> seed{choice};
  seed.insert(seed.end(), bytes.begin(), bytes.end());
  writeSeed(directory, seed.data(), seed.size());
}

// A subscription's properties with one rule of each kind, as scripts build
// them; also written as a seed of the properties target.
Variant subscriptionProperties(const char* id, const fs::path& corpus) {
  namespace fb = orvane::schemas;
  flatbuffers::FlatBufferBuilder builder;
  std::vector<flatbuffers::Offset<fb::Property>> rules;
  rules.push_back(fb::CreateProperty(builder, fb::PropertyValue::SamplingInterval,
                                     fb::CreateSamplingInterval(builder, 20).Union()));
  rules.push_back(fb::CreateProperty(builder, fb::PropertyValue::Queue,
                                     fb::CreateQueue(builder, 4, fb::DiscardPolicy::DiscardNewest).Union()));
  rules.push_back(
      fb::CreateProperty(builder, fb::PropertyValue::PublishLimit, fb::CreatePublishLimit(builder, 8).Union()));
  rules.push_back(
      fb::CreateProperty(builder, fb::PropertyValue::DataChangeFilter,
                         fb::CreateDataChangeFilter(builder, 0.5f, fb::DeadBandKind::Absolute, true, true).Union()));
  rules.push_back(
      fb::CreateProperty(builder, fb::PropertyValue::Publishing, fb::CreatePublishing(builder, true).Union()));
  rules.push_back(
      fb::CreateProperty(builder, fb::PropertyValue::SampleTimeout, fb::CreateSampleTimeout(builder, 500).Union()));
  rules.push_back(fb::CreateProperty(builder, fb::PropertyValue::EngineeringRange,
                                     fb::CreateEngineeringRange(builder, -10, 10).Union()));
  builder.Finish(fb::CreateSubscriptionPropertiesDirect(builder, id, 20, 1000, &rules, 200));
  writeSeed(corpus / "subscription_properties", builder.GetBufferPointer(), builder.GetSize());
  flatbuffers::FlatBufferBuilder plain;
  plain.Finish(fb::CreateSubscriptionPropertiesDirect(plain, id));
  writeSeed(corpus / "subscription_properties", plain.GetBufferPointer(), plain.GetSize());
  Variant properties;
  properties.setFromBytes(orvane::VariantType::Flatbuffers, builder.GetBufferPointer(), builder.GetSize());
  return properties;
}

// Every node and bulk operation the tests use, against the memory provider
// ("mem/**"), the native provider ("seed/**") and addresses nobody owns.
void exercise(orvane::IOrvaneClient& client, orvane::IOrvaneProvider& provider, const fs::path& corpus) {
  Variant value;
  value.setDouble(21.5);
  client.createSync("mem/setpoint", value, "");
  value.setInt32(-7);
  client.writeSync("mem/setpoint", value, "");
  client.readSync("mem/setpoint", value, "");
  value.setString("text");
  client.createSync("mem/text", value, "");
  value.setArrayOfStrings(std::vector<std::string>{"x", "", "zz"});
  client.createSync("mem/list", value, "");
  const double samples[] = {1.5, -2.25, 1e300};
  value.setFromBytes(orvane::VariantType::ArDouble, samples, sizeof samples);
  client.writeSync("mem/list", value, "");
  client.browseSync("mem", value, "");
  client.browseSync("", value, "");
  for (const char* address : {"mem/setpoint", "seed/x", ""}) {
    if (ovIsGood(client.readMetadataSync(address, value, ""))) {
      writeSeed(corpus / "node_metadata", static_cast<const uint8_t*>(value.data()), value.byteSize());
    }
  }
  client.readSync("seed/a", value, "");
  value.setTimestamp(133000000000000000ull);
  client.writeSync("seed/a", value, "");
  client.createSync("seed/b", value, "");
  client.removeSync("seed/b", "");
  client.browseSync("seed", value, "");
  client.readSync("nobody/owns/this", value, "");
  client.removeSync("mem/text", "");
  client.pingSync();

  std::vector<orvane::BulkRequest> requests(3);
  requests[0].address = "mem/setpoint";
  requests[1].address = "seed/c";
  requests[2].address = "nobody/c";
  for (auto& request : requests) request.value.setUInt64(42);
  std::vector<orvane::BulkResult> results;
  client.bulkCreateSync(requests, results, "");
  client.bulkWriteSync(requests, results, "");
  client.bulkReadSync(requests, results, "");
  client.bulkBrowseSync(requests, results, "");
  client.bulkReadMetadataSync(requests, results, "");
  client.bulkRemoveSync(requests, results, "");

  Variant type;
  const uint8_t schemaBytes[] = {8, 0, 0, 0, 'B', 'F', 'B', 'S'};
  type.setFromBytes(orvane::VariantType::Flatbuffers, schemaBytes, sizeof schemaBytes);
  provider.registerTypeVariant("types/seed", type);
  client.readSync("types/seed", value, "");
  provider.unregisterType("types/seed");
  // A subscription that sees a change, an event and its node going away.
  std::atomic<int> notifications{0};
  client.createSubscriptionSync(
      subscriptionProperties("seed-subscription", corpus),
      [&](OvResult, const std::vector<orvane::NotifyItem>& items) { notifications += items.size(); }, "");
  client.subscribeMultiSync("seed-subscription", {"mem/setpoint", "seed/a"});
  value.setDouble(99);
  client.writeSync("mem/setpoint", value, "");
  Variant data, info;
  data.setInt32(1);
  info.setString("event");
  provider.publishEvent(data, info);
  for (int i = 0; i < 100 && notifications < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  client.modifySubscriptionSync("seed-subscription", {"mem/setpoint"});
  client.unsubscribeSync("seed-subscription", "mem/setpoint");
  client.unsubscribeAllSync("seed-subscription");
}

struct RecordedFrame {
  orvane::protocol::FrameHeader header;
  std::vector<uint8_t> bytes;  // header and body, as they travelled
};

std::vector<RecordedFrame> framesOf(const std::vector<uint8_t>& stream) {
  std::vector<RecordedFrame> frames;
  for (size_t at = 0; at + orvane::protocol::kHeaderSize <= stream.size();) {
    RecordedFrame frame;
    frame.header = orvane::protocol::decodeHeader(stream.data() + at);
    const size_t end = at + orvane::protocol::kHeaderSize + frame.header.bodySize;
    if (end > stream.size()) break;
    frame.bytes.assign(stream.begin() + at, stream.begin() + end);
    frames.push_back(std::move(frame));
    at = end;
  }
  return frames;
}

// The client_answers target's first byte names the call it makes.
int clientCallOf(orvane::protocol::Operation op) {
  using orvane::protocol::Operation;
  switch (op) {
    case Operation::Read:
      return 0;
    case Operation::Write:
      return 1;
    case Operation::Browse:
      return 2;
    case Operation::Metadata:
      return 3;
    case Operation::Create:
      return 4;
    case Operation::BulkRead:
      return 5;
    case Operation::BulkWrite:
      return 6;
    case Operation::Ping:
      return 7;
    default:
      return -1;
  }
}

// Seeds of the client and provider targets: each answer the broker gave a
// client, after the call that asked for it; the requests it forwarded to a
// provider, one by one and all together.
void writePeerSeeds(const Recording& recording, bool provider, const fs::path& corpus) {
  std::vector<uint8_t> allRequests;
  std::unordered_map<uint64_t, orvane::protocol::Operation> asked;
  for (const RecordedFrame& frame : framesOf(recording.fromPeer))
    asked[frame.header.requestId] = frame.header.operation;
  for (const RecordedFrame& frame : framesOf(recording.fromBroker)) {
    if (provider) {
      if (!orvane::protocol::isNodeOperation(frame.header.operation)) continue;
      writeSeed(corpus / "provider_requests", frame.bytes.data(), frame.bytes.size());
      allRequests.insert(allRequests.end(), frame.bytes.begin(), frame.bytes.end());
      continue;
    }
    const auto request = asked.find(frame.header.requestId);
    if (request == asked.end()) continue;
    const int call = clientCallOf(request->second);
    if (call < 0) continue;
    std::vector<uint8_t> seed{static_cast<uint8_t>(call), 0};
    seed.insert(seed.end(), frame.bytes.begin(), frame.bytes.end());
    writeSeed(corpus / "client_answers", seed.data(), seed.size());
  }
  writeSeed(corpus / "provider_requests", allRequests.data(), allRequests.size());
}

// Seeds of the JSON and query targets: the untyped JSON form of a value of
// every kind, and the sample drive schema, value and JSON text.
void writeJsonSeeds(const fs::path& corpus) {
  const auto readFile = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const auto asText = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
  std::vector<Variant> values(10);
  values[0].setBool8(true);
  values[1].setInt32(-12);
  values[2].setUInt64(18446744073709551615ull);
  values[3].setFloat(1.5f);
  values[4].setDouble(-0.1);
  values[5].setString("t\u00e9xt \"quoted\"");
  values[6].setArrayOfStrings(std::vector<std::string>{"a", ""});
  values[7].setTimestamp(133000000000000000ull);
  const int16_t shorts[] = {-1, 2, 32767};
  values[8].setFromBytes(orvane::VariantType::ArInt16, shorts, sizeof shorts);
  const uint8_t raw[] = {0, 255, 7};
  values[9].setFromBytes(orvane::VariantType::Raw, raw, sizeof raw);
  for (const Variant& value : values) {
    std::string json;
    if (ovIsGood(orvane::json::generateUntypedJson(value, json, 0))) {
      writeSeed(corpus / "json_untyped", reinterpret_cast<const uint8_t*>(json.data()), json.size());
    }
  }
  const fs::path samples = ORVANE_FUZZ_SAMPLE_DIR;
  const std::vector<uint8_t> schema = readFile(samples / "drive.bfbs");
  const std::vector<uint8_t> value = readFile(samples / "drive.bin");
  const std::vector<uint8_t> text = readFile(fs::path(ORVANE_FUZZ_EXAMPLES_DIR) / "drive.json");
  writeSeed(corpus / "json_typed", 0, text);
  writeSeed(corpus / "json_typed", 1, value);
  writeSeed(corpus / "json_typed", 2, schema);
  for (const char* query : {"", "name", "limits.max", "axes[1].position", "axes[0]", "tags[0]", "samples", "alarm"}) {
    std::vector<uint8_t> withValue(query, query + std::strlen(query) + 1);
    withValue.insert(withValue.end(), value.begin(), value.end());
    writeSeed(corpus / "flatbuffers_query", 0, withValue);
  }
  std::vector<uint8_t> withSchema = asText("axes[0].name");
  withSchema.push_back(0);
  withSchema.insert(withSchema.end(), schema.begin(), schema.end());
  writeSeed(corpus / "flatbuffers_query", 1, withSchema);
}

// Seeds of tcp_login: the plaintext of every TCP connection of a client and
// a provider that log in and do what the tests do, and of logins refused
// (a wrong password, an unknown user); the first flight of a TLS client.
void recordTcpLogins(const fs::path& corpus) {
  char brokerPattern[] = "/tmp/orvane-seed-tcp-XXXXXX";
  const std::string brokerDir = mkdtemp(brokerPattern);
  // What exercise() writes for the other targets is in the IPC run already.
  const fs::path scratch = fs::path(brokerDir) / "scratch";
  if (!orvane::fuzz::writeFuzzUsersFile(brokerDir + "/users")) {
    std::fprintf(stderr, "cannot write the users file\n");
    std::exit(1);
  }
  orvane::broker::BrokerOptions options;
  options.ipcPath = brokerDir;
  options.tcpListen = "127.0.0.1:0";
  orvane::broker::Broker broker(options);
  std::string error;
  if (ovIsBad(broker.start(error))) {
    std::fprintf(stderr, "TCP broker: %s\n", error.c_str());
    std::exit(1);
  }
  const std::string& address = broker.tcpAddress();
  const auto brokerPort = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
  orvane::OrvaneSystem brokerSide(brokerDir);
  brokerSide.start(false);
  orvane::MemoryProvider memory(brokerSide, "mem/**");
  memory.start();
  std::vector<Recording> recordings;
  {
    TlsRecordingRelay relay(brokerPort, options.ipcPath + "/broker.crt", options.ipcPath + "/broker.key");
    const auto remote = [&](const std::string& login) {
      return "tcp://" + login + "@127.0.0.1:" + std::to_string(relay.port()) +
             "?fingerprint=" + broker.certificateFingerprint();
    };
    const std::string good = remote(std::string(orvane::fuzz::kFuzzUser) + ":" + orvane::fuzz::kFuzzPassword);
    orvane::OrvaneSystem system(brokerDir);
    system.start(false);
    SeedNodes nodes;
    std::unique_ptr<orvane::IOrvaneProvider> provider(system.factory5()->createProvider(good));
    std::unique_ptr<orvane::IOrvaneClient> client(system.factory()->createClient(good));
    provider->start();
    provider->registerNode("seed/**", &nodes);
    exercise(*client, *provider, scratch);
    provider->unregisterNode("seed/**");
    client.reset();
    provider->stop();
    provider.reset();
    for (const std::string& refused : {std::string(orvane::fuzz::kFuzzUser) + ":wrong", std::string("nobody:x")}) {
      std::unique_ptr<orvane::IOrvaneClient> stranger(system.factory()->createClient(remote(refused)));
      stranger->pingSync();
    }
    system.stop(true);
    recordings = relay.recordings();
  }
  for (const Recording& recording : recordings) writeSeed(corpus / "tcp_login", 0, recording.fromPeer);
  const std::vector<uint8_t> hello = clientHello(broker.certificateFingerprint());
  writeSeed(corpus / "tcp_login", 1, hello);
  writeSeed(corpus / "tcp_login", 2, hello);  // a handshake record after the handshake
  brokerSide.stop(true);
  broker.stop();
  fs::remove_all(brokerDir);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <fuzz/corpus directory>\n", argv[0]);
    return 2;
  }
  const fs::path corpus = argv[1];
  // A relay's peer that has gone must not end the recorder.
  ::signal(SIGPIPE, SIG_IGN);
  char brokerPattern[] = "/tmp/orvane-seed-broker-XXXXXX";
  char relayPattern[] = "/tmp/orvane-seed-relay-XXXXXX";
  const std::string brokerDir = mkdtemp(brokerPattern);
  const std::string relayDir = mkdtemp(relayPattern);
  {
    orvane::broker::BrokerOptions options;
    options.ipcPath = brokerDir;
    orvane::broker::Broker broker(options);
    std::string error;
    if (ovIsBad(broker.start(error))) {
      std::fprintf(stderr, "broker: %s\n", error.c_str());
      return 1;
    }
    orvane::OrvaneSystem brokerSide(brokerDir);
    brokerSide.start(false);
    orvane::MemoryProvider memory(brokerSide, "mem/**");
    memory.start();

    std::vector<Recording> recordings;
    {
      RecordingRelay relay(relayDir, broker.socketPath());
      orvane::OrvaneSystem system(relayDir);
      system.start(false);
      SeedNodes nodes;
      std::unique_ptr<orvane::IOrvaneProvider> provider(system.factory5()->createProvider("ipc://"));
      std::unique_ptr<orvane::IOrvaneClient> client(system.factory()->createClient("ipc://"));
      provider->start();
      provider->registerNode("seed/**", &nodes);
      exercise(*client, *provider, corpus);
      provider->unregisterNode("seed/**");
      client.reset();
      provider->stop();
      provider.reset();
      system.stop(true);
      recordings = relay.recordings();
    }
    for (const Recording& recording : recordings) {
      // The peer's role is the first field of its hello.
      const size_t helloEnd = orvane::protocol::kHeaderSize + 16;
      if (recording.fromPeer.size() < helloEnd) continue;
      const uint8_t role = recording.fromPeer[orvane::protocol::kHeaderSize];
      const std::vector<uint8_t> afterHello(recording.fromPeer.begin() + helloEnd, recording.fromPeer.end());
      writeSeed(corpus / "broker_session", role == 2 ? 1 : 0, afterHello);
      writeSeed(corpus / "broker_session", role == 2 ? 3 : 2, recording.fromPeer);  // with its own hello
      writeSeed(corpus / "frame_stream", 0, recording.fromPeer);
      writeSeed(corpus / "frame_stream", 1, recording.fromBroker);
      writePeerSeeds(recording, role == 2, corpus);
    }
    brokerSide.stop(true);
    broker.stop();
  }
  recordTcpLogins(corpus);
  writeJsonSeeds(corpus);
  fs::remove_all(brokerDir);
  fs::remove_all(relayDir);
  return 0;
}

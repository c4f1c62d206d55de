// One suite of stream behaviours run over every transport, so that a
// transport cannot drift from the others: a Unix socket (SocketStream and
// UnixPeerStream), the in-process channel (InProcessStream and
// InProcessPeerStream) and TLS over TCP (TlsStream and TlsPeerStream). The
// peer end is the blocking transport::Stream that clients and providers
// use, the broker end the PeerStream that the broker's loop serves.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "security/certificate.h"
#include "test_support.h"
#include "transport/in_process_stream.h"
#include "transport/io_thread.h"
#include "transport/peer_stream.h"
#include "transport/socket_stream.h"
#include "transport/tcp_connect.h"
#include "transport/tls_context.h"
#include "transport/tls_stream.h"

namespace orvane::test {
namespace {

using std::chrono::milliseconds;

// Bounds a read that is expected to find nothing, so that the timeout it waits for costs the test
// only 50 ms. Each call computes a fresh deadline counted from that moment.
transport::Deadline soon() { return transport::deadlineIn(milliseconds(50)); }
// Bounds operations that should succeed or end by themselves; five seconds pass only when
// something hangs, which then fails the test instead of blocking it.
transport::Deadline later() { return transport::deadlineIn(milliseconds(5000)); }

// The two ends of one connection; the broker end lives on `loop`.
struct Ends {
  // Driven straight from the test's own thread, since its calls block up to a deadline.
  std::unique_ptr<transport::Stream> peer;
  std::unique_ptr<transport::PeerStream> broker;
};

struct UnixTransport {
  static constexpr bool kOffersDirectCalls = false;
  static Ends connect(transport::IoThread& loop, TempDir&) {
    int fds[2];
    // The pair is born connected, so no socket path, listener or accept step is needed and the
    // directory goes unused.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    asio::local::stream_protocol::socket socket(loop.context());
    // From here the asio socket owns fds[1] and closes it, so the raw descriptor must not be used
    // or closed again.
    socket.assign(asio::local::stream_protocol(), fds[1]);
    Ends ends;
    ends.peer = std::make_unique<transport::SocketStream>(fds[0]);
    ends.broker = std::make_unique<transport::UnixPeerStream>(std::move(socket));
    return ends;
  }
};

struct InProcessTransport {
  static constexpr bool kOffersDirectCalls = true;
  static Ends connect(transport::IoThread& loop, TempDir&) {
    transport::InProcessPair pair = transport::makeInProcessPair(loop.context().get_executor());
    return {std::move(pair.peer), std::move(pair.broker)};
  }
};

struct TlsTransport {
  static constexpr bool kOffersDirectCalls = false;
  static Ends connect(transport::IoThread& loop, TempDir& dir) {
    security::KeyAndCertificate pair;
    std::string error;
    EXPECT_EQ(security::generateCertificate({}, pair, error), OV_OK) << error;
    const std::string certificate = dir.path() + "/broker.crt";
    const std::string key = dir.path() + "/broker.key";
    EXPECT_EQ(security::writeCertificateFiles(pair, certificate, key, error), OV_OK) << error;
    transport::TlsContextPtr server;
    EXPECT_EQ(transport::makeServerContext(certificate, key, server, error), OV_OK) << error;
    transport::TlsTrust trust;
    // The client recognises the broker by the fingerprint of the certificate just generated, so no
    // certificate authority has to be set up.
    trust.fingerprint = security::fingerprintOf(pair.certificate.get());
    transport::TlsContextPtr client = transport::makeClientContext(trust, error);
    EXPECT_NE(client, nullptr) << error;

    // Port 0 lets the kernel pick a free port, so parallel runs do not collide; local_endpoint()
    // below tells which one it was.
    asio::ip::tcp::acceptor acceptor(loop.context(), asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    transport::SocketStream connected;
    // Connecting before accept() on the same thread does not deadlock: the kernel completes the
    // connection into the listening socket's backlog, where accept() then finds it.
    EXPECT_EQ(transport::connectTcp("127.0.0.1", acceptor.local_endpoint().port(), later(), connected), OV_OK);
    asio::ip::tcp::socket accepted(loop.context());
    acceptor.accept(accepted);
    Ends ends;
    ends.broker = std::make_unique<transport::TlsPeerStream>(std::move(accepted), server);
    // The broker's handshake runs on its loop while the peer's runs here.
    std::promise<std::error_code> opened;
    // Neither side can finish a handshake alone, so this one must be under way on the loop before
    // the blocking connect below. The handlers borrow the locals `ends` and `opened`, which stay
    // valid because the future is waited for before the function returns.
    asio::post(loop.context(), [&] { ends.broker->asyncOpen([&](const std::error_code& e) { opened.set_value(e); }); });
    std::unique_ptr<transport::TlsStream> peer;
    EXPECT_EQ(transport::TlsStream::connect(std::move(connected), client, "127.0.0.1", false, later(), peer), OV_OK);
    EXPECT_FALSE(opened.get_future().get());
    ends.peer = std::move(peer);
    return ends;
  }
};

template <typename Transport>
class TransportTest : public ::testing::Test {
 protected:
  // The loop has to run before connect(), because the TLS handshake waits for a handler on it. A
  // failed ASSERT here skips the test body, but TearDown still runs.
  void SetUp() override {
    loop_.start();
    ends_ = Transport::connect(loop_, dir_);
    ASSERT_NE(ends_.peer, nullptr);
    ASSERT_NE(ends_.broker, nullptr);
  }
  // The broker end is destroyed on the loop, where its handlers run, and before stop(): onLoop()
  // waits for posted work and needs a running loop.
  void TearDown() override {
    onLoop([&] { ends_.broker.reset(); });
    loop_.stop();
  }

  // Runs `work` on the broker's loop and waits for it.
  template <typename Work>
  void onLoop(Work work) {
    // The posted lambda borrows `work` and `done` from this frame, which is sound only because the
    // wait below outlasts it.
    std::promise<void> done;
    asio::post(loop_.context(), [&] {
      work();
      done.set_value();
    });
    done.get_future().wait();
  }

  // Reads on the broker end until `size` bytes came or the stream ended;
  // the future gets them, followed by "|end" when it ended first.
  std::future<std::string> brokerReadAll(size_t size) {
    // State shared by the chain of reads. It lives on the heap because the function returns while
    // the reads still go on.
    struct Read {
      std::string got;
      std::vector<char> buffer = std::vector<char>(64 * 1024);
      size_t size;
      std::promise<std::string> result;
    };
    auto read = std::make_shared<Read>();
    read->size = size;
    std::future<std::string> future = read->result.get_future();
    transport::PeerStream* broker = ends_.broker.get();
    auto step = std::make_shared<std::function<void()>>();
    *step = [read, broker, step]() {
      // One read brings at most 64 KiB and may bring less, so a 4 MiB frame takes at least 64
      // rounds, each started from the handler of the one before.
      broker->asyncReadSome(asio::buffer(read->buffer), [read, step](const std::error_code& error, size_t count) {
        // Appended before the error is looked at, so bytes that come together with an error are
        // kept.
        read->got.append(read->buffer.data(), count);
        if (!error && read->got.size() < read->size) return (*step)();
        *step = nullptr;  // breaks the cycle of step and its handler
        // Any error yields "|end", not just an orderly close. The text is not cut to `size`, so
        // surplus bytes would show up in a comparison.
        read->result.set_value(error ? read->got + "|end" : read->got);
      });
    };
    asio::post(loop_.context(), [step] { (*step)(); });
    return future;
  }

  // Writes from the broker end; the future gets the outcome.
  std::future<std::error_code> brokerWrite(std::string text) {
    // An asynchronous write does not copy its buffer, so the completion handler holds the bytes
    // alive until the write is over.
    auto bytes = std::make_shared<std::string>(std::move(text));
    auto done = std::make_shared<std::promise<std::error_code>>();
    std::future<std::error_code> future = done->get_future();
    // Waits only until the write has been started, not until it completes. Two calls in a row
    // therefore start in call order, and a large write can be pending while the test reads the
    // other end.
    onLoop([&] {
      ends_.broker->asyncWrite({asio::buffer(*bytes)},
                               [bytes, done](const std::error_code& error, size_t) { done->set_value(error); });
    });
    return future;
  }

  OvResult peerWrite(std::string text) {
    iovec piece{text.data(), text.size()};
    return ends_.peer->writeAll(&piece, 1, later());
  }

  // Exactly `size` bytes from the peer end, or "error".
  std::string peerRead(size_t size) {
    // The size is passed as both minimum and maximum, so success means the string is completely
    // filled.
    std::string text(size, '\0');
    size_t got = 0;
    if (ends_.peer->readSome(text.data(), size, size, later(), got) != OV_OK) return "error";
    return text;
  }

  // Members are destroyed in reverse order, so the streams go before the loop they may refer to,
  // and the directory goes last.
  TempDir dir_;
  transport::IoThread loop_;
  Ends ends_;
};

using Transports = ::testing::Types<UnixTransport, InProcessTransport, TlsTransport>;

class TransportNames {
 public:
  // GoogleTest puts this name into the test's full name, as in TransportTest/Unix. A type without
  // a branch of its own falls through to "Tls", so a new transport needs one here.
  template <typename T>
  static std::string GetName(int) {
    if (std::is_same_v<T, UnixTransport>) return "Unix";
    if (std::is_same_v<T, InProcessTransport>) return "InProcess";
    return "Tls";
  }
};

TYPED_TEST_SUITE(TransportTest, Transports, TransportNames);

TYPED_TEST(TransportTest, FramesTravelBothWaysInOrder) {
  // Thirteen bytes are "frame one" (9) and "/two" (4): the two pieces of one writeAll and a
  // separate write must join without gap or reordering.
  std::future<std::string> atBroker = this->brokerReadAll(13);
  std::string a = "frame ";
  std::string b = "one";
  iovec pieces[2] = {{a.data(), a.size()}, {b.data(), b.size()}};
  ASSERT_EQ(this->ends_.peer->writeAll(pieces, 2, later()), OV_OK);
  ASSERT_EQ(this->peerWrite("/two"), OV_OK);
  EXPECT_EQ(atBroker.get(), "frame one/two");

  // The second write starts without waiting for the first one's outcome, so this also checks that
  // overlapping writes keep their order.
  std::future<std::error_code> first = this->brokerWrite("answer ");
  std::future<std::error_code> second = this->brokerWrite("two");
  EXPECT_EQ(this->peerRead(10), "answer two");
  EXPECT_FALSE(first.get());
  EXPECT_FALSE(second.get());
}

TYPED_TEST(TransportTest, ReadAvailableTakesWhatWaitsWithoutWaiting) {
  char got[64];
  size_t count = 0;
  EXPECT_EQ(this->ends_.peer->readAvailable(got, sizeof got, count), OV_WOULD_BLOCK);
  EXPECT_FALSE(this->brokerWrite("ready").get());
  // Every transport must offer a descriptor that poll() can wait on, the in-process one included.
  const int fd = this->ends_.peer->fd();
  ASSERT_GE(fd, 0);
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 5000), 1);
  std::string text;
  // A readable descriptor does not promise payload: under TLS it may announce a record without
  // any, and the text may come in parts. A hard error also ends the wait, so the failure shows at
  // the comparison below.
  ASSERT_TRUE(waitUntil([&] {
    const OvResult result = this->ends_.peer->readAvailable(got, sizeof got, count);
    if (result == OV_OK) text.append(got, count);
    return text.size() >= 5 || (result != OV_OK && result != OV_WOULD_BLOCK);
  }));
  EXPECT_EQ(text, "ready");
  EXPECT_EQ(this->ends_.peer->readAvailable(got, sizeof got, count), OV_WOULD_BLOCK);
  // Nothing to read within the deadline is a timeout, not an end.
  EXPECT_EQ(this->ends_.peer->readSome(got, 1, sizeof got, soon(), count), OV_TIMEOUT);
}

TYPED_TEST(TransportTest, LargeFramesArriveWholeEitherWay) {
  std::string large(4 * 1024 * 1024, '\0');
  // The period of 23 does not divide a power of two, so a lost or repeated block shifts the
  // letters: 65536 % 23 is 9.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 23);
  // Larger than any buffer of the way: the reader must keep up with the writer.
  std::future<std::string> atBroker = this->brokerReadAll(large.size());
  ASSERT_EQ(this->peerWrite(large), OV_OK);
  const std::string got = atBroker.get();
  EXPECT_EQ(got.size(), large.size());
  EXPECT_TRUE(got == large);

  // The outcome is collected only after the peer has read everything; waiting for it first could
  // hang, as the write needs the reader to make room.
  std::future<std::error_code> written = this->brokerWrite(large);
  const std::string back = this->peerRead(large.size());
  EXPECT_EQ(back.size(), large.size());
  EXPECT_TRUE(back == large);
  EXPECT_FALSE(written.get());
}

TYPED_TEST(TransportTest, APeerThatClosesEndsTheStreamForTheBrokerAfterWhatItSent) {
  // Asks for far more than the ten bytes sent, so only the end of the stream can complete the
  // future.
  std::future<std::string> atBroker = this->brokerReadAll(1000);
  ASSERT_EQ(this->peerWrite("last words"), OV_OK);
  this->ends_.peer->close();
  EXPECT_FALSE(this->ends_.peer->isOpen());
  EXPECT_EQ(atBroker.get(), "last words|end");
}

TYPED_TEST(TransportTest, ABrokerThatClosesEndsTheStreamForThePeerAfterWhatItSent) {
  EXPECT_FALSE(this->brokerWrite("left").get());
  EXPECT_EQ(this->peerRead(4), "left");
  this->onLoop([&] { this->ends_.broker->close(); });
  // The close reaches the peer at its own pace, hence the polling. The read after it must report
  // an error rather than OV_TIMEOUT.
  EXPECT_TRUE(waitUntil([&] { return this->ends_.peer->peerClosed(); }));
  char got[8];
  size_t count = 0;
  EXPECT_EQ(this->ends_.peer->readSome(got, 1, sizeof got, later(), count), OV_COMMUNICATION_ERROR);
}

TYPED_TEST(TransportTest, AShutdownWakesAReaderBlockedOnThePeerEnd) {
  std::promise<OvResult> outcome;
  std::thread reader([&] {
    char got[8];
    size_t count = 0;
    outcome.set_value(this->ends_.peer->readSome(got, 1, sizeof got, later(), count));
  });
  // Gives the thread time to enter readSome() and block there.
  std::this_thread::sleep_for(milliseconds(20));
  this->ends_.peer->shutdown();
  std::future<OvResult> result = outcome.get_future();
  // Two seconds is well below the reader's five-second deadline, so a result in time comes from
  // the shutdown and not from a timeout.
  EXPECT_EQ(result.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  reader.join();
  EXPECT_EQ(result.get(), OV_COMMUNICATION_ERROR);
}

TYPED_TEST(TransportTest, OnlyTheInProcessStreamOffersDirectCalls) {
  EXPECT_EQ(this->ends_.peer->directCalls() != nullptr, TypeParam::kOffersDirectCalls);
  // The extra parentheses keep the macro from taking the comma between the template arguments as
  // its own separator.
  EXPECT_EQ(this->ends_.broker->remote(), (std::is_same_v<TypeParam, TlsTransport>));
}

}  // namespace
}  // namespace orvane::test

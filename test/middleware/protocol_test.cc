// Frame assembly and body decoding: every way a peer can send too little,
// too much or nonsense.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "protocol/body_reader.h"
#include "protocol/body_writer.h"
#include "protocol/frame_assembler.h"
#include "protocol/node_call.h"

namespace orvane::protocol {
namespace {

// UINT32_MAX in `announced` stands for "use the real body size", so that very value cannot be
// announced; the largest-size case below uses UINT32_MAX - 1 instead. Any other value lets the
// header promise a size that the body does not have.
std::vector<uint8_t> frameBytes(Operation op, uint64_t id, const std::vector<uint8_t>& body,
                                uint16_t version = kProtocolVersion, uint32_t announced = UINT32_MAX) {
  FrameHeader header;
  header.operation = op;
  header.requestId = id;
  header.version = version;
  header.bodySize = announced == UINT32_MAX ? static_cast<uint32_t>(body.size()) : announced;
  std::vector<uint8_t> bytes(kHeaderSize);
  encodeHeader(header, bytes.data());
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// Copies in as many rounds as the assembler's room requires, asking for the room afresh each time
// because commit() may change it. When there is no room the rest is dropped without a word, so
// callers must run next() between feeds that could fill the buffer.
void feed(FrameAssembler& assembler, const uint8_t* data, size_t size) {
  while (size > 0) {
    const size_t n = std::min(size, assembler.writableSize());
    std::memcpy(assembler.writable(), data, n);
    assembler.commit(n);
    data += n;
    size -= n;
    if (n == 0) break;
  }
}

TEST(FrameHeader, RoundTripsEveryField) {
  FrameHeader header;
  header.bodySize = 0x01020304;
  header.version = 7;
  header.operation = Operation::BulkWrite;
  header.flags = 0xA0B0C0D0;
  header.result = OV_TIMEOUT;
  header.requestId = 0x1122334455667788ull;
  uint8_t bytes[kHeaderSize];
  encodeHeader(header, bytes);
  // The round trip alone would also pass if encoder and decoder shared the same wrong byte order.
  // This pins the order down: the lowest byte of 0x01020304 comes first.
  EXPECT_EQ(bytes[0], 0x04);  // little-endian on the wire
  const FrameHeader back = decodeHeader(bytes);
  EXPECT_EQ(back.bodySize, header.bodySize);
  EXPECT_EQ(back.version, header.version);
  EXPECT_EQ(back.operation, header.operation);
  EXPECT_EQ(back.flags, header.flags);
  EXPECT_EQ(back.result, header.result);
  EXPECT_EQ(back.requestId, header.requestId);
}

TEST(FrameAssembler, YieldsFramesWhateverTheChunking) {
  std::vector<uint8_t> stream = frameBytes(Operation::Read, 1, {1, 2, 3});
  // A frame without a body must be complete as soon as its header is, with no further byte to
  // trigger it.
  const std::vector<uint8_t> second = frameBytes(Operation::Ping, 2, {});
  stream.insert(stream.end(), second.begin(), second.end());
  for (size_t chunk : {size_t{1}, size_t{5}, size_t{24}, stream.size()}) {
    FrameAssembler assembler(64);
    InFrame frame;
    std::vector<uint64_t> ids;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      // One feed can complete several frames, so next() is called until it has no more to give.
      // With the chunk of stream.size() both ids come out of a single feed; with a chunk of 1 most
      // feeds yield nothing.
      feed(assembler, stream.data() + at, std::min(chunk, stream.size() - at));
      while (assembler.next(frame) == FrameAssembler::Next::Frame) ids.push_back(frame.header.requestId);
    }
    EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2})) << "chunk " << chunk;
  }
}

TEST(FrameAssembler, LargeBodiesBypassTheReadBuffer) {
  // The second size makes the body's room grow several times on the way.
  for (size_t size : {size_t{10000}, 2 * kFirstLargeChunk + kFirstLargeChunk / 2 + 3}) {
    std::vector<uint8_t> body(size);
    // i * 7 alone repeats every 256 bytes, so a block copied to the wrong place could go unseen.
    // The second term shifts the pattern: byte 0 is 0, while byte 256 is 1792 + 1, which is 1
    // after the cast.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7 + i / 251);
    const std::vector<uint8_t> stream = frameBytes(Operation::Write, 9, body);
    FrameAssembler assembler(128);
    InFrame frame;
    size_t at = 0;
    // Rounded up, so seven chunks cover the body: 10000 gives 1429. The first feed is only 100
    // bytes, which fits the 128-byte buffer; a full chunk could fill it before next() has seen the
    // header, and feed() would drop the rest.
    const size_t chunk = size / 7 + 1;
    FrameAssembler::Next next = FrameAssembler::Next::NeedMore;
    while (at < stream.size() && next != FrameAssembler::Next::Frame) {
      const size_t n = std::min<size_t>(at == 0 ? 100 : chunk, stream.size() - at);
      feed(assembler, stream.data() + at, n);
      at += n;
      next = assembler.next(frame);
      ASSERT_NE(next, FrameAssembler::Next::Malformed);
    }
    ASSERT_EQ(next, FrameAssembler::Next::Frame) << size;
    EXPECT_EQ(frame.body, body) << size;
    // Nothing of the frame may stay behind once it is handed out, or the next frame would start in
    // the wrong place.
    EXPECT_FALSE(assembler.partial());
  }
}

TEST(FrameAssembler, AnnouncedBodiesAreNotAllocatedAhead) {
  FrameAssembler assembler(128);
  // A header and no body at all: the peer has promised the maximum but paid for none of it.
  const std::vector<uint8_t> header = frameBytes(Operation::Write, 1, {}, kProtocolVersion, kMaxBodySize);
  feed(assembler, header.data(), header.size());
  InFrame frame;
  EXPECT_EQ(assembler.next(frame), FrameAssembler::Next::NeedMore);
  EXPECT_TRUE(assembler.partial());
  // Room to read into (memory touched) for the first chunk only, not for
  // the 64 MiB announced.
  EXPECT_LE(assembler.writableSize(), kFirstLargeChunk);
  // Filling the first chunk shows that room grows with the bytes that really arrived, and by no
  // more than doubling at this step.
  const std::vector<uint8_t> some(kFirstLargeChunk, 1);
  feed(assembler, some.data(), some.size());
  EXPECT_LE(assembler.writableSize(), kFirstLargeChunk * 2);
}

TEST(FrameAssembler, RefusesBadHeadersBeforeReadingTheirBody) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Each entry is a header with no body bytes behind it, so the verdict must rest on the header
  // alone. The first size is one past the limit; UINT32_MAX - 1 is so large that adding the header
  // size to it in 32 bits would wrap to a small number and could slip under a limit.
  const Case cases[] = {
      {"oversized", frameBytes(Operation::Read, 1, {}, kProtocolVersion, kMaxBodySize + 1)},
      {"largest size", frameBytes(Operation::Read, 1, {}, kProtocolVersion, UINT32_MAX - 1)},
      {"no operation", frameBytes(Operation::Invalid, 1, {})},
      {"other version", frameBytes(Operation::Read, 1, {}, kProtocolVersion + 1)},
  };
  for (const Case& c : cases) {
    // A new assembler for each case, so that one refusal cannot cause the next.
    FrameAssembler assembler(64);
    feed(assembler, c.bytes.data(), c.bytes.size());
    InFrame frame;
    EXPECT_EQ(assembler.next(frame), FrameAssembler::Next::Malformed) << c.name;
  }
  // Hello of another version passes, so that the session can answer it.
  const std::vector<uint8_t> hello = frameBytes(Operation::Hello, 1, {}, kProtocolVersion + 1);
  FrameAssembler assembler(64);
  feed(assembler, hello.data(), hello.size());
  InFrame frame;
  EXPECT_EQ(assembler.next(frame), FrameAssembler::Next::Frame);
}

std::vector<uint8_t> encodedValue(const Variant& value) {
  std::vector<uint8_t> body;
  BodyWriter(body).putValue(value);
  return body;
}

TEST(BodyReader, RoundTripsValuesOfEveryKind) {
  // The kinds differ in how they are stored: a number, a text, a list with an empty string in the
  // middle, a plain array, and a type with no bytes at all.
  std::vector<Variant> values(5);
  values[0].setInt32(-5);
  values[1].setString("text");
  values[2].setArrayOfStrings(std::vector<std::string>{"a", "", "bc"});
  // 24 bytes are three doubles, and index 2 is the last of them, so a copy that stops early loses
  // the 2.5.
  values[3].setBuffer(VariantType::ArDouble, 24);
  static_cast<double*>(values[3].data())[2] = 2.5;
  values[4].setBuffer(VariantType::Empty, 0);
  for (const Variant& value : values) {
    const std::vector<uint8_t> body = encodedValue(value);
    BodyReader reader(body.data(), body.size());
    Variant back;
    ASSERT_EQ(reader.getValue(back), OV_OK) << value.typeName();
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(back.type(), value.type());
    // Has to be an ASSERT: memcmp below reads this many bytes from both values, and unequal sizes
    // would take it past the end of one.
    ASSERT_EQ(back.byteSize(), value.byteSize()) << value.typeName();
    EXPECT_EQ(std::memcmp(back.data(), value.data(), back.byteSize()), 0) << value.typeName();
    if (value.type() == VariantType::ArString) {
      // The empty string between "a" and "bc" must still count as an element.
      EXPECT_EQ(back.stringCount(), 3u);
    }
  }
}

TEST(BodyReader, RefusesValuesThatLieAboutTheirShape) {
  // Builds an encoded value whose declared size and delivered bytes are chosen apart: type, size,
  // then `actual` zero bytes from the resize.
  auto value = [](int32_t type, uint64_t size, size_t actual) {
    std::vector<uint8_t> body;
    BodyWriter writer(body);
    writer.putI32(type);
    writer.putU64(size);
    body.resize(body.size() + actual);
    return body;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
  };
  // Each case breaks one rule. Int64 declares 9 and delivers 9, so only the width can be at fault,
  // while Raw declares 10 and delivers 9. With UINT64_MAX, adding the 12 bytes already read would
  // wrap to 11, so a check that sums offset and size would wrongly pass. The last body ends inside
  // the four-byte type.
  const Case cases[] = {
      {"type below range", value(-1, 0, 0)},
      {"type above range", value(30, 0, 0)},
      {"inline wider than its slot", value(static_cast<int32_t>(VariantType::Int64), 9, 9)},
      {"bytes missing", value(static_cast<int32_t>(VariantType::Raw), 10, 9)},
      {"size beyond any buffer", value(static_cast<int32_t>(VariantType::Raw), UINT64_MAX, 4)},
      {"header cut short", std::vector<uint8_t>{1, 0, 0}},
  };
  for (const Case& c : cases) {
    BodyReader reader(c.body.data(), c.body.size());
    Variant out;
    // Starts as a valid number, so the Unknown expected below proves that a failed read clears the
    // target instead of leaving the old value.
    out.setInt32(1);
    EXPECT_EQ(reader.getValue(out), OV_COMM_PROTOCOL_ERROR) << c.name;
    EXPECT_EQ(out.type(), VariantType::Unknown) << c.name;
    EXPECT_FALSE(reader.ok()) << c.name;
  }
}

TEST(BodyReader, StringsAndIntegersStopAtTheEnd) {
  std::vector<uint8_t> body;
  BodyWriter writer(body);
  writer.putString("abc");
  writer.putU32(7);
  {
    BodyReader reader(body.data(), body.size());
    std::string text;
    uint32_t number = 0;
    EXPECT_TRUE(reader.getString(text));
    EXPECT_TRUE(reader.getU32(number));
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(number, 7u);
    EXPECT_TRUE(reader.atEnd());
    uint64_t more = 0;
    // Reading on at the exact end has to fail, even though everything before it succeeded.
    EXPECT_FALSE(reader.getU64(more));
  }
  // A string whose announced length runs past the body.
  std::vector<uint8_t> lying;
  // The length prefix is written by hand: it promises 1000 characters and a single one follows.
  BodyWriter(lying).putU32(1000);
  lying.push_back('x');
  BodyReader reader(lying.data(), lying.size());
  std::string text;
  EXPECT_FALSE(reader.getString(text));
  EXPECT_FALSE(reader.ok());
}

// Records which method a call reached, and throws when told to.
class RecordingNode : public IProviderNode {
 public:
  std::string called;
  bool throws = false;

  void onCreate(const std::string&, const Variant*, const ResponseCallback& respond) override {
    reach("create", respond);
  }
  void onRemove(const std::string&, const ResponseCallback& respond) override { reach("remove", respond); }
  void onBrowse(const std::string&, const ResponseCallback& respond) override { reach("browse", respond); }
  void onRead(const std::string&, const Variant*, const ResponseCallback& respond) override { reach("read", respond); }
  void onWrite(const std::string&, const Variant*, const ResponseCallback& respond) override {
    reach("write", respond);
  }
  void onMetadata(const std::string&, const ResponseCallback& respond) override { reach("metadata", respond); }

 private:
  // Notes the name before throwing, so a test can still see which method ran. The throw comes
  // before respond, which means a throwing node never answers and the caller has to do it.
  void reach(const char* name, const ResponseCallback& respond) {
    called = name;
    if (throws) throw std::runtime_error(name);
    respond(OV_OK, nullptr);
  }
};

TEST(NodeCall, EachNodeOperationReachesItsOwnMethod) {
  const std::pair<Operation, const char*> cases[] = {
      {Operation::Create, "create"}, {Operation::Remove, "remove"}, {Operation::Browse, "browse"},
      {Operation::Read, "read"},     {Operation::Write, "write"},   {Operation::Metadata, "metadata"},
  };
  for (const auto& [op, name] : cases) {
    RecordingNode node;
    // Starts as a failure, so OV_OK can only have come through the callback. The next test starts
    // from OV_OK for the same reason.
    OvResult answered = OV_FAILED;
    EXPECT_TRUE(callNodeOperation(node, op, "a", nullptr, [&](OvResult result, const Variant*) { answered = result; }));
    EXPECT_EQ(node.called, name);
    EXPECT_EQ(answered, OV_OK) << name;
  }
}

TEST(NodeCall, AThrowingNodeAnswersFailedAndAnOperationOfNoNodeUnsupported) {
  RecordingNode node;
  node.throws = true;
  OvResult answered = OV_OK;
  // The exception must end inside callNodeOperation and come back as OV_FAILED; if it escaped, the
  // test would fail before reaching the check.
  callNodeOperation(node, Operation::Write, "a", nullptr, [&](OvResult result, const Variant*) { answered = result; });
  EXPECT_EQ(answered, OV_FAILED);
  for (Operation op : {Operation::Invalid, Operation::Ping, Operation::BulkRead, Operation::Sample}) {
    // A fresh node, because the one above has already recorded "write" and the check needs a name
    // that is still empty.
    RecordingNode other;
    answered = OV_OK;
    callNodeOperation(other, op, "a", nullptr, [&](OvResult result, const Variant*) { answered = result; });
    EXPECT_EQ(answered, OV_UNSUPPORTED);
    EXPECT_EQ(other.called, "") << "no method of the node runs for operation " << static_cast<int>(op);
  }
}

// The one predicate the client, its subscription channel and the provider
// share: the security codes and the version mismatch, nothing else.
TEST(ResultCodes, RefusalsAreTheSecurityCodesAndTheVersionMismatch) {
  for (OvResult code : {OV_SEC_NOTOKEN, OV_SEC_INVALIDSESSION, OV_SEC_INVALIDTOKENCONTENT, OV_SEC_UNAUTHORIZED,
                        OV_SEC_PAYMENT_REQUIRED, OV_VERSION_MISMATCH}) {
    EXPECT_TRUE(ovIsRefusal(code)) << ovResultName(code);
  }
  // OV_PERMISSION_DENIED stands on this side although its name suggests a refusal, next to lost
  // connections and timeouts; moving a code across changes how all users of the predicate treat
  // it.
  for (OvResult code : {OV_OK, OV_FAILED, OV_PERMISSION_DENIED, OV_CLIENT_NOT_CONNECTED, OV_COMMUNICATION_ERROR,
                        OV_TIMEOUT, OV_COMM_PROTOCOL_ERROR, OV_RT_WOULD_BLOCK}) {
    EXPECT_FALSE(ovIsRefusal(code)) << ovResultName(code);
  }
}

}  // namespace
}  // namespace orvane::protocol

// The system's JSON converter and FlatBuffers queries: round trips of every
// Variant type through the untyped form, FlatBuffers tables through the
// sample schema (examples/schemas/drive.fbs), and hostile schemas, values
// and queries, which must give codes and never crash.
#include <flatbuffers/reflection.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "json/flatbuffer_json.h"
#include "json/flatbuffers_query.h"
#include "json/timestamp_text.h"
#include "json/untyped_json.h"

namespace {

using orvane::Variant;
using orvane::VariantType;

// The whole file is read as it stands. A path that cannot be opened gives an empty vector rather
// than an error, so a missing sample shows up later, as a failure in the test that uses the bytes.
std::vector<uint8_t> readFile(const std::string& path) {
  // Binary mode keeps the platform from translating line endings, which would shift offsets inside
  // a FlatBuffer.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Wraps bytes as a Flatbuffers Variant without verifying them as a table, which lets tests pass in
// corrupt buffers. EXPECT is used in these builders because ASSERT returns from the function
// without a value and so compiles only in void functions.
Variant flatbuffers(const std::vector<uint8_t>& bytes) {
  Variant v;
  EXPECT_EQ(v.setFromBytes(VariantType::Flatbuffers, bytes.data(), bytes.size()), OV_OK);
  return v;
}

// The byte size is the element count times sizeof(T), so T must have the width that the type
// stores: two int16_t elements give 4 bytes. Bool arrays are passed as uint8_t because
// std::vector<bool> packs its elements and has no data(). An empty vector gives an array of size
// 0.
template <typename T>
Variant of(VariantType type, std::vector<T> elements) {
  Variant v;
  EXPECT_EQ(v.setFromBytes(type, elements.data(), elements.size() * sizeof(T)), OV_OK);
  return v;
}

// A scalar is set from the bytes of a one-element vector, so the width rule of of() holds here
// too: the type and T have to agree.
template <typename T>
Variant scalar(VariantType type, T x) {
  return of(type, std::vector<T>{x});
}

Variant strings(std::vector<std::string> texts) {
  Variant v;
  EXPECT_EQ(v.setArrayOfStrings(texts), OV_OK);
  return v;
}

// Taking a std::string instead of a C string lets a text with an embedded NUL arrive at full
// length.
Variant text(const std::string& s) {
  Variant v;
  EXPECT_EQ(v.setString(s), OV_OK);
  return v;
}

// A value that has a type but no bytes; the tests use it for Empty, which differs from the Unknown
// of a default-constructed Variant.
Variant ofType(VariantType type) {
  Variant v;
  EXPECT_EQ(v.setBuffer(type, 0), OV_OK);
  return v;
}

// Strict equality: the type counts as well as the content, so an Int32 5 and an Int64 5 differ.
// The sizes are compared first, which lets the memcmp at the end use one size for both sides.
bool sameValue(const Variant& a, const Variant& b) {
  if (a.type() != b.type() || a.byteSize() != b.byteSize()) return false;
  // String arrays are compared text by text through their tables. Making one side a std::string
  // turns != into a comparison of characters rather than of table entries. The counts must match
  // first, since the loop indexes both tables with a's count.
  if (a.type() == VariantType::ArString) {
    if (a.stringCount() != b.stringCount()) return false;
    for (uint64_t i = 0; i < a.stringCount(); ++i)
      if (std::string(a.stringTable()[i]) != b.stringTable()[i]) return false;
    return true;
  }
  // A size of 0 is settled before memcmp, which must not be given a null pointer even for no
  // bytes. The bitwise comparison suits round trips: a NaN equals itself when its bits survive,
  // and -0.0 does not pass for 0.0, as it would the other way round with ==.
  return a.byteSize() == 0 || std::memcmp(a.data(), b.data(), a.byteSize()) == 0;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// 1970-01-01 as a timestamp. Timestamps count units of 100 ns from 1601-01-01, so one second is
// 10000000 units and this is 11644473600 seconds.
constexpr uint64_t kEpoch1970 = 116444736000000000ULL;

// Each value is written, read back and compared with sameValue, so a type lost on the way fails
// even if the number is right. The list favours the ends of each range, empty arrays, doubles that
// JSON numbers cannot express, and raw lengths of 0 to 3 bytes, which cover the base64 padding
// cases.
TEST(UntypedJson, EveryVariantTypeRoundTripsWithItsType) {
  orvane::json::FlatbufferJson converter;
  const std::vector<Variant> values = {
      Variant(),
      ofType(VariantType::Empty),
      scalar<uint8_t>(VariantType::Bool8, 1),
      scalar<int8_t>(VariantType::Int8, -128),
      scalar<uint8_t>(VariantType::UInt8, 255),
      scalar<int16_t>(VariantType::Int16, -32768),
      scalar<uint16_t>(VariantType::UInt16, 65535),
      scalar<int32_t>(VariantType::Int32, std::numeric_limits<int32_t>::min()),
      scalar<uint32_t>(VariantType::UInt32, 4294967295U),
      scalar<int64_t>(VariantType::Int64, std::numeric_limits<int64_t>::min()),
      scalar<int64_t>(VariantType::Int64, 5),
      scalar<uint64_t>(VariantType::UInt64, std::numeric_limits<uint64_t>::max()),
      scalar<float>(VariantType::Float, 0.1F),
      scalar<float>(VariantType::Float, -std::numeric_limits<float>::infinity()),
      scalar<double>(VariantType::Double, 0.1),
      scalar<double>(VariantType::Double, 3.0),
      scalar<double>(VariantType::Double, kNaN),
      scalar<double>(VariantType::Double, std::numeric_limits<double>::denorm_min()),
      text(""),
      text(std::string("quote \" backslash \\ newline \n tab \t unicode \xC3\xA9 \xF0\x9F\x98\x80 nul \0 end", 62)),
      of<uint8_t>(VariantType::ArBool8, {1, 0, 1}),
      of<int8_t>(VariantType::ArInt8, {-1, 127}),
      of<uint8_t>(VariantType::ArUInt8, {}),
      of<int16_t>(VariantType::ArInt16, {-300}),
      of<uint16_t>(VariantType::ArUInt16, {1, 65535}),
      of<int32_t>(VariantType::ArInt32, {std::numeric_limits<int32_t>::max(), 0}),
      of<uint32_t>(VariantType::ArUInt32, {7}),
      of<int64_t>(VariantType::ArInt64, {std::numeric_limits<int64_t>::max(), -1}),
      of<uint64_t>(VariantType::ArUInt64, {std::numeric_limits<uint64_t>::max()}),
      of<float>(VariantType::ArFloat, {1.5F, std::numeric_limits<float>::quiet_NaN()}),
      of<double>(VariantType::ArDouble, {1e300, -kInf, -0.0}),
      of<double>(VariantType::ArDouble, {}),
      strings({"a", "", "b c"}),
      strings({}),
      scalar<uint64_t>(VariantType::Timestamp, kEpoch1970 + 1234567),
      scalar<uint64_t>(VariantType::Timestamp, 0),                                     // 1601-01-01
      scalar<uint64_t>(VariantType::Timestamp, 2650467743999999999ULL),                // 9999-12-31T23:59:59.9999999Z
      scalar<uint64_t>(VariantType::Timestamp, std::numeric_limits<uint64_t>::max()),  // no ISO form
      of<uint64_t>(VariantType::ArTimestamp, {kEpoch1970, std::numeric_limits<uint64_t>::max()}),
      of<uint8_t>(VariantType::Raw, {}),
      of<uint8_t>(VariantType::Raw, {0xFF}),
      of<uint8_t>(VariantType::Raw, {0, 1}),
      of<uint8_t>(VariantType::Raw, {0xFB, 0xFF, 0xBF}),
  };
  for (const Variant& value : values) {
    // The indent may change only the white space, so the same value has to come back from the
    // compact form (-1) and from the indented ones.
    for (int32_t indent : {-1, 0, 3}) {
      std::string json;
      // ASSERT stops the test here, since parsing the text of a failed generation would only
      // report a misleading second error.
      ASSERT_EQ(converter.generateJson(value, json, indent), OV_OK) << value.typeName();
      Variant back;
      std::string detail;
      ASSERT_EQ(converter.parseJson(json, back, detail), OV_OK) << json << ": " << detail;
      EXPECT_TRUE(sameValue(value, back))
          << value.typeName() << " came back as " << back.typeName() << " from " << json;
    }
  }
}

// Pins the exact text. A value is written bare only if the parser would give it the same type
// again: Int32 -42 is, but Int64 5 needs the typed object because a bare 5 reads as Int32. The
// double 3.0 keeps its ".0" for the same reason. Infinity has no JSON number and becomes a string.
// The raw bytes 4D 61 split into the 6-bit groups 19, 22 and 4, which base64 writes as "TWE" plus
// one "=".
TEST(UntypedJson, NaturalValuesAreBareJson) {
  orvane::json::FlatbufferJson converter;
  const std::vector<std::pair<Variant, std::string>> cases = {
      {scalar<int32_t>(VariantType::Int32, -42), "-42"},
      {scalar<double>(VariantType::Double, 3.0), "3.0"},
      {scalar<double>(VariantType::Double, 1.5), "1.5"},
      {scalar<uint8_t>(VariantType::Bool8, 0), "false"},
      {text("a\"b"), "\"a\\\"b\""},
      {ofType(VariantType::Empty), "null"},
      {scalar<int64_t>(VariantType::Int64, 5), "{\"type\":\"int64\",\"value\":5}"},
      {scalar<uint64_t>(VariantType::Timestamp, kEpoch1970),
       "{\"type\":\"timestamp\",\"value\":\"1970-01-01T00:00:00.0000000Z\"}"},
      {of<uint8_t>(VariantType::Raw, {'M', 'a'}), "{\"type\":\"raw\",\"value\":\"TWE=\"}"},
      {scalar<float>(VariantType::Float, kInf), "{\"type\":\"float\",\"value\":\"Infinity\"}"},
  };
  for (const auto& [value, expected] : cases) {
    std::string json;
    ASSERT_EQ(converter.generateJson(value, json, -1), OV_OK);
    EXPECT_EQ(json, expected);
  }
}

// The other direction: which type a text without one receives. Integers take the first of Int32,
// Int64 and UInt64 that holds them, so 3000000000 becomes Int64 and not UInt32. A decimal point or
// an exponent makes a Double, and one such element makes the whole array ArDouble. In a typed
// object the order of the keys does not matter, and a timestamp fraction of .5 adds 5000000 units.
TEST(UntypedJson, BareJsonTakesTheTypeItSuggests) {
  orvane::json::FlatbufferJson converter;
  const std::vector<std::pair<std::string, Variant>> cases = {
      {"7", scalar<int32_t>(VariantType::Int32, 7)},
      {"-2147483649", scalar<int64_t>(VariantType::Int64, -2147483649LL)},
      {"3000000000", scalar<int64_t>(VariantType::Int64, 3000000000LL)},
      {"18446744073709551615", scalar<uint64_t>(VariantType::UInt64, std::numeric_limits<uint64_t>::max())},
      {"1e2", scalar<double>(VariantType::Double, 100.0)},
      {" true ", scalar<uint8_t>(VariantType::Bool8, 1)},
      {"\"\\u00e9\"", text("\xC3\xA9")},
      {"[1, 2.5]", of<double>(VariantType::ArDouble, {1, 2.5})},
      {"[false]", of<uint8_t>(VariantType::ArBool8, {0})},
      {"[\"x\"]", strings({"x"})},
      {"{\"value\": 1, \"type\": \"int8\"}", scalar<int8_t>(VariantType::Int8, 1)},
      {"{\"type\":\"timestamp\",\"value\":\"1970-01-01T00:00:00.5Z\"}",
       scalar<uint64_t>(VariantType::Timestamp, kEpoch1970 + 5000000)},
      {"{\"type\":\"timestamp\",\"value\":12}", scalar<uint64_t>(VariantType::Timestamp, 12)},
      {"{\"type\":\"float32\",\"value\":0.5}", scalar<float>(VariantType::Float, 0.5F)},
      {"18446744073709551616.0", scalar<double>(VariantType::Double, 18446744073709551616.0)},
      {"1.8446744073709552e19", scalar<double>(VariantType::Double, 18446744073709551616.0)},
      {"[18446744073709551616]", of<double>(VariantType::ArDouble, {18446744073709551616.0})},
  };
  for (const auto& [json, expected] : cases) {
    Variant value;
    std::string detail;
    ASSERT_EQ(converter.parseJson(json, value, detail), OV_OK) << json << ": " << detail;
    EXPECT_TRUE(sameValue(value, expected)) << json << " gave " << value.typeName();
  }
}

// Each refusal is checked for its code and for a part of its message. Broken syntax and values
// that do not fit their type give OV_INVALID_VALUE, while well-formed JSON that names no usable
// type gives OV_TYPE_MISMATCH. An empty array belongs to the second group because it has no
// element to suggest a type. Columns count from 1: the six characters of an unfinished object put
// the error at column 7, just past the end.
TEST(UntypedJson, RefusedTextsSayWhy) {
  orvane::json::FlatbufferJson converter;
  struct Case {
    std::string json;
    OvResult code;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"", OV_INVALID_VALUE, "line 1, column 1"},
      {"{\"a\": ", OV_INVALID_VALUE, "line 1, column 7"},
      {"[1] x", OV_INVALID_VALUE, "line 1, column 5"},
      {"{\"type\":\"int8\",\"value\":128}", OV_INVALID_VALUE, "128: above the type's range"},
      {"{\"type\":\"uint16\",\"value\":-1}", OV_INVALID_VALUE, "-1: below the type's range"},
      {"{\"type\":\"int32\",\"value\":1.5}", OV_INVALID_VALUE, "1.5: not an integer"},
      {"{\"type\":\"arbool8\",\"value\":[true, 1]}", OV_INVALID_VALUE, "1: not true or false"},
      {"{\"type\":\"ardouble\",\"value\":3}", OV_INVALID_VALUE, "must be an array"},
      {"{\"type\":\"raw\",\"value\":\"abc\"}", OV_INVALID_VALUE, "base64"},
      {"{\"type\":\"raw\",\"value\":\"ab=c\"}", OV_INVALID_VALUE, "base64"},
      {"{\"type\":\"timestamp\",\"value\":\"1600-12-31T23:59:59Z\"}", OV_INVALID_VALUE, "not a timestamp"},
      {"{\"type\":\"timestamp\",\"value\":-1}", OV_INVALID_VALUE, "not a timestamp"},
      {"{\"type\":\"flatbuffers\",\"value\":\"\"}", OV_TYPE_MISMATCH, "needs its type"},
      {"{\"type\":\"int9\",\"value\":1}", OV_TYPE_MISMATCH, "needs its type"},
      {"{\"type\":\"int8\",\"value\":1,\"x\":0}", OV_TYPE_MISMATCH, "needs its type"},
      {"{\"speed\": 1}", OV_TYPE_MISMATCH, "needs its type"},
      {"[]", OV_TYPE_MISMATCH, "needs its type"},
      {"[{}]", OV_TYPE_MISMATCH, "needs its type"},
      // A bare integer takes an integer type or nothing: not a double that
      // loses its low digits.
      {"18446744073709551616", OV_INVALID_VALUE, "18446744073709551616: an integer beyond 64 bits"},
      {" -9223372036854775809 ", OV_INVALID_VALUE, "-9223372036854775809: an integer beyond 64 bits"},
  };
  for (const Case& c : cases) {
    // The output starts with a known value so that the last check of the loop can show that a
    // failed parse leaves it alone.
    Variant value = scalar<int32_t>(VariantType::Int32, 99);
    std::string detail;
    EXPECT_EQ(converter.parseJson(c.json, value, detail), c.code) << c.json;
    EXPECT_NE(detail.find(c.detail), std::string::npos) << c.json << " said: " << detail;
    EXPECT_TRUE(sameValue(value, scalar<int32_t>(VariantType::Int32, 99))) << "a failed parse changed the value";
  }
  // The generator keeps the same rule: on failure the output string stays as it was. The first
  // call fails because a FlatBuffer cannot be written without its schema, the second because the
  // byte FF cannot occur in UTF-8.
  std::string json = "unchanged";
  EXPECT_EQ(converter.generateJson(flatbuffers({12, 0, 0, 0}), json, -1), OV_TYPE_MISMATCH);
  EXPECT_EQ(converter.generateJson(text("bad \xFF utf-8"), json, -1), OV_INVALID_VALUE);
  EXPECT_EQ(json, "unchanged");
}

// Nesting is bounded (kMaxJsonDepth) before anything is built or explained,
// so that no part of the converter recurses as deep as its input.
TEST(UntypedJson, NestingBeyondTheLimitIsRefusedWithoutRecursion) {
  orvane::json::FlatbufferJson converter;
  // Builds depth openings, the inner text and depth closings with plain loops, so the test itself
  // does not recurse: nested(2, "[", "]", "1") gives [[1]].
  const auto nested = [](size_t depth, const std::string& open, const std::string& close, const std::string& inner) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  const size_t limit = orvane::json::kMaxJsonDepth;
  struct Case {
    std::string json;
    OvResult code;
    std::string detail;
  };
  // The limit counts every level, objects as well as arrays. The typed value at the limit
  // therefore nests only limit - 1 arrays: with 64, one object plus 63 arrays make exactly 64
  // levels. One level more changes the error from one about the form to one about the depth.
  const std::vector<Case> cases = {
      // At the limit the text is parsed and refused for its form.
      {nested(limit, "[", "]", "1"), OV_TYPE_MISMATCH, "needs its type"},
      {"{\"type\":\"ardouble\",\"value\":" + nested(limit - 1, "[", "]", "1") + "}", OV_INVALID_VALUE, "not a number"},
      {nested(limit + 1, "[", "]", "1"), OV_INVALID_VALUE, "nested deeper than 64"},
      {nested(limit + 1, "{\"a\":", "}", "1"), OV_INVALID_VALUE, "nested deeper than 64"},
      // Brackets inside strings are text, not nesting.
      {"\"" + std::string(100000, '[') + "\"", OV_OK, ""},
      {"[\"\\\"" + std::string(100000, '{') + "\"]", OV_OK, ""},
      // Deep enough to overflow the stack of a recursive parser, generator or
      // explanation: arrays, objects, an array inside a typed value, and
      // unclosed text.
      {nested(300000, "[", "]", ""), OV_INVALID_VALUE, "nested deeper than 64"},
      {nested(300000, "{\"a\":", "}", "null"), OV_INVALID_VALUE, "nested deeper than 64"},
      {"{\"type\":\"ardouble\",\"value\":[" + nested(300000, "[", "]", "") + "]}", OV_INVALID_VALUE,
       "nested deeper than 64"},
      {std::string(300000, '['), OV_INVALID_VALUE, "nested deeper than 64"},
  };
  for (const Case& c : cases) {
    Variant value;
    std::string detail;
    // Only the start of the text goes into failure messages, since some of these inputs are
    // hundreds of thousands of characters long.
    const std::string shown = c.json.substr(0, 80);
    EXPECT_EQ(converter.parseJson(c.json, value, detail), c.code) << shown << ": " << detail;
    // An expected detail of "" is found in any string, so the cases that succeed pass this check
    // without a special branch.
    EXPECT_NE(detail.find(c.detail), std::string::npos) << shown << " said: " << detail;
    // The message has to stay short even for huge inputs, so it may not quote the offending text
    // at length.
    EXPECT_LT(detail.size(), 200U) << shown;
  }
}

// Conversion in both directions at the points where calendar arithmetic goes wrong most easily: a
// leap day in a century year, and the first representable moment.
TEST(TimestampText, CalendarEdges) {
  using orvane::json::timestampFromText;
  using orvane::json::timestampToText;
  // From 1970 to 2000-02-29 there are 11016 days, which is 951782400 seconds; the factor 10000000
  // turns these into 100 ns units. The year 2000 is a leap year because 400 divides it, whereas
  // 1900 is not.
  const uint64_t leapDay2000 = kEpoch1970 + 951782400ULL * 10000000ULL;  // 2000-02-29T00:00:00Z
  EXPECT_EQ(timestampToText(leapDay2000), "2000-02-29T00:00:00.0000000Z");
  // The fraction is optional on input although the writer puts out seven digits.
  EXPECT_EQ(timestampFromText("2000-02-29T00:00:00Z"), leapDay2000);
  EXPECT_EQ(timestampToText(0), "1601-01-01T00:00:00.0000000Z");
  // Each text breaks one rule: a day, month or hour that does not exist, a missing Z, more than
  // seven fraction digits, a point without digits, a space in place of the T, and a sign in the
  // year.
  for (const char* bad : {"1900-02-29T00:00:00Z", "2001-13-01T00:00:00Z", "2001-04-31T00:00:00Z",
                          "2001-01-01T24:00:00Z", "2001-01-01T00:00:00", "2001-01-01T00:00:00.12345678Z",
                          "2001-01-01T00:00:00.Z", "2001-01-01 00:00:00Z", "+001-01-01T00:00:00Z"})
    EXPECT_FALSE(timestampFromText(bad).has_value()) << bad;
}

// Loads the compiled sample schema and the sample value anew for each test. Members are
// initialised in the order of their declaration, so the byte vectors have to stay above the
// Variants built from them.
class DriveSchema : public ::testing::Test {
 protected:
  const std::vector<uint8_t> schemaBytes = readFile(ORVANE_SAMPLE_DIR "/drive.bfbs");
  const std::vector<uint8_t> valueBytes = readFile(ORVANE_SAMPLE_DIR "/drive.bin");
  const Variant schema = flatbuffers(schemaBytes);
  const Variant value = flatbuffers(valueBytes);
  orvane::json::FlatbufferJson converter;

  // A copy of the value with the byte at the union tag field `detail_type` set to `tag`.
  std::vector<uint8_t> withDetailTag(uint8_t tag) const {
    // The edit is made on a copy because the sample bytes are const and other checks in the same
    // test still need the intact value.
    std::vector<uint8_t> bytes = valueBytes;
    const auto* s = reflection::GetSchema(schemaBytes.data());
    // The field is looked up by name in the binary schema, so the helper does not depend on the
    // field's position in the table.
    const auto* field = s->root_table()->fields()->LookupByKey("detail_type");
    auto* table = flatbuffers::GetAnyRoot(bytes.data());
    // SetField writes in place and cannot add a field to a finished buffer. It returns false if
    // the table does not store the field and the tag is not the default, so the check proves that
    // the sample really carries a tag to overwrite.
    EXPECT_TRUE(flatbuffers::SetField<uint8_t>(table, *field, tag));
    return bytes;
  }
};

// Value to JSON, to value, to JSON again. The two texts are compared rather than the two buffers,
// because FlatBuffers allows different layouts for the same content.
TEST_F(DriveSchema, TablesRoundTripThroughTheirJson) {
  std::string json;
  ASSERT_EQ(converter.generateJson(value, schema, json, 2), OV_OK);
  EXPECT_NE(json.find("\"name\": \"conveyor\""), std::string::npos) << json;
  // The largest uint64 has to appear digit for digit; passing through a double would round it to
  // 18446744073709551616.
  EXPECT_NE(json.find("\"serial\": 18446744073709551615"), std::string::npos) << json;
  EXPECT_NE(json.find("\"detail_type\": \"Axis\""), std::string::npos) << json;
  Variant parsed;
  std::string detail;
  ASSERT_EQ(converter.parseJson(json, schema, parsed, detail), OV_OK) << detail;
  ASSERT_EQ(parsed.type(), VariantType::Flatbuffers);
  std::string again;
  ASSERT_EQ(converter.generateJson(parsed, schema, again, 2), OV_OK);
  EXPECT_EQ(again, json);
  std::string compact;
  ASSERT_EQ(converter.generateJson(value, schema, compact, -1), OV_OK);
  EXPECT_EQ(compact.find('\n'), std::string::npos);
}

// With a schema, the detail starts with the line number of the error. A failed parse must also
// leave the output without a type.
TEST_F(DriveSchema, ParseErrorsNameTheirPlace) {
  Variant parsed;
  std::string detail;
  EXPECT_EQ(converter.parseJson("{\"speed\": \"fast\"}", schema, parsed, detail), OV_INVALID_VALUE);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(detail.rfind("1: ", 0), 0U) << detail;
  EXPECT_NE(detail.find("error: invalid number"), std::string::npos) << detail;
  // Data only: schema declarations and includes are not part of the JSON language.
  for (const char* notData : {"table T { x: int; } root_type T; {\"x\": 1}", "include \"/etc/passwd\";"}) {
    // Emptied for each text, since a message left from the previous parse would satisfy the check
    // below.
    detail.clear();
    EXPECT_EQ(converter.parseJson(notData, schema, parsed, detail), OV_INVALID_VALUE) << notData;
    EXPECT_FALSE(detail.empty());
  }
  EXPECT_EQ(parsed.type(), VariantType::Unknown);
}

// A query gives the type declared in the schema, not a widened one: an enum comes as its
// underlying Int8 and a union tag as UInt8. A struct has no Variant type of its own and comes as
// Raw bytes, here the two floats of limits, 8 bytes in all.
TEST_F(DriveSchema, QueriesPickPartsInTheirOwnTypes) {
  struct Case {
    const char* query;
    Variant expected;
  };
  const std::vector<Case> cases = {
      {"speed", scalar<double>(VariantType::Double, 1.5)},
      {"mode", scalar<int8_t>(VariantType::Int8, 2)},
      {"limits", of<float>(VariantType::Raw, {-2.5F, 2.5F})},
      {"limits.min", scalar<float>(VariantType::Float, -2.5F)},
      {"axes[0].position", scalar<double>(VariantType::Double, 10.25)},
      {"axes[1].enabled", scalar<uint8_t>(VariantType::Bool8, 0)},
      {"samples", of<int32_t>(VariantType::ArInt32, {1, -2, 3})},
      {"tags[0]", text("belt")},
      {"detail_type", scalar<uint8_t>(VariantType::UInt8, 2)},
      {"detail.position", scalar<double>(VariantType::Double, 0.5)},
      {"serial", scalar<uint64_t>(VariantType::UInt64, std::numeric_limits<uint64_t>::max())},
      {"temperature", scalar<float>(VariantType::Float, 20.5F)},
  };
  for (const Case& c : cases) {
    Variant result;
    ASSERT_EQ(orvane::json::queryFlatbuffers(value, schema, c.query, result), OV_OK) << c.query;
    EXPECT_TRUE(sameValue(result, c.expected)) << c.query << " gave " << result.typeName();
  }
}

// A table picked by a query has to stand alone as a buffer. The test proves it by reading the
// result with a second schema whose root is Axis.
TEST_F(DriveSchema, ASubTableComesAsABufferRootedAtIt) {
  Variant axis;
  ASSERT_EQ(orvane::json::queryFlatbuffers(value, schema, "axes[1]", axis), OV_OK);
  ASSERT_EQ(axis.type(), VariantType::Flatbuffers);
  // The same schema with Axis as its root reads the part on its own.
  std::ifstream file(ORVANE_SAMPLE_SOURCE_DIR "/drive.fbs");
  std::string fbs{std::istreambuf_iterator<char>(file), {}};
  // 16 is the length of "root_type Drive;". If the schema no longer contains that text, find gives
  // npos and replace throws, so the two have to change together.
  fbs.replace(fbs.find("root_type Drive;"), 16, "root_type Axis;");
  Variant axisSchema;
  std::string detail;
  ASSERT_EQ(converter.compileSchema(fbs, axisSchema, detail), OV_OK) << detail;
  std::string json;
  ASSERT_EQ(converter.generateJson(axis, axisSchema, json, -1), OV_OK);
  EXPECT_EQ(json, "{\"name\": \"y\",\"position\": -3.5,\"enabled\": false}");
}

// An include must be refused rather than looked up on disk, and the message has to mention it. A
// schema without root_type is refused too, since nothing would say which table a buffer starts
// with.
TEST_F(DriveSchema, CompileSchemaResolvesNoIncludes) {
  Variant type;
  std::string detail;
  EXPECT_EQ(converter.compileSchema("include \"/etc/hostname\"; table T {} root_type T;", type, detail),
            OV_INVALID_VALUE);
  EXPECT_NE(detail.find("include"), std::string::npos) << detail;
  EXPECT_EQ(converter.compileSchema("table T { x: int; }", type, detail), OV_INVALID_VALUE);
  EXPECT_EQ(detail, "the schema declares no root_type");
}

TEST_F(DriveSchema, BadQueriesAndUnknownUnionTagsGiveCodes) {
  // The codes separate three kinds of failure. A malformed query, such as one with a trailing dot
  // or a negative index, gives OV_INVALID_VALUE. A well-formed one that leads nowhere, such as
  // axes[2] when there are two axes, gives OV_INVALID_ADDRESS. A part that exists but has no
  // Variant form, such as a vector of tables, gives OV_TYPE_MISMATCH.
  const std::vector<std::pair<const char*, OvResult>> cases = {
      {"axes", OV_TYPE_MISMATCH},
      {"axes[2]", OV_INVALID_ADDRESS},
      {"speed.x", OV_INVALID_ADDRESS},
      {"limits.mid", OV_INVALID_ADDRESS},
      {"samples[0][0]", OV_INVALID_ADDRESS},
      {"axes[99999999999]", OV_INVALID_VALUE},
      {"axes[-1]", OV_INVALID_VALUE},
      {"name.", OV_INVALID_VALUE},
      {" name", OV_INVALID_VALUE},
      {"1name", OV_INVALID_VALUE},
  };
  for (const auto& [query, code] : cases) {
    // Preset so that a query that fails can be seen to leave its result unchanged.
    Variant result = text("untouched");
    EXPECT_EQ(orvane::json::queryFlatbuffers(value, schema, query, result), code) << query;
    EXPECT_TRUE(sameValue(result, text("untouched"))) << query;
  }
  // A union tag that the schema lacks makes the whole value invalid.
  const Variant unknownTag = flatbuffers(withDetailTag(9));
  Variant result;
  EXPECT_EQ(orvane::json::queryFlatbuffers(unknownTag, schema, "detail.name", result), OV_INVALID_VALUE);
  // The name field has nothing to do with the union, yet the query fails: the whole value is
  // checked before any part of it is read.
  EXPECT_EQ(orvane::json::queryFlatbuffers(unknownTag, schema, "name", result), OV_INVALID_VALUE);
  std::string json;
  EXPECT_EQ(converter.generateJson(unknownTag, schema, json, -1), OV_INVALID_VALUE);
  // A filled member slot with tag 0 (or no tag) passes the verifier but has
  // no type to be read with: refused as well.
  EXPECT_EQ(orvane::json::queryFlatbuffers(flatbuffers(withDetailTag(0)), schema, "name", result), OV_INVALID_VALUE);
  EXPECT_EQ(converter.generateJson(flatbuffers(withDetailTag(0)), schema, json, -1), OV_INVALID_VALUE);
}

// An absent scalar reads as the default from the schema, which need not be 0: mode gives 1 and
// temperature 20.5. Structs, tables, vectors and unions have no such default and give Empty, with
// OV_OK.
TEST_F(DriveSchema, AbsentFieldsGiveTheirDefaultOrEmpty) {
  Variant sparse;
  std::string detail;
  ASSERT_EQ(converter.parseJson("{\"name\": \"x\"}", schema, sparse, detail), OV_OK) << detail;
  const std::vector<std::pair<const char*, Variant>> cases = {
      {"speed", scalar<double>(VariantType::Double, 0.0)},
      {"mode", scalar<int8_t>(VariantType::Int8, 1)},
      {"temperature", scalar<float>(VariantType::Float, 20.5F)},
      {"alarm", ofType(VariantType::Empty)},
      {"detail", ofType(VariantType::Empty)},
      {"limits", ofType(VariantType::Empty)},
      {"tags", ofType(VariantType::Empty)},
  };
  for (const auto& [query, expected] : cases) {
    Variant result;
    ASSERT_EQ(orvane::json::queryFlatbuffers(sparse, schema, query, result), OV_OK) << query;
    EXPECT_TRUE(sameValue(result, expected)) << query << " gave " << result.typeName();
  }
  Variant result;
  // Stepping into something absent is an error, unlike asking for the absent field itself: alarm
  // gives Empty, but alarm.code has no address.
  EXPECT_EQ(orvane::json::queryFlatbuffers(sparse, schema, "axes[0]", result), OV_INVALID_ADDRESS);
  EXPECT_EQ(orvane::json::queryFlatbuffers(sparse, schema, "alarm.code", result), OV_INVALID_ADDRESS);
}

// Every single-byte corruption of the value and of the schema ends in a
// code: nothing reads outside the buffers (the sanitizer build checks).
TEST_F(DriveSchema, CorruptedValuesAndSchemasNeverCrash) {
  // OV_OK is allowed because a changed byte may still form a valid buffer, for example in the
  // digits of a number, or may be equal to the one it replaces.
  const std::vector<OvResult> allowed = {OV_OK, OV_TYPE_MISMATCH, OV_INVALID_VALUE, OV_INVALID_ADDRESS};
  const auto expectAllowed = [&](OvResult code, const char* what, size_t at) {
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), code), allowed.end()) << what << " byte " << at;
  };
  // Counts the refusals so that the test cannot pass if corruption is never noticed; at least one
  // has to occur.
  size_t refusedValues = 0;
  for (size_t at = 0; at < valueBytes.size(); ++at) {
    for (uint8_t change : {uint8_t{0xFF}, uint8_t{0x00}, uint8_t{0x41}}) {
      std::vector<uint8_t> bytes = valueBytes;
      bytes[at] = change;
      const Variant corrupt = flatbuffers(bytes);
      Variant result;
      std::string json;
      const OvResult generated = converter.generateJson(corrupt, schema, json, -1);
      expectAllowed(generated, "value", at);
      refusedValues += ovIsBad(generated);
      // The queries take different routes through the buffer: a vector of tables, a union member,
      // a vector of strings and a struct field, so that damaged offsets are met on each of them.
      for (const char* query : {"", "axes[1].name", "detail.name", "tags", "limits.max"})
        expectAllowed(orvane::json::queryFlatbuffers(corrupt, schema, query, result), "value", at);
    }
  }
  EXPECT_GT(refusedValues, 0U);
  size_t refusedSchemas = 0;
  // Now the value is intact and the schema is damaged. Generating, parsing and querying each read
  // the schema, so all three run against every corrupted copy.
  for (size_t at = 0; at < schemaBytes.size(); ++at) {
    for (uint8_t change : {uint8_t{0xFF}, uint8_t{0x00}, uint8_t{0x07}}) {
      std::vector<uint8_t> bytes = schemaBytes;
      bytes[at] = change;
      const Variant corrupt = flatbuffers(bytes);
      Variant result;
      std::string json;
      std::string detail;
      const OvResult generated = converter.generateJson(value, corrupt, json, -1);
      expectAllowed(generated, "schema", at);
      refusedSchemas += ovIsBad(generated);
      // This text makes the parser build a vector of tables and a union member, so it needs more
      // of the damaged schema than a flat object would.
      expectAllowed(converter.parseJson("{\"name\":\"x\",\"axes\":[{}],\"detail_type\":\"Alarm\",\"detail\":{}}",
                                        corrupt, result, detail),
                    "schema", at);
      expectAllowed(orvane::json::queryFlatbuffers(value, corrupt, "axes[0].name", result), "schema", at);
    }
  }
  EXPECT_GT(refusedSchemas, 0U);
}

}  // namespace

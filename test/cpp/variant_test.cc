/*
 * Exercises Variant and its free functions through the public interface: type tables, storage,
 * converting getters, in-place conversion, heap setters, copies, moves, timestamps and buffer
 * release. Most tests loop over a table of cases and name the failing row with SCOPED_TRACE.
 * Sources are built by make and heap, both of which go through setFromBytes, so a fault there
 * shows up in many unrelated tests. Results are read back with slotOf for inline types, and with
 * bytesOf and stringsOf for buffers. Getter cases run from expectReading through read to readWith,
 * which calls the getter twice to find out whether it wrote its output.
 */
#include "variant/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "addon/result_code_name.h"
#include "middleware/type_addresses.h"

namespace {

using orvane::Variant;
using orvane::VariantType;
using T = VariantType;

// ---- fixtures ---------------------------------------------------------------

// Places `value` straight into the slot, so that sources of every width exist
// without going through convertTo.
template <typename V>
Variant make(VariantType type, V value) {
  // The number of bytes passed is the width of V, not of `type`, so callers must pair them;
  // setFromBytes zeroes the rest of the slot. The check is EXPECT because gtest's ASSERT macros
  // return without a value and so cannot be used in a function that returns one.
  Variant variant;
  EXPECT_EQ(variant.setFromBytes(type, &value, sizeof value), OV_OK);
  return variant;
}

// Takes the raw byte instead of a bool, so that tests can store 2 or 3, which setBool8 has no way
// to express, and check that such a byte still reads as 1.
Variant b8(uint8_t stored) { return make(T::Bool8, stored); }
Variant i8(int8_t v) { return make(T::Int8, v); }
Variant u8(uint8_t v) { return make(T::UInt8, v); }
Variant i16(int16_t v) { return make(T::Int16, v); }
Variant u16(uint16_t v) { return make(T::UInt16, v); }
Variant i32(int32_t v) { return make(T::Int32, v); }
Variant u32(uint32_t v) { return make(T::UInt32, v); }
Variant i64(int64_t v) { return make(T::Int64, v); }
Variant u64(uint64_t v) { return make(T::UInt64, v); }
Variant f32(float v) { return make(T::Float, v); }
Variant f64(double v) { return make(T::Double, v); }
Variant ts(uint64_t v) { return make(T::Timestamp, v); }

// The view carries its length, so embedded NULs reach setFromBytes. A bare literal would be cut at
// its first NUL, which is why callers with NULs inside pass a count, as in std::string("a\0bc\0",
// 5). For "string" and "arstring" a last byte other than NUL is overwritten, so such callers end
// their bytes with NUL.
Variant heap(VariantType type, std::string_view bytes) {
  Variant variant;
  EXPECT_EQ(variant.setFromBytes(type, bytes.data(), bytes.size()), OV_OK);
  return variant;
}

// Gives the slot contents expected for `value`: its bytes at the start of a zeroed 64-bit word. On
// a little-endian machine bitsOf(-5.0f) is 0x00000000C0A00000. V must be at most 8 bytes wide, or
// the copy would run past `bits`.
template <typename V>
uint64_t bitsOf(V value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof value);
  return bits;
}

// The whole 8-byte slot of an inline Variant.
uint64_t slotOf(const Variant& variant) {
  // Copies eight bytes whatever the element size, so that stray bytes above a narrow value show up
  // too. Call it for inline types only: for a heap type data() is the buffer, which may be null or
  // shorter than eight bytes.
  uint64_t bits = 0;
  std::memcpy(&bits, variant.data(), sizeof bits);
  return bits;
}

std::string bytesOf(const Variant& variant) {
  // A heap type with zero bytes has a null data pointer, which must not reach the std::string
  // constructor. Otherwise the length is byteSize(), so an inline int16 gives its two element
  // bytes and not the whole slot.
  if (variant.data() == nullptr) return {};
  return std::string(static_cast<const char*>(variant.data()), variant.byteSize());
}

std::vector<std::string> stringsOf(const Variant& variant) {
  std::vector<std::string> strings;
  // Each entry is read as a C string up to its NUL, so this relies on the table pointing at
  // terminated text. For a type other than "arstring" the count is 0 and the table, which is null,
  // is not touched.
  for (uint64_t i = 0; i < variant.stringCount(); ++i) strings.emplace_back(variant.stringTable()[i]);
  return strings;
}

// Lets a failed comparison print code names instead of numbers. Codes outside the name table all
// become "unknown" and would compare equal, so the expected side should be a code that has a name.
std::string name(OvResult code) { return addon::resultCodeName(code); }

// Powers of two are exact in a double, but the largest int64 and uint64 are not: converted to
// double they round up to 2^63 and 2^64. These constants are therefore the first values beyond
// each range, as well as what the maximum turns into.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;
const float kNaNf = std::numeric_limits<float>::quiet_NaN();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// The smallest positive double, about 4.9e-324. It is not zero, so it reads as true, yet getDouble
// flushes it to 0; the tests use it to tell the two rules apart.
const double kMinSubnormal = std::numeric_limits<double>::denorm_min();

// ---- type table -------------------------------------------------------------

struct TypeRow {
  VariantType type;
  const char* name;
  bool heap;
  size_t elementSize;
};

// The rows must stand in the numeric order of the enum, since the first test compares each row's
// type with its index. Expected storage and sizes for the other tests also come from here, so a
// new type needs a row at its own position.
constexpr TypeRow kTypeRows[] = {
    {T::Unknown, "unknown", false, 1},
    {T::Bool8, "bool8", false, 1},
    {T::Int8, "int8", false, 1},
    {T::UInt8, "uint8", false, 1},
    {T::Int16, "int16", false, 2},
    {T::UInt16, "uint16", false, 2},
    {T::Int32, "int32", false, 4},
    {T::UInt32, "uint32", false, 4},
    {T::Int64, "int64", false, 8},
    {T::UInt64, "uint64", false, 8},
    {T::Float, "float", false, 4},
    {T::Double, "double", false, 8},
    {T::String, "string", true, 1},
    {T::ArBool8, "arbool8", true, 1},
    {T::ArInt8, "arint8", true, 1},
    {T::ArUInt8, "aruint8", true, 1},
    {T::ArInt16, "arint16", true, 2},
    {T::ArUInt16, "aruint16", true, 2},
    {T::ArInt32, "arint32", true, 4},
    {T::ArUInt32, "aruint32", true, 4},
    {T::ArInt64, "arint64", true, 8},
    {T::ArUInt64, "aruint64", true, 8},
    {T::ArFloat, "arfloat", true, 4},
    {T::ArDouble, "ardouble", true, 8},
    {T::ArString, "arstring", true, 1},
    {T::Raw, "raw", true, 1},
    {T::Flatbuffers, "flatbuffers", true, 1},
    {T::Timestamp, "timestamp", false, 8},
    {T::ArTimestamp, "artimestamp", true, 8},
    {T::Empty, "empty", false, 0},
};
// Stops the build when the type count changes without a matching row. Together with the index
// check in the next test it proves that the rows cover 0 to 29 with no gap and no duplicate.
static_assert(std::size(kTypeRows) == orvane::kVariantTypeCount);

TEST(VariantTypes, NamesStorageAndElementSizes) {
  for (size_t i = 0; i < std::size(kTypeRows); ++i) {
    const TypeRow& row = kTypeRows[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(static_cast<size_t>(row.type), i);
    EXPECT_STREQ(orvane::variantTypeName(row.type), row.name);
    EXPECT_EQ(orvane::variantTypeFromName(row.name), row.type);
    EXPECT_EQ(orvane::isHeapType(row.type), row.heap);
    EXPECT_EQ(orvane::variantElementSize(row.type), row.elementSize);
  }
}

TEST(VariantTypes, OutOfRangeValues) {
  // 30 is the first value past the end. The negative ones matter because the enum's underlying
  // type is signed: a bound check that tested just the upper limit would let -1 index in front of
  // a table.
  for (const int32_t value : {30, 31, -1, 1000, std::numeric_limits<int32_t>::min()}) {
    const auto type = static_cast<VariantType>(value);
    SCOPED_TRACE(value);
    EXPECT_STREQ(orvane::variantTypeName(type), "");
    EXPECT_FALSE(orvane::isHeapType(type));
    EXPECT_EQ(orvane::variantElementSize(type), 1u);
  }
}

TEST(VariantTypes, FromNameAliasesAndMisses) {
  // The misses guard against looser matching: "int" and "int320" against prefix matching in either
  // direction, "Int32" against ignoring case. The last row is six characters long with a NUL at
  // the end, so a comparison that stopped at the NUL would wrongly find "int32".
  const std::pair<std::string_view, VariantType> cases[] = {
      {"float32", T::Float},      {"float64", T::Double},
      {"arfloat32", T::ArFloat},  {"arfloat64", T::ArDouble},
      {"Int32", T::Unknown},      {"INT32", T::Unknown},
      {" int32", T::Unknown},     {"int32 ", T::Unknown},
      {"int", T::Unknown},        {"int320", T::Unknown},
      {"", T::Unknown},           {"float16", T::Unknown},
      {"arfloat128", T::Unknown}, {std::string_view("int32\0", 6), T::Unknown},
  };
  for (const auto& [text, type] : cases) {
    EXPECT_EQ(orvane::variantTypeFromName(text), type) << '"' << text << '"';
  }
}

TEST(VariantTypes, TypeAddresses) {
  namespace ta = orvane::type_address;
  // The floating types are named by their width.
  const std::pair<VariantType, const char*> renamed[] = {
      {T::Float, "types/orvane/float32"},
      {T::Double, "types/orvane/float64"},
      {T::ArFloat, "types/orvane/array-of-float32"},
      {T::ArDouble, "types/orvane/array-of-float64"},
  };
  for (const auto& [type, address] : renamed) {
    EXPECT_STREQ(ta::typeAddressOf(type), address) << orvane::variantTypeName(type);
  }
  // Flatbuffers has no type address, and neither has a value outside the enum; both give null, so
  // callers must test the pointer before using it as text.
  EXPECT_EQ(ta::typeAddressOf(T::Flatbuffers), nullptr);
  EXPECT_EQ(ta::typeAddressOf(static_cast<VariantType>(30)), nullptr);

  // Every other type is named after itself ("types/orvane/int16"), arrays
  // after their element ("types/orvane/array-of-uint16").
  for (const TypeRow& row : kTypeRows) {
    const std::string typeName = row.name;
    if (row.type == T::Flatbuffers || row.type == T::Float || row.type == T::Double || row.type == T::ArFloat ||
        row.type == T::ArDouble) {
      continue;
    }
    // rfind with position 0 can match at the start of the name only, which makes it a prefix test.
    // No scalar name in the table begins with "ar", so "arstring" becomes
    // "types/orvane/array-of-string" while "raw" stays "types/orvane/raw".
    const bool array = typeName.rfind("ar", 0) == 0;
    const std::string expected = array ? "types/orvane/array-of-" + typeName.substr(2) : "types/orvane/" + typeName;
    EXPECT_EQ(ta::typeAddressOf(row.type), expected);
  }
  // typeAddressOf maps Double to the float64 address, so the loops above never meet the "double"
  // spellings. These constants exist beside that mapping and are checked directly.
  EXPECT_STREQ(ta::kDouble, "types/orvane/double");
  EXPECT_STREQ(ta::kArrayOfDouble, "types/orvane/array-of-double");
  EXPECT_STREQ(ta::plc::kTimeOfDay, "types/plc/time-of-day");
  EXPECT_STREQ(ta::plc::kArrayOfLreal, "types/plc/array-of-lreal");
}

// ---- construction and the scalar setters -------------------------------------

TEST(VariantStorage, FreshVariantIsUnknown) {
  const Variant variant;
  EXPECT_EQ(variant.type(), T::Unknown);
  EXPECT_STREQ(variant.typeName(), "unknown");
  EXPECT_EQ(variant.elementCount(), 0u);
  // An unknown Variant reports one byte, the element size of "unknown", although it holds zero
  // elements. Emptiness therefore has to be judged by type() or elementCount(), not by byteSize().
  EXPECT_EQ(variant.byteSize(), 1u);
  EXPECT_EQ(slotOf(variant), 0u);
  EXPECT_FALSE(variant.borrowed());
  EXPECT_EQ(variant.stringTable(), nullptr);
  EXPECT_EQ(variant.stringCount(), 0u);
}

// The setters take different parameter types, so each row wraps its call in a lambda without
// captures, which converts to the plain function pointer in `set`.
TEST(VariantStorage, ScalarSettersZeroTheWholeSlot) {
  struct Case {
    const char* label;
    OvResult (*set)(Variant&);
    VariantType type;
    uint64_t slot;
  };
  // The expected slots show that a narrow value is not sign-extended in storage: int32 -1 is
  // 0xFFFFFFFF with the upper four bytes zero, whereas int64 -2 fills all eight. Widening happens
  // later, in the getters.
  const Case cases[] = {
      {"bool8 true", [](Variant& v) { return v.setBool8(true); }, T::Bool8, 1},
      {"bool8 false", [](Variant& v) { return v.setBool8(false); }, T::Bool8, 0},
      {"int32 -1", [](Variant& v) { return v.setInt32(-1); }, T::Int32, 0xFFFFFFFFu},
      {"uint32 max", [](Variant& v) { return v.setUInt32(0xFFFFFFFFu); }, T::UInt32, 0xFFFFFFFFu},
      {"int64 -2", [](Variant& v) { return v.setInt64(-2); }, T::Int64, 0xFFFFFFFFFFFFFFFEu},
      {"uint64", [](Variant& v) { return v.setUInt64(0x0123456789ABCDEFu); }, T::UInt64, 0x0123456789ABCDEFu},
      {"float -1", [](Variant& v) { return v.setFloat(-1.0f); }, T::Float, 0xBF800000u},
      {"double 1", [](Variant& v) { return v.setDouble(1.0); }, T::Double, 0x3FF0000000000000u},
      {"timestamp", [](Variant& v) { return v.setTimestamp(116444736000000000u); }, T::Timestamp, 116444736000000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Start from a heap value so that each setter must release and reset it.
    Variant variant = heap(T::ArString, std::string_view("junk\0more", 10));
    EXPECT_EQ(c.set(variant), OV_OK);
    EXPECT_EQ(variant.type(), c.type);
    EXPECT_EQ(slotOf(variant), c.slot);
    EXPECT_EQ(variant.byteSize(), variant.elementSize());
    EXPECT_EQ(variant.elementCount(), 1u);
    // A leftover table or count from the earlier "arstring" would still point into the released
    // buffer, so changing to a scalar must reset both.
    EXPECT_EQ(variant.stringTable(), nullptr);
    EXPECT_EQ(variant.stringCount(), 0u);
  }
}

TEST(VariantStorage, ClearForgetsEverything) {
  Variant variant;
  ASSERT_EQ(variant.setArrayOfStrings(std::vector<std::string>{"a", "b"}), OV_OK);
  variant.clear();
  EXPECT_EQ(variant.type(), T::Unknown);
  EXPECT_EQ(variant.elementCount(), 0u);
  EXPECT_EQ(variant.stringTable(), nullptr);
  EXPECT_EQ(variant.stringCount(), 0u);
  EXPECT_EQ(slotOf(variant), 0u);
  // Clearing twice must be harmless. Had the first call left the buffer or table pointer set, this
  // one would free the same memory again.
  variant.clear();
  EXPECT_EQ(variant.type(), T::Unknown);
}

// ---- converting getters ------------------------------------------------------

enum class Getter { Bool8, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float, Double };

constexpr Getter kAllGetters[] = {Getter::Bool8,  Getter::Int8,  Getter::UInt8,  Getter::Int16,
                                  Getter::UInt16, Getter::Int32, Getter::UInt32, Getter::Int64,
                                  Getter::UInt64, Getter::Float, Getter::Double};

std::string show(bool v) { return v ? "true" : "false"; }
// The overloads for bool, float and double are not templates and win on an exact match, so this
// one serves the integers. Unary plus promotes the 8-bit and 16-bit types to int, so an int8_t
// prints as a number such as "-128" and not as a character.
template <typename I>
std::string show(I v) {
  return std::to_string(+v);
}
// Nine significant digits are enough to tell any two floats apart, so 0.1f shows as "0.100000001".
// The expected texts in the getter tables depend on this exact format.
std::string show(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}
// Seventeen significant digits identify a double exactly. The longest result has a sign, 17
// digits, a point and an exponent such as e-308, 24 characters in all, so 32 leaves room for the
// NUL.
std::string show(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Compares bytes because == would mislead twice: NaN is unequal to itself, so two identical NaN
// outputs would seem to differ, and -0.0 equals +0.0 although the getters promise +0.0.
template <typename V>
bool sameBits(V a, V b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Reading {
  OvResult result;
  bool written;
  std::string out;  // meaningful when written
};

// Runs the getter twice with different prefilled outputs: an output that still
// holds its prefill both times was left untouched.
template <typename V>
Reading readWith(const Variant& variant, OvResult (Variant::*getter)(V&) const, V first, V second) {
  // One run could not tell "wrote 42" from "left 42 alone". With prefills 42 and 43, a getter that
  // writes 42 matches the first but changes the second, so it counts as written. For bool the
  // prefills are false and true, which leaves no value that could hide.
  V a = first;
  V b = second;
  const OvResult result = (variant.*getter)(a);
  EXPECT_EQ((variant.*getter)(b), result) << "getters must be repeatable";
  if (sameBits(a, first) && sameBits(b, second)) return {result, false, {}};
  // Holds even for outputs whose value is not promised: out-of-range floating sources may give any
  // value, but the same one on both calls.
  EXPECT_TRUE(sameBits(a, b)) << "output depends on its previous content";
  return {result, true, show(a)};
}

// V is given explicitly in each call so that the int literals 42 and 43 convert to the getter's
// own output type instead of taking part in deduction.
Reading read(const Variant& variant, Getter getter) {
  switch (getter) {
    case Getter::Bool8:
      return readWith<bool>(variant, &Variant::getBool8, false, true);
    case Getter::Int8:
      return readWith<int8_t>(variant, &Variant::getInt8, 42, 43);
    case Getter::UInt8:
      return readWith<uint8_t>(variant, &Variant::getUInt8, 42, 43);
    case Getter::Int16:
      return readWith<int16_t>(variant, &Variant::getInt16, 42, 43);
    case Getter::UInt16:
      return readWith<uint16_t>(variant, &Variant::getUInt16, 42, 43);
    case Getter::Int32:
      return readWith<int32_t>(variant, &Variant::getInt32, 42, 43);
    case Getter::UInt32:
      return readWith<uint32_t>(variant, &Variant::getUInt32, 42, 43);
    case Getter::Int64:
      return readWith<int64_t>(variant, &Variant::getInt64, 42, 43);
    case Getter::UInt64:
      return readWith<uint64_t>(variant, &Variant::getUInt64, 42, 43);
    case Getter::Float:
      return readWith<float>(variant, &Variant::getFloat, 42.0f, 43.0f);
    case Getter::Double:
      return readWith<double>(variant, &Variant::getDouble, 42.0, 43.0);
  }
  return {};
}

// Null in the `out` column means that the getter must leave its output alone. It is tested as a
// pointer, whereas the "*" marker below is compared as text.
constexpr const char* kUntouched = nullptr;
// Written, with a value that is not promised (a floating source out of range).
constexpr const char kAnyValue[] = "*";

struct GetterCase {
  const char* label;
  Variant source;
  Getter getter;
  OvResult result;
  const char* out;
};

// Also proves that a getter leaves its source alone, by comparing type and slot with a copy taken
// beforehand. The slot comparison restricts the tables to inline sources; heap and unknown sources
// have their own test further down.
void expectReading(const GetterCase& c) {
  SCOPED_TRACE(c.label);
  const Variant before = c.source;
  const Reading reading = read(c.source, c.getter);
  EXPECT_EQ(name(reading.result), name(c.result));
  // This test has to come first: building a string_view from the null marker in the other branch
  // would be undefined.
  if (c.out == kUntouched) {
    EXPECT_FALSE(reading.written) << "wrote " << reading.out;
  } else {
    EXPECT_TRUE(reading.written);
    if (std::string_view(c.out) != kAnyValue) {
      EXPECT_EQ(reading.out, c.out);
    }
  }
  EXPECT_EQ(c.source.type(), before.type());
  EXPECT_EQ(slotOf(c.source), slotOf(before));
}

// Integer and floating sources fail in different ways. An integer out of range gives OV_LIMIT_MIN
// or OV_LIMIT_MAX and the output stays as it was. A floating source that is inexact or out of
// range gives OV_INVALID_VALUE and still writes: 127.9 read as int8 returns that code with 127 in
// the output. A caller must therefore look at the result before trusting the value.
TEST(VariantGetters, IntegerTargets) {
  // The rows sit on both sides of each limit. uint64 2^63 must hit the upper limit of int64; taken
  // as signed it would be negative and report the lower one. 18446744073709549568 is 2^64 - 2048,
  // the largest double below 2^64, and must pass, while 2^64 itself must not. Float 2^31 is one
  // above the int32 maximum, which a float cannot hold: the maximum rounds up to 2^31, so a
  // comparison made in float would let it through.
  const GetterCase cases[] = {
      // bool8 sources read as 0 or 1, whatever the stored byte.
      {"bool8 true as int8", b8(1), Getter::Int8, OV_OK, "1"},
      {"bool8 false as uint64", b8(0), Getter::UInt64, OV_OK, "0"},
      {"bool8 byte 2 as int16", b8(2), Getter::Int16, OV_OK, "1"},
      // Signed sources are sign-extended from their own width.
      {"int8 -1 as int64", i8(-1), Getter::Int64, OV_OK, "-1"},
      {"int8 -1 as uint32", i8(-1), Getter::UInt32, OV_LIMIT_MIN, kUntouched},
      {"int8 -128 as int8", i8(-128), Getter::Int8, OV_OK, "-128"},
      {"int16 -129 as int8", i16(-129), Getter::Int8, OV_LIMIT_MIN, kUntouched},
      {"int16 -32768 as int32", i16(-32768), Getter::Int32, OV_OK, "-32768"},
      {"int16 256 as uint8", i16(256), Getter::UInt8, OV_LIMIT_MAX, kUntouched},
      {"int32 127 as int8", i32(127), Getter::Int8, OV_OK, "127"},
      {"int32 128 as int8", i32(128), Getter::Int8, OV_LIMIT_MAX, kUntouched},
      {"int32 -129 as int8", i32(-129), Getter::Int8, OV_LIMIT_MIN, kUntouched},
      {"int32 65535 as uint16", i32(65535), Getter::UInt16, OV_OK, "65535"},
      {"int32 65536 as uint16", i32(65536), Getter::UInt16, OV_LIMIT_MAX, kUntouched},
      {"int32 min as int16", i32(std::numeric_limits<int32_t>::min()), Getter::Int16, OV_LIMIT_MIN, kUntouched},
      {"int64 min as int64", i64(std::numeric_limits<int64_t>::min()), Getter::Int64, OV_OK, "-9223372036854775808"},
      {"int64 min as int32", i64(std::numeric_limits<int64_t>::min()), Getter::Int32, OV_LIMIT_MIN, kUntouched},
      {"int64 -1 as uint64", i64(-1), Getter::UInt64, OV_LIMIT_MIN, kUntouched},
      {"int64 max as uint64", i64(std::numeric_limits<int64_t>::max()), Getter::UInt64, OV_OK, "9223372036854775807"},
      {"int64 2^32 as uint32", i64(4294967296), Getter::UInt32, OV_LIMIT_MAX, kUntouched},
      // Unsigned sources are the whole slot and never go below zero.
      {"uint8 255 as int8", u8(255), Getter::Int8, OV_LIMIT_MAX, kUntouched},
      {"uint8 255 as uint8", u8(255), Getter::UInt8, OV_OK, "255"},
      {"uint16 65535 as int16", u16(65535), Getter::Int16, OV_LIMIT_MAX, kUntouched},
      {"uint16 32767 as int16", u16(32767), Getter::Int16, OV_OK, "32767"},
      {"uint32 max as int32", u32(0xFFFFFFFFu), Getter::Int32, OV_LIMIT_MAX, kUntouched},
      {"uint32 max as int64", u32(0xFFFFFFFFu), Getter::Int64, OV_OK, "4294967295"},
      {"uint64 200 as int8", u64(200), Getter::Int8, OV_LIMIT_MAX, kUntouched},
      {"uint64 200 as uint8", u64(200), Getter::UInt8, OV_OK, "200"},
      {"uint64 2^63 as int64", u64(9223372036854775808u), Getter::Int64, OV_LIMIT_MAX, kUntouched},
      {"uint64 2^63-1 as int64", u64(9223372036854775807u), Getter::Int64, OV_OK, "9223372036854775807"},
      {"uint64 max as uint64", u64(std::numeric_limits<uint64_t>::max()), Getter::UInt64, OV_OK,
       "18446744073709551615"},
      {"timestamp as uint64", ts(116444736000000000u), Getter::UInt64, OV_OK, "116444736000000000"},
      {"timestamp as uint32", ts(116444736000000000u), Getter::UInt32, OV_LIMIT_MAX, kUntouched},
      {"timestamp 7 as int8", ts(7), Getter::Int8, OV_OK, "7"},
      // Floating sources truncate toward zero; inexact or out of range is invalid.
      {"double 1.5 as int32", f64(1.5), Getter::Int32, OV_INVALID_VALUE, "1"},
      {"double -1.5 as int32", f64(-1.5), Getter::Int32, OV_INVALID_VALUE, "-1"},
      {"double -0.5 as uint8", f64(-0.5), Getter::UInt8, OV_INVALID_VALUE, "0"},
      {"double 127.9 as int8", f64(127.9), Getter::Int8, OV_INVALID_VALUE, "127"},
      {"double 127 as int8", f64(127.0), Getter::Int8, OV_OK, "127"},
      {"double -128 as int8", f64(-128.0), Getter::Int8, OV_OK, "-128"},
      {"double 300 as int8", f64(300.0), Getter::Int8, OV_INVALID_VALUE, kAnyValue},
      {"double -129 as int8", f64(-129.0), Getter::Int8, OV_INVALID_VALUE, kAnyValue},
      {"double -1 as uint32", f64(-1.0), Getter::UInt32, OV_INVALID_VALUE, kAnyValue},
      {"double -0 as uint8", f64(-0.0), Getter::UInt8, OV_OK, "0"},
      {"double 4294967295 as uint32", f64(4294967295.0), Getter::UInt32, OV_OK, "4294967295"},
      {"double 4294967296 as uint32", f64(4294967296.0), Getter::UInt32, OV_INVALID_VALUE, kAnyValue},
      {"double -2^63 as int64", f64(-kTwo63), Getter::Int64, OV_OK, "-9223372036854775808"},
      // The nearest int64 to 2^63 converts back to 2^63: only a range check catches it.
      {"double 2^63 as int64", f64(kTwo63), Getter::Int64, OV_INVALID_VALUE, kAnyValue},
      {"double 2^64 as uint64", f64(kTwo64), Getter::UInt64, OV_INVALID_VALUE, kAnyValue},
      {"double below 2^64 as uint64", f64(18446744073709549568.0), Getter::UInt64, OV_OK, "18446744073709549568"},
      {"double 1e300 as int16", f64(1e300), Getter::Int16, OV_INVALID_VALUE, kAnyValue},
      {"double inf as int64", f64(kInf), Getter::Int64, OV_INVALID_VALUE, kAnyValue},
      {"double -inf as uint64", f64(-kInf), Getter::UInt64, OV_INVALID_VALUE, kAnyValue},
      {"double NaN as int32", f64(kNaN), Getter::Int32, OV_INVALID_VALUE, kAnyValue},
      {"double subnormal as int32", f64(kMinSubnormal), Getter::Int32, OV_INVALID_VALUE, "0"},
      {"float NaN as int32", f32(kNaNf), Getter::Int32, OV_INVALID_VALUE, kAnyValue},
      {"float 2^31 as int32", f32(2147483648.0f), Getter::Int32, OV_INVALID_VALUE, kAnyValue},
      {"float -2^31 as int32", f32(-2147483648.0f), Getter::Int32, OV_OK, "-2147483648"},
      {"float 16777216 as uint32", f32(16777216.0f), Getter::UInt32, OV_OK, "16777216"},
      {"float 0.25 as int64", f32(0.25f), Getter::Int64, OV_INVALID_VALUE, "0"},
  };
  for (const GetterCase& c : cases) expectReading(c);
}

// Losing precision is no error for a floating target: int64 2^53+1 reads as 9007199254740992 with
// OV_OK, and so does double 0.1 as float. A result that is infinite or NaN gives OV_INVALID_VALUE
// but is still written, even when source and target have the same type.
TEST(VariantGetters, FloatingTargets) {
  // Whether a value counts as subnormal depends on the target. 1e-40 lies below the smallest
  // normal float, about 1.18e-38, so a float output becomes 0; a double output keeps it, since
  // doubles stay normal down to about 2.2e-308.
  const GetterCase cases[] = {
      {"bool8 byte 1 as double", b8(1), Getter::Double, OV_OK, "1"},
      {"bool8 byte 3 as float", b8(3), Getter::Float, OV_OK, "1"},
      {"int8 -5 as float", i8(-5), Getter::Float, OV_OK, "-5"},
      {"int32 0 as float", i32(0), Getter::Float, OV_OK, "0"},
      {"int64 2^53+1 as double", i64(9007199254740993), Getter::Double, OV_OK, "9007199254740992"},
      {"int64 min as double", i64(std::numeric_limits<int64_t>::min()), Getter::Double, OV_OK,
       "-9.2233720368547758e+18"},
      {"uint64 max as double", u64(std::numeric_limits<uint64_t>::max()), Getter::Double, OV_OK,
       "1.8446744073709552e+19"},
      {"uint64 max as float", u64(std::numeric_limits<uint64_t>::max()), Getter::Float, OV_OK, "1.84467441e+19"},
      {"timestamp with bit 63 as double", ts(0x8000000000000000u), Getter::Double, OV_OK, "9.2233720368547758e+18"},
      {"uint16 65535 as float", u16(65535), Getter::Float, OV_OK, "65535"},
      {"double 0.1 as float", f64(0.1), Getter::Float, OV_OK, "0.100000001"},
      {"float 0.1 as double", f32(0.1f), Getter::Double, OV_OK, "0.10000000149011612"},
      {"double 1e300 as float", f64(1e300), Getter::Float, OV_INVALID_VALUE, "inf"},
      {"double -1e300 as float", f64(-1e300), Getter::Float, OV_INVALID_VALUE, "-inf"},
      {"double inf as double", f64(kInf), Getter::Double, OV_INVALID_VALUE, "inf"},
      {"double NaN as float", f64(kNaN), Getter::Float, OV_INVALID_VALUE, "nan"},
      {"float NaN as double", f32(kNaNf), Getter::Double, OV_INVALID_VALUE, "nan"},
      // Zeros and subnormals of the output type come out as +0.0.
      {"double subnormal as double", f64(kMinSubnormal), Getter::Double, OV_OK, "0"},
      {"double -subnormal as double", f64(-kMinSubnormal), Getter::Double, OV_OK, "0"},
      {"double -0 as double", f64(-0.0), Getter::Double, OV_OK, "0"},
      {"float -0 as float", f32(-0.0f), Getter::Float, OV_OK, "0"},
      {"double 1e-40 as float", f64(1e-40), Getter::Float, OV_OK, "0"},
      {"double 1e-50 as float", f64(1e-50), Getter::Float, OV_OK, "0"},
      {"float subnormal as float", f32(1e-40f), Getter::Float, OV_OK, "0"},
      // Widened to double the same value is normal and survives.
      {"float subnormal as double", f32(1e-40f), Getter::Double, OV_OK, "9.9999461011147596e-41"},
      {"double smallest normal", f64(std::numeric_limits<double>::min()), Getter::Double, OV_OK,
       "2.2250738585072014e-308"},
  };
  for (const GetterCase& c : cases) expectReading(c);
}

TEST(VariantGetters, BooleanTarget) {
  // Truth means "differs from zero", judged in the source's own type. 0.5 would become false if it
  // were truncated to an integer first, and the int64 minimum and 2^63 would become false if they
  // were cut to their low bytes. NaN differs from zero, so it is true, and a subnormal is true
  // although getDouble reads it as 0.
  const GetterCase cases[] = {
      {"bool8 true", b8(1), Getter::Bool8, OV_OK, "true"},
      {"bool8 false", b8(0), Getter::Bool8, OV_OK, "false"},
      {"int32 0", i32(0), Getter::Bool8, OV_OK, "false"},
      {"int64 min", i64(std::numeric_limits<int64_t>::min()), Getter::Bool8, OV_OK, "true"},
      {"int8 -1", i8(-1), Getter::Bool8, OV_OK, "true"},
      {"uint8 1", u8(1), Getter::Bool8, OV_OK, "true"},
      {"uint64 2^63", u64(0x8000000000000000u), Getter::Bool8, OV_OK, "true"},
      {"timestamp 0", ts(0), Getter::Bool8, OV_OK, "false"},
      {"timestamp 1", ts(1), Getter::Bool8, OV_OK, "true"},
      {"double NaN", f64(kNaN), Getter::Bool8, OV_OK, "true"},
      {"double -0", f64(-0.0), Getter::Bool8, OV_OK, "false"},
      {"double 0.5", f64(0.5), Getter::Bool8, OV_OK, "true"},
      {"double subnormal", f64(kMinSubnormal), Getter::Bool8, OV_OK, "true"},
      {"float 0", f32(0.0f), Getter::Bool8, OV_OK, "false"},
      {"float -0", f32(-0.0f), Getter::Bool8, OV_OK, "false"},
  };
  for (const GetterCase& c : cases) expectReading(c);
}

std::vector<Variant> nonScalarVariants() {
  // Four slots are made up front; index 0 is left as it is and stands for the "unknown" Variant,
  // while the next three lines fill the rest.
  std::vector<Variant> variants(4);
  variants[1].setBuffer(T::Empty, 0);
  variants[2].setString("12");
  variants[3].setArrayOfStrings(std::vector<std::string>{"1"});
  for (const VariantType type :
       {T::ArBool8, T::ArInt8, T::ArUInt8, T::ArInt16, T::ArUInt16, T::ArInt32, T::ArUInt32, T::ArInt64, T::ArUInt64,
        T::ArFloat, T::ArDouble, T::Raw, T::Flatbuffers, T::ArTimestamp}) {
    // Eight bytes make at least one whole element for the widest type, and on a little-endian
    // machine the integer arrays of every width start with 1. A getter that read the first element
    // by mistake would thus return a plausible value and be noticed.
    variants.push_back(heap(type, std::string("\1\0\0\0\0\0\0\0", 8)));
  }
  // A heap type without a buffer: its data pointer is null, so a getter must refuse it by type
  // before it reads anything.
  variants.push_back(heap(T::Raw, ""));
  return variants;
}

TEST(VariantGetters, NonScalarSourcesMismatchAndLeaveTheOutput) {
  for (const Variant& source : nonScalarVariants()) {
    // Runs the 19 sources against the 11 getters, 209 pairs. Each must report the mismatch and
    // write nothing, unlike a bad floating value, which is written along with its error.
    for (const Getter getter : kAllGetters) {
      SCOPED_TRACE(source.typeName());
      SCOPED_TRACE(static_cast<int>(getter));
      const Reading reading = read(source, getter);
      EXPECT_EQ(name(reading.result), "OV_TYPE_MISMATCH");
      EXPECT_FALSE(reading.written);
    }
  }
}

// ---- convertTo ---------------------------------------------------------------

TEST(VariantConvertTo, ConvertsInPlaceOrLeavesTheVariant) {
  struct Case {
    const char* label;
    Variant source;
    VariantType target;
    OvResult result;
    // Rows that expect a failure carry a 0 here that is not looked at; for them the slot is
    // compared with that of the source.
    uint64_t slot;  // after a successful conversion
  };
  // convertTo is stricter than the getters: 1.5 to int32 fails and keeps the double, where
  // getInt32 would hand out 1 beside the error. NaN to double succeeds because the type does not
  // change, although getDouble reports it as invalid. A timestamp can be a source but not a
  // target. int32 256 has a zero low byte, so it becomes true only if the whole value is tested.
  const Case cases[] = {
      {"int32 127 to int8", i32(127), T::Int8, OV_OK, 0x7F},
      {"int32 128 to int8", i32(128), T::Int8, OV_LIMIT_MAX, 0},
      {"int32 -1 to uint8", i32(-1), T::UInt8, OV_LIMIT_MIN, 0},
      {"int32 -1 to uint64", i32(-1), T::UInt64, OV_LIMIT_MIN, 0},
      // The narrow result sits in the low bytes of an otherwise zero slot.
      {"int32 -1 to int8", i32(-1), T::Int8, OV_OK, 0xFF},
      {"int8 -1 to int16", i8(-1), T::Int16, OV_OK, 0xFFFF},
      {"int8 -1 to int64", i8(-1), T::Int64, OV_OK, 0xFFFFFFFFFFFFFFFFu},
      {"uint64 65535 to uint16", u64(65535), T::UInt16, OV_OK, 0xFFFF},
      {"timestamp to uint64", ts(123), T::UInt64, OV_OK, 123},
      {"int32 256 to bool8", i32(256), T::Bool8, OV_OK, 1},
      {"int32 0 to bool8", i32(0), T::Bool8, OV_OK, 0},
      {"double NaN to bool8", f64(kNaN), T::Bool8, OV_OK, 1},
      {"bool8 to double", b8(1), T::Double, OV_OK, bitsOf(1.0)},
      {"uint64 max to double", u64(std::numeric_limits<uint64_t>::max()), T::Double, OV_OK, bitsOf(kTwo64)},
      {"int64 -5 to float", i64(-5), T::Float, OV_OK, bitsOf(-5.0f)},
      {"float 3 to double", f32(3.0f), T::Double, OV_OK, bitsOf(3.0)},
      {"double 2 to uint32", f64(2.0), T::UInt32, OV_OK, 2},
      {"double 1e-310 to float", f64(1e-310), T::Float, OV_OK, bitsOf(0.0f)},
      {"double 1.5 to int32", f64(1.5), T::Int32, OV_INVALID_VALUE, 0},
      {"double 1e300 to float", f64(1e300), T::Float, OV_INVALID_VALUE, 0},
      {"double NaN to double", f64(kNaN), T::Double, OV_OK, bitsOf(kNaN)},
      {"int32 5 to aruint8", i32(5), T::ArUInt8, OV_TYPE_MISMATCH, 0},
      {"int32 5 to string", i32(5), T::String, OV_TYPE_MISMATCH, 0},
      {"int32 5 to unknown", i32(5), T::Unknown, OV_TYPE_MISMATCH, 0},
      {"int32 5 to empty", i32(5), T::Empty, OV_TYPE_MISMATCH, 0},
      {"int32 5 to timestamp", i32(5), T::Timestamp, OV_TYPE_MISMATCH, 0},
      {"int32 5 to type 30", i32(5), static_cast<VariantType>(30), OV_TYPE_MISMATCH, 0},
      {"unknown to int32", Variant(), T::Int32, OV_TYPE_MISMATCH, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Works on a copy because the untouched source is needed below, to check that a failed
    // conversion kept both type and slot.
    Variant variant = c.source;
    EXPECT_EQ(name(variant.convertTo(c.target)), name(c.result));
    if (ovIsGood(c.result)) {
      EXPECT_EQ(variant.type(), c.target);
      EXPECT_EQ(slotOf(variant), c.slot);
    } else {
      EXPECT_EQ(variant.type(), c.source.type());
      EXPECT_EQ(slotOf(variant), slotOf(c.source));
    }
  }
}

// The target "string" is refused for an int32 in the table above, yet accepted here, so equal
// types have to be recognised before the target is checked for being a scalar.
TEST(VariantConvertTo, SameTypeChangesNothingEvenForHeapTypes) {
  Variant text;
  ASSERT_EQ(text.setString("abc"), OV_OK);
  const void* buffer = text.data();
  EXPECT_EQ(text.convertTo(T::String), OV_OK);
  // The same address shows that the buffer was neither copied nor reallocated, so pointers taken
  // before the call stay valid.
  EXPECT_EQ(text.data(), buffer);
  // The count of 4 takes in the literal's own terminating NUL, which is part of the stored bytes
  // of a "string".
  EXPECT_EQ(bytesOf(text), std::string("abc", 4));
  EXPECT_EQ(text.convertTo(T::Int32), OV_TYPE_MISMATCH);
  EXPECT_EQ(text.type(), T::String);
  EXPECT_EQ(bytesOf(text), std::string("abc", 4));
}

// ---- heap setters ------------------------------------------------------------

TEST(VariantHeap, SetString) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"", std::string(1, '\0')},
      {"hello", std::string("hello", 6)},
      {"h\xC3\xA9llo", std::string("h\xC3\xA9llo", 7)},
      // Length-counted: an embedded NUL is kept.
      {std::string_view("a\0b", 3), std::string("a\0b", 4)},
  };
  for (const auto& [text, bytes] : cases) {
    Variant variant;
    ASSERT_EQ(variant.setString(text), OV_OK);
    EXPECT_EQ(variant.type(), T::String);
    EXPECT_EQ(variant.byteSize(), text.size() + 1);
    EXPECT_EQ(bytesOf(variant), bytes);
    // A "string" is one element whatever its length; its size is the text plus one NUL, so "a\0b"
    // with three characters occupies four bytes.
    EXPECT_EQ(variant.elementCount(), 1u);
    EXPECT_FALSE(variant.borrowed());
  }
}

TEST(VariantHeap, SetBufferAndElementCounts) {
  // elementCount for a 24-byte buffer of every type; inline types get no buffer.
  for (const TypeRow& row : kTypeRows) {
    SCOPED_TRACE(row.name);
    Variant variant;
    // 24 divides by each heap element size, 1, 2, 4 and 8, so no partial element gets in the way:
    // "aruint16" must count 12 and "ardouble" 3. For inline types the byte count is ignored.
    ASSERT_EQ(variant.setBuffer(row.type, 24), OV_OK);
    EXPECT_EQ(variant.type(), row.type);
    uint64_t count = 1;
    if (row.type == T::Unknown || row.type == T::ArString) {
      // Counting strings by byte size would give 24 here. The count comes from the string table,
      // which setBuffer does not build, so it is 0 although the buffer is there.
      count = 0;  // an "arstring" counts its strings, and setBuffer indexes none
    } else if (row.heap && row.type != T::String) {
      // The division is reached for heap types alone, which keeps it away from "empty", whose
      // element size is 0.
      count = 24 / row.elementSize;
    }
    EXPECT_EQ(variant.elementCount(), count);
    if (row.heap) {
      EXPECT_EQ(variant.byteSize(), 24u);
      EXPECT_EQ(bytesOf(variant), std::string(24, '\0'));
    } else {
      EXPECT_EQ(variant.byteSize(), row.elementSize);
      EXPECT_EQ(slotOf(variant), 0u);
    }
  }
}

TEST(VariantHeap, SetBufferEdges) {
  Variant variant;
  ASSERT_EQ(variant.setBuffer(T::ArInt32, 10), OV_OK);
  EXPECT_EQ(variant.elementCount(), 2u) << "a partial element does not count";
  // An array of no bytes keeps its type but has a null data pointer, which sets an empty array
  // apart from an unknown Variant. It also replaces the earlier ten-byte buffer.
  ASSERT_EQ(variant.setBuffer(T::ArInt32, 0), OV_OK);
  EXPECT_EQ(variant.type(), T::ArInt32);
  EXPECT_EQ(variant.data(), nullptr);
  EXPECT_EQ(variant.byteSize(), 0u);
  EXPECT_EQ(variant.elementCount(), 0u);
  ASSERT_EQ(variant.setBuffer(T::Int32, 100), OV_OK);
  EXPECT_EQ(variant.byteSize(), 4u);
  EXPECT_EQ(slotOf(variant), 0u);
  // A type nothing can name is refused.
  ASSERT_EQ(variant.setString("old"), OV_OK);
  // A refused type still costs the old value: the "old" string is gone and the Variant is unknown
  // afterwards, not unchanged.
  EXPECT_EQ(variant.setBuffer(static_cast<VariantType>(30), 8), OV_TYPE_MISMATCH);
  EXPECT_EQ(variant.type(), T::Unknown);
  EXPECT_EQ(variant.elementCount(), 0u);
}

TEST(VariantHeap, AllocationFailureLeavesTheVariantCleared) {
  // Far beyond any address space, so the allocation fails on every machine.
  constexpr uint64_t kHuge = uint64_t{1} << 60;
  Variant variant;
  // A value is stored first so that "cleared" can be told from "never set": after the failure the
  // type must be unknown and the size 1, as in a fresh Variant, and no longer those of the string.
  ASSERT_EQ(variant.setString("kept until now"), OV_OK);
  EXPECT_EQ(name(variant.setBuffer(T::Raw, kHuge)), "OV_OUT_OF_MEMORY");
  EXPECT_EQ(variant.type(), T::Unknown);
  EXPECT_EQ(variant.byteSize(), 1u);

  ASSERT_EQ(variant.setString("kept until now"), OV_OK);
  const char byte = 'x';
  // Allocation comes before any copy, so the short source is never read.
  EXPECT_EQ(name(variant.setFromBytes(T::Raw, &byte, kHuge)), "OV_OUT_OF_MEMORY");
  EXPECT_EQ(variant.type(), T::Unknown);
}

TEST(VariantHeap, SetArrayOfStrings) {
  struct Case {
    const char* label;
    std::vector<std::string> texts;
    std::string bytes;
    std::vector<std::string> strings;
  };
  // The buffer holds each text followed by one NUL, so its size is the sum of the lengths plus the
  // number of texts: "a" and "bc" take 1 + 1 + 2 + 1 = 5 bytes. Length is counted up to the first
  // NUL, so "ab\0cd" contributes 3 bytes, and with "e" the total is again 5.
  const Case cases[] = {
      {"empty list", {}, "", {}},
      {"one empty string", {""}, std::string(1, '\0'), {""}},
      {"three empty strings", {"", "", ""}, std::string(3, '\0'), {"", "", ""}},
      {"two strings", {"a", "bc"}, std::string("a\0bc\0", 5), {"a", "bc"}},
      // Each string ends at its first NUL.
      {"embedded NUL", {std::string("ab\0cd", 5), "e"}, std::string("ab\0e\0", 5), {"ab", "e"}},
      {"leading NUL", {std::string("\0x", 2)}, std::string(1, '\0'), {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The views keep the full length, embedded NULs included, so both overloads see the same input
    // and must build the same result. They point into c.texts, which outlives them.
    const std::vector<std::string_view> views(c.texts.begin(), c.texts.end());
    Variant fromStrings;
    Variant fromViews;
    ASSERT_EQ(fromStrings.setArrayOfStrings(c.texts), OV_OK);
    ASSERT_EQ(fromViews.setArrayOfStrings(views), OV_OK);
    for (const Variant* variant : {&fromStrings, &fromViews}) {
      EXPECT_EQ(variant->type(), T::ArString);
      EXPECT_EQ(variant->byteSize(), c.bytes.size());
      EXPECT_EQ(bytesOf(*variant), c.bytes);
      EXPECT_EQ(variant->stringCount(), c.strings.size());
      EXPECT_EQ(variant->elementCount(), c.strings.size());
      EXPECT_EQ(stringsOf(*variant), c.strings);
      if (c.texts.empty()) {
        EXPECT_EQ(variant->data(), nullptr);
        EXPECT_EQ(variant->stringTable(), nullptr);
      }
      // Entries point into the Variant's own buffer.
      const char* start = static_cast<const char*>(variant->data());
      // The upper bound is strict because even an empty string owns its NUL byte. Three empty
      // strings take three bytes and their entries lie at offsets 0, 1 and 2, none at the end.
      // With an empty list `start` is null and the loop does not run.
      for (uint64_t i = 0; i < variant->stringCount(); ++i) {
        EXPECT_GE(variant->stringTable()[i], start);
        EXPECT_LT(variant->stringTable()[i], start + variant->byteSize());
      }
    }
  }
}

TEST(VariantHeap, SetFromBytes) {
  struct Case {
    const char* label;
    VariantType type;
    std::string bytes;
    std::string stored;                // the buffer, or the element bytes of the slot
    std::vector<std::string> strings;  // "arstring" only
  };
  // The terminator replaces the last byte instead of being appended, so the size stays that of the
  // input: "abc" is stored as "ab" and a NUL in three bytes, whereas setString("abc") would use
  // four. Inline rows show the opposite case: surplus bytes are dropped, and missing ones are
  // zero, so uint32 from the bytes 01 02 is 0x0201 on a little-endian machine.
  const Case cases[] = {
      {"raw", T::Raw, std::string("\0\1\2", 3), std::string("\0\1\2", 3), {}},
      {"raw empty", T::Raw, "", "", {}},
      {"flatbuffers", T::Flatbuffers, "0123456789abcdef", "0123456789abcdef", {}},
      {"arint16", T::ArInt16, std::string("\1\0\2\0", 4), std::string("\1\0\2\0", 4), {}},
      // "string" always ends in NUL, even at the cost of its last byte.
      {"string with NUL", T::String, std::string("ab\0", 3), std::string("ab\0", 3), {}},
      {"string without NUL", T::String, "abc", std::string("ab\0", 3), {}},
      {"arstring", T::ArString, std::string("a\0bc\0", 5), std::string("a\0bc\0", 5), {"a", "bc"}},
      {"arstring without final NUL", T::ArString, std::string("a\0bc", 4), std::string("a\0b\0", 4), {"a", "b"}},
      {"arstring of NULs", T::ArString, std::string("\0\0", 2), std::string("\0\0", 2), {"", ""}},
      {"arstring one byte", T::ArString, "x", std::string(1, '\0'), {""}},
      {"arstring empty", T::ArString, "", "", {}},
      // Inline types take at most their own width into a zeroed slot.
      {"int16 from 8 bytes", T::Int16, "\x01\x02\x03\x04\x05\x06\x07\x08", "\x01\x02", {}},
      {"uint32 from 2 bytes", T::UInt32, "\x01\x02", std::string("\x01\x02\0\0", 4), {}},
      {"uint64 from 8 bytes", T::UInt64, "\x01\x02\x03\x04\x05\x06\x07\x08", "\x01\x02\x03\x04\x05\x06\x07\x08", {}},
      {"empty", T::Empty, "abc", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Variant variant;
    ASSERT_EQ(variant.setString("previous"), OV_OK);
    ASSERT_EQ(variant.setFromBytes(c.type, c.bytes.data(), c.bytes.size()), OV_OK);
    EXPECT_EQ(variant.type(), c.type);
    EXPECT_EQ(bytesOf(variant), c.stored);
    if (!orvane::isHeapType(c.type)) {
      // `stored` has at most eight bytes for the inline rows, so the copy fits. Comparing the
      // whole slot catches bytes beyond the element width, such as bytes 3 to 8 of the int16 row,
      // which bytesOf alone would not show.
      uint64_t expectedSlot = 0;
      std::memcpy(&expectedSlot, c.stored.data(), c.stored.size());
      EXPECT_EQ(slotOf(variant), expectedSlot);
    } else if (c.bytes.empty()) {
      EXPECT_EQ(variant.data(), nullptr);
    } else {
      // The Variant must hold its own copy, since the caller's bytes may be gone before it is.
      EXPECT_NE(variant.data(), static_cast<const void*>(c.bytes.data()));
    }
    EXPECT_EQ(variant.stringCount(), c.strings.size());
    EXPECT_EQ(stringsOf(variant), c.strings);
  }
}

TEST(VariantHeap, SetFromBytesRefusesUnsafeInput) {
  Variant variant;
  ASSERT_EQ(variant.setString("previous"), OV_OK);
  // A null source with a count above zero is refused, and the previous value is lost with it. Null
  // with a count of zero, tried at the end, is valid and gives an empty buffer of the requested
  // type.
  EXPECT_EQ(name(variant.setFromBytes(T::Raw, nullptr, 4)), "OV_INVALID_VALUE");
  EXPECT_EQ(variant.type(), T::Unknown);
  ASSERT_EQ(variant.setString("previous"), OV_OK);
  EXPECT_EQ(name(variant.setFromBytes(static_cast<VariantType>(-1), "ab", 2)), "OV_TYPE_MISMATCH");
  EXPECT_EQ(variant.type(), T::Unknown);
  EXPECT_EQ(variant.setFromBytes(T::Raw, nullptr, 0), OV_OK);
  EXPECT_EQ(variant.type(), T::Raw);
}

// Valgrind reports a read of the released buffer if the old value goes first.
TEST(VariantHeap, SettersMayReadFromTheVariantItself) {
  Variant variant;
  ASSERT_EQ(variant.setString("hello"), OV_OK);
  // The source here is the very buffer that the call replaces, so the new buffer has to be filled
  // before the old one is released. All six bytes of "hello" are taken over, its NUL included.
  ASSERT_EQ(variant.setFromBytes(T::Raw, variant.data(), variant.byteSize()), OV_OK);
  EXPECT_EQ(bytesOf(variant), std::string("hello", 6));

  ASSERT_EQ(variant.setString(std::string_view(static_cast<const char*>(variant.data()), 4)), OV_OK);
  EXPECT_EQ(bytesOf(variant), std::string("hell", 5));

  ASSERT_EQ(variant.setArrayOfStrings(std::vector<std::string>{"one", "two", "three"}), OV_OK);
  // The views take their lengths from the NULs now, but still point into the buffer about to be
  // replaced. Picking entry 2 before entry 0 changes the order, so the expected "three", "one"
  // cannot come from a buffer that was simply left as it was.
  const std::vector<std::string_view> subset{variant.stringTable()[2], variant.stringTable()[0]};
  ASSERT_EQ(variant.setArrayOfStrings(subset), OV_OK);
  EXPECT_EQ(stringsOf(variant), (std::vector<std::string>{"three", "one"}));

  // Feeds an "arstring" its own bytes. The text is unchanged, but the string table has to be
  // rebuilt for the new buffer; the old entries would point into released memory.
  ASSERT_EQ(variant.setFromBytes(T::ArString, variant.data(), variant.byteSize()), OV_OK);
  EXPECT_EQ(stringsOf(variant), (std::vector<std::string>{"three", "one"}));
}

// ---- copies and moves --------------------------------------------------------

// A deep, owning copy: same type and bytes, its own buffer and string table.
void expectDeepCopy(const Variant& copy, const Variant& original) {
  EXPECT_EQ(copy.type(), original.type());
  EXPECT_EQ(copy.byteSize(), original.byteSize());
  EXPECT_EQ(bytesOf(copy), bytesOf(original));
  EXPECT_FALSE(copy.borrowed());
  EXPECT_EQ(stringsOf(copy), stringsOf(original));
  // Empty heap values are left out because both data pointers are null there, so the inequality
  // would fail for a correct copy.
  if (orvane::isHeapType(original.type()) && original.byteSize() > 0) {
    EXPECT_NE(copy.data(), original.data());
  }
  // Catches a table copied entry by entry: its strings would compare equal above, yet still point
  // into the original's buffer and dangle once that is released.
  const char* start = static_cast<const char*>(copy.data());
  for (uint64_t i = 0; i < copy.stringCount(); ++i) {
    EXPECT_GE(copy.stringTable()[i], start);
    EXPECT_LT(copy.stringTable()[i], start + copy.byteSize());
  }
}

// Builds one sample for each inline type, and for each heap type both a filled and an empty one,
// so that copying also meets null buffers.
std::vector<Variant> sampleOfEveryType() {
  std::vector<Variant> samples;
  for (const TypeRow& row : kTypeRows) {
    if (row.heap) {
      // Element-aligned, NUL-terminated bytes suit every heap type.
      samples.push_back(heap(row.type, std::string("ab\0cdef\0ghijklm\0", 16)));
      samples.push_back(heap(row.type, ""));
    } else {
      // Eight bytes are offered to each inline type and it keeps its own width, so on a
      // little-endian machine "int16" holds 0x2211. The differing bytes make a copy of the wrong
      // width visible.
      samples.push_back(make(row.type, uint64_t{0x8877665544332211u}));
    }
  }
  samples.emplace_back(f64(-2.5));
  return samples;
}

TEST(VariantCopies, EveryTypeCopiesDeeply) {
  for (const Variant& original : sampleOfEveryType()) {
    SCOPED_TRACE(original.typeName());
    // Takes each sample through the copy constructor, operator= and assign. The last two start
    // from a target that already owns a buffer, in one case a string table too, so old contents
    // that survive the copy would be noticed.
    const Variant constructed(original);
    expectDeepCopy(constructed, original);

    Variant assigned;
    ASSERT_EQ(assigned.setArrayOfStrings(std::vector<std::string>{"overwritten"}), OV_OK);
    assigned = original;
    expectDeepCopy(assigned, original);

    Variant viaAssign;
    ASSERT_EQ(viaAssign.setString("overwritten"), OV_OK);
    ASSERT_EQ(viaAssign.assign(original), OV_OK);
    expectDeepCopy(viaAssign, original);
  }
}

TEST(VariantCopies, CopyIsIndependentOfItsSource) {
  Variant original = heap(T::ArString, std::string("a\0bc\0", 5));
  Variant copy(original);
  // The table entry points at this byte, so the change must appear in the copy's first string and
  // not in the original's.
  static_cast<char*>(copy.data())[0] = 'z';
  EXPECT_EQ(stringsOf(original), (std::vector<std::string>{"a", "bc"}));
  EXPECT_EQ(stringsOf(copy), (std::vector<std::string>{"z", "bc"}));
  // Releasing the original first makes the next read fail or show up under valgrind if the two
  // still shared memory.
  original.clear();
  EXPECT_EQ(stringsOf(copy), (std::vector<std::string>{"z", "bc"}));
}

TEST(VariantCopies, AssignToItselfKeepsTheValue) {
  Variant variant = heap(T::ArString, std::string("a\0bc\0", 5));
  const Variant& alias = variant;
  // Source and target are the same object, so releasing the old value before copying would destroy
  // the value being copied. The assignment operator on the next line has to keep the same rule.
  EXPECT_EQ(variant.assign(alias), OV_OK);
  variant = alias;
  EXPECT_EQ(stringsOf(variant), (std::vector<std::string>{"a", "bc"}));
}

TEST(VariantCopies, MovesTransferOwnership) {
  Variant source = heap(T::ArString, std::string("a\0bc\0", 5));
  // Both addresses are remembered so that the move can be shown to hand over the memory without
  // copying it. The table entries stay valid because the buffer they point into does not change
  // its address.
  const void* buffer = source.data();
  const char* const* table = source.stringTable();

  Variant moved(std::move(source));
  EXPECT_EQ(moved.data(), buffer);
  EXPECT_EQ(moved.stringTable(), table);
  EXPECT_EQ(stringsOf(moved), (std::vector<std::string>{"a", "bc"}));
  EXPECT_EQ(source.type(), T::Unknown);  // NOLINT(bugprone-use-after-move): a moved-from Variant is "unknown"
  EXPECT_EQ(source.stringTable(), nullptr);
  EXPECT_EQ(source.stringCount(), 0u);

  Variant target;
  ASSERT_EQ(target.setString("released by the move"), OV_OK);
  target = std::move(moved);
  EXPECT_EQ(target.data(), buffer);
  EXPECT_EQ(stringsOf(target), (std::vector<std::string>{"a", "bc"}));
  EXPECT_EQ(moved.type(), T::Unknown);  // NOLINT(bugprone-use-after-move)

  // Moving a Variant onto itself must keep the value. Releasing the target first and then taking
  // over the source would leave it empty or pointing at freed memory.
  Variant& alias = target;
  target = std::move(alias);
  EXPECT_EQ(stringsOf(target), (std::vector<std::string>{"a", "bc"}));
}

// ---- timestamps --------------------------------------------------------------

TEST(VariantTimestamps, FixedPoints) {
  // Ticks are divided by 10000 and the epoch offset is subtracted: 116444736000000000 / 10000 is
  // 11644473600000, which leaves 0. In the other direction -1000 ms gives 11644473599000 * 10000 =
  // 116444735990000000.
  EXPECT_EQ(orvane::timestampToUnixMs(116444736000000000u), 0.0);
  EXPECT_EQ(orvane::timestampToUnixMs(0), -11644473600000.0);
  EXPECT_EQ(orvane::unixMsToTimestamp(-1000.0), 116444735990000000u);
  EXPECT_EQ(orvane::timestampToUnixMs(116444735990000000u), -1000.0);
  EXPECT_EQ(orvane::unixMsToTimestamp(-11644473600000.0), 0u);
  // Sub-millisecond ticks are dropped before the epoch shift.
  EXPECT_EQ(orvane::timestampToUnixMs(116444736000009999u), 0.0);
  // One tick before the Unix epoch. The division gives 11644473599999 and drops 9999 ticks, so the
  // result is -1, not 0: times before 1970 are rounded down to the earlier millisecond.
  EXPECT_EQ(orvane::timestampToUnixMs(116444735999999999u), -1.0);
  EXPECT_EQ(orvane::timestampToUnixMs(std::numeric_limits<uint64_t>::max()), 1833029933770955.0);
}

TEST(VariantTimestamps, MillisecondsRoundTrip) {
  // From 1601 up to the last millisecond that 64 bits of ticks can hold.
  for (const double ms : {0.0, 1.0, -1.0, 1e12, -1e12, 253402300799999.0, -11644473600000.0, 1833029933770955.0}) {
    EXPECT_EQ(orvane::timestampToUnixMs(orvane::unixMsToTimestamp(ms)), ms) << ms;
  }
}

// The fraction has to be cut before the epoch offset is added. For -1.9 that gives -1; adding
// first would give 11644473599998.1, and cutting then would land on -2.
TEST(VariantTimestamps, MillisecondsTruncateTowardZero) {
  const std::pair<double, double> cases[] = {{1.9, 1.0}, {-1.9, -1.0}, {-0.5, 0.0}, {0.999, 0.0}};
  for (const auto& [ms, truncated] : cases) {
    EXPECT_EQ(orvane::unixMsToTimestamp(ms), orvane::unixMsToTimestamp(truncated)) << ms;
  }
}

// Times before 1601 have no tick value of their own; the arithmetic wraps as unsigned numbers do,
// and 2^64 - 10000 is the maximum less 9999.
TEST(VariantTimestamps, WrapsAroundBelow1601) {
  // One millisecond before 1601 is -10000 ticks modulo 2^64.
  EXPECT_EQ(orvane::unixMsToTimestamp(-11644473600001.0), std::numeric_limits<uint64_t>::max() - 9999u);
}

TEST(VariantTimestamps, NonFiniteAndHugeInputsAreDefined) {
  // Converting NaN or a value outside the int64 range to an integer is undefined in C++, so these
  // inputs have to be sorted out before the cast. NaN is treated as 0 ms, which is the epoch's
  // tick value.
  EXPECT_EQ(orvane::unixMsToTimestamp(kNaN), 116444736000000000u) << "NaN counts as the epoch";
  // Beyond int64 the millisecond count saturates, so these agree.
  EXPECT_EQ(orvane::unixMsToTimestamp(kInf), orvane::unixMsToTimestamp(1e300));
  // 2^63 is the first double that no longer fits an int64, so it must saturate exactly as infinity
  // does. -2^63 does fit and is itself the lower end, so it agrees with negative infinity without
  // being clamped.
  EXPECT_EQ(orvane::unixMsToTimestamp(kInf), orvane::unixMsToTimestamp(kTwo63));
  EXPECT_EQ(orvane::unixMsToTimestamp(-kInf), orvane::unixMsToTimestamp(-1e300));
  EXPECT_EQ(orvane::unixMsToTimestamp(-kInf), orvane::unixMsToTimestamp(-kTwo63));
  // The scaled results wrap modulo 2^64, so this makes sure that the two saturated ends do not
  // fall on the same tick value.
  EXPECT_NE(orvane::unixMsToTimestamp(kInf), orvane::unixMsToTimestamp(-kInf));
}

}  // namespace

TEST(VariantRelease, HandsOverTheBufferOfAnArrayAndClears) {
  Variant v;
  ASSERT_EQ(v.setBuffer(VariantType::ArDouble, 16), OV_OK);
  // Taken before the release, since afterwards the Variant no longer knows the buffer. Equal
  // addresses show that the caller receives the original memory and not a copy.
  const void* data = v.data();
  std::unique_ptr<uint8_t[]> buffer = v.releaseBuffer();
  EXPECT_EQ(buffer.get(), data);
  EXPECT_EQ(v.type(), VariantType::Unknown);
  EXPECT_EQ(v.releaseBuffer(), nullptr);  // nothing left to hand over
  // Both going out of scope frees the buffer once (valgrind run checks it).
}

TEST(VariantRelease, KeepsWhatItCannotHandOver) {
  Variant text;
  ASSERT_EQ(text.setArrayOfStrings(std::vector<std::string>{"a", "bc"}), OV_OK);
  EXPECT_EQ(text.releaseBuffer(), nullptr);  // its string table points into the buffer
  EXPECT_EQ(text.stringCount(), 2u);
  Variant scalar;
  ASSERT_EQ(scalar.setInt32(5), OV_OK);
  // An int32 lives in the slot itself, so there is nothing allocated to hand over. The storage is
  // a union, and taking the 5 for a buffer address would let the caller delete a pointer that was
  // never allocated.
  EXPECT_EQ(scalar.releaseBuffer(), nullptr);
  EXPECT_EQ(scalar.type(), VariantType::Int32);
  Variant empty;
  // A zero-length array owns no buffer, so the result is null and the type stays. A null result
  // therefore means that the Variant was left as it was, whereas a successful release turns it
  // into "unknown".
  ASSERT_EQ(empty.setBuffer(VariantType::ArDouble, 0), OV_OK);
  EXPECT_EQ(empty.releaseBuffer(), nullptr);
  EXPECT_EQ(empty.type(), VariantType::ArDouble);
}

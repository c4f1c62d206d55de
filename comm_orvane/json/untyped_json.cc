/*
 * Converts schema-free Variants to JSON text and back, going through a library DOM in both
 * directions. Generation builds the whole DOM from the Variant's bytes and then dumps it. Parsing
 * runs a checking builder over the text first, then picks a type from the JSON's own kind or from
 * a "type"/"value" pair, and reads each element under that type's range rules. The two halves
 * mirror each other: whatever form one writes, the other must read back as the same type, so a
 * change to either side needs its counterpart. Nothing is shared between calls, and the caller's
 * output is replaced only on success.
 */
#include "json/untyped_json.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "json/timestamp_text.h"

namespace orvane::json {

namespace {

using Json = nlohmann::json;

// ---- base64, for "raw" ----

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and emits them as four 6-bit digits, with '=' for digits that
// have no input byte. The single byte 0x4D gives n = 0x4D0000, digits 19 and 16, and so "TQ==".
std::string toBase64(const uint8_t* bytes, size_t size) {
  std::string out;
  // Rounds up to whole groups: 1 to 3 bytes need 4 characters, 4 bytes need 8.
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t n = (uint32_t{bytes[i]} << 16) | (i + 1 < size ? uint32_t{bytes[i + 1]} << 8 : 0) |
                       (i + 2 < size ? uint32_t{bytes[i + 2]} : 0);
    out += kBase64[n >> 18 & 63];
    out += kBase64[n >> 12 & 63];
    out += i + 1 < size ? kBase64[n >> 6 & 63] : '=';
    out += i + 2 < size ? kBase64[n & 63] : '=';
  }
  return out;
}

// Inverse of toBase64. The length must be a multiple of four, and line breaks or spaces are
// refused like other foreign characters. Empty text decodes to no bytes. On failure `out` may hold
// the groups decoded so far, so callers must ignore it.
bool fromBase64(std::string_view text, std::vector<uint8_t>& out) {
  if (text.size() % 4 != 0) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t n = 0;
    int padding = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // strchr also matches the terminating NUL, which would pass a zero character off as digit
      // 64, so that character is ruled out beforehand.
      const char* at = c == '\0' ? nullptr : std::strchr(kBase64, c);
      // Padding only at the end of the last group.
      if (c == '=' && i + 4 == text.size() && k >= 2 && (k == 3 || text[i + 3] == '=')) {
        ++padding;
        // Padding still shifts, so that the real digits end up in the same high bits as in a full
        // group: "TQ==" gives 19, then 1232, then 0x4D0000 after two shifts.
        n <<= 6;
        continue;
      }
      if (at == nullptr || padding > 0) return false;
      n = n << 6 | static_cast<uint32_t>(at - kBase64);
    }
    // A group yields three bytes less one for each '=', so "TQ==" stores only 0x4D.
    out.push_back(static_cast<uint8_t>(n >> 16));
    if (padding < 2) out.push_back(static_cast<uint8_t>(n >> 8));
    if (padding < 1) out.push_back(static_cast<uint8_t>(n));
  }
  return true;
}

// ---- generation ----

template <typename T>
T elementAt(const Variant& value, uint64_t index) {
  T out;
  // Copied rather than read through a cast pointer, so the buffer needs no particular alignment
  // for T. The caller keeps `index` within the buffer.
  std::memcpy(&out, static_cast<const uint8_t*>(value.data()) + index * sizeof(T), sizeof(T));
  return out;
}

// Non-finite numbers have no JSON literal: they are written as text.
Json floating(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  return x;
}

// Ticks without a four-digit year fall back to the plain number, which ElementReader::timestamp
// accepts as well, so such values survive the round trip.
Json timestamp(uint64_t ticks) {
  if (auto text = timestampToText(ticks)) return *text;
  return ticks;
}

// Builds a JSON array by passing each element through `convert`. A null buffer counts as no
// elements, and the division leaves out trailing bytes that do not fill a whole T.
template <typename T, typename Convert>
Json array(const Variant& value, Convert convert) {
  Json out = Json::array();
  const uint64_t count = value.data() == nullptr ? 0 : value.byteSize() / sizeof(T);
  for (uint64_t i = 0; i < count; ++i) out.push_back(convert(elementAt<T>(value, i)));
  return out;
}

// For integer elements only: floats and doubles must go through floating(), because the library
// dumps non-finite numbers as null.
template <typename T>
Json array(const Variant& value) {
  return array<T>(value, [](T x) { return Json(x); });
}

// The nested braces make the library build an object, since each inner pair starts with a string.
// fromJson accepts exactly these two members.
Json tagged(const Variant& value, Json inner) { return Json{{"type", value.typeName()}, {"value", std::move(inner)}}; }

// The JSON of `value`; false for a type without an untyped form.
bool toJson(const Variant& value, Json& out) {
  // The argument serves only to choose the type; its value is overwritten with the Variant's
  // bytes.
  const auto scalar = [&](auto x) {
    std::memcpy(&x, value.data(), sizeof x);
    return Json(x);
  };
  switch (value.type()) {
    case VariantType::Unknown:
      // Bare null already stands for Empty, so Unknown has to be tagged to stay distinct.
      out = tagged(value, nullptr);
      return true;
    case VariantType::Empty:
      out = nullptr;
      return true;
    case VariantType::Bool8:
      out = *static_cast<const uint8_t*>(value.data()) != 0;
      return true;
    case VariantType::Int32:
      out = scalar(int32_t{});
      return true;
    case VariantType::Double: {
      double x;
      std::memcpy(&x, value.data(), sizeof x);
      // A finite double can stay bare because the library writes 5.0 as "5.0", which does not read
      // back as an integer. NaN and the infinities are tagged, since bare "NaN" would come back as
      // a string.
      out = std::isfinite(x) ? Json(x) : tagged(value, floating(x));
      return true;
    }
    case VariantType::Int8:
      out = tagged(value, scalar(int8_t{}));
      return true;
    case VariantType::UInt8:
      out = tagged(value, scalar(uint8_t{}));
      return true;
    case VariantType::Int16:
      out = tagged(value, scalar(int16_t{}));
      return true;
    case VariantType::UInt16:
      out = tagged(value, scalar(uint16_t{}));
      return true;
    case VariantType::UInt32:
      out = tagged(value, scalar(uint32_t{}));
      return true;
    case VariantType::Int64:
      out = tagged(value, scalar(int64_t{}));
      return true;
    case VariantType::UInt64:
      out = tagged(value, scalar(uint64_t{}));
      return true;
    case VariantType::Float: {
      float x;
      std::memcpy(&x, value.data(), sizeof x);
      // Widening to double is exact, so narrowing on the way back restores the same float,
      // although 0.1f is written as 0.10000000149011612.
      out = tagged(value, floating(x));
      return true;
    }
    case VariantType::Timestamp: {
      uint64_t ticks;
      std::memcpy(&ticks, value.data(), sizeof ticks);
      out = tagged(value, timestamp(ticks));
      return true;
    }
    case VariantType::String: {
      const auto* text = static_cast<const char*>(value.data());
      // The stored size counts the terminator, which is dropped here. The zero check keeps the
      // subtraction from wrapping, and using the size rather than searching for the end keeps NULs
      // inside the text.
      out = text == nullptr || value.byteSize() == 0 ? std::string() : std::string(text, value.byteSize() - 1);
      return true;
    }
    case VariantType::ArString: {
      Json list = Json::array();
      for (uint64_t i = 0; i < value.stringCount(); ++i) list.push_back(std::string(value.stringTable()[i]));
      out = tagged(value, std::move(list));
      return true;
    }
    case VariantType::ArBool8:
      out = tagged(value, array<uint8_t>(value, [](uint8_t b) { return Json(b != 0); }));
      return true;
    case VariantType::ArInt8:
      out = tagged(value, array<int8_t>(value));
      return true;
    case VariantType::ArUInt8:
      out = tagged(value, array<uint8_t>(value));
      return true;
    case VariantType::ArInt16:
      out = tagged(value, array<int16_t>(value));
      return true;
    case VariantType::ArUInt16:
      out = tagged(value, array<uint16_t>(value));
      return true;
    case VariantType::ArInt32:
      out = tagged(value, array<int32_t>(value));
      return true;
    case VariantType::ArUInt32:
      out = tagged(value, array<uint32_t>(value));
      return true;
    case VariantType::ArInt64:
      out = tagged(value, array<int64_t>(value));
      return true;
    case VariantType::ArUInt64:
      out = tagged(value, array<uint64_t>(value));
      return true;
    case VariantType::ArFloat:
      out = tagged(value, array<float>(value, [](float x) { return floating(x); }));
      return true;
    case VariantType::ArDouble:
      out = tagged(value, array<double>(value, [](double x) { return floating(x); }));
      return true;
    case VariantType::ArTimestamp:
      out = tagged(value, array<uint64_t>(value, timestamp));
      return true;
    case VariantType::Raw: {
      const auto* bytes = static_cast<const uint8_t*>(value.data());
      out = tagged(value, bytes == nullptr ? std::string() : toBase64(bytes, value.byteSize()));
      return true;
    }
    case VariantType::Flatbuffers:
      return false;
  }
  return false;
}

// ---- parsing ----

// One element of the requested type, or a failure explained in `detail`.
class ElementReader {
 public:
  explicit ElementReader(std::string& detail) : detail_(detail) {}

  // Reads an integer of exactly T's range. The library keeps non-negative literals as unsigned and
  // those with a minus sign as signed, hence the two branches. For int8_t, 200 fails against 127
  // and -129 against -128; 5.0 is a floating number to the library and is refused too.
  template <typename T>
  bool integer(const Json& j, T& out) {
    if (j.is_number_unsigned()) {
      const auto v = j.get<uint64_t>();
      if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) return fail(j, "above the type's range");
      out = static_cast<T>(v);
      return true;
    }
    if (j.is_number_integer()) {
      const auto v = j.get<int64_t>();
      // For an unsigned T the minimum is 0, so a negative number fails here before the cast could
      // wrap it.
      if (v < static_cast<int64_t>(std::numeric_limits<T>::min())) return fail(j, "below the type's range");
      // The sign is tested first so that the comparison can be made unsigned, which is the only
      // way to hold the maximum of uint64_t.
      if (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        return fail(j, "above the type's range");
      out = static_cast<T>(v);
      return true;
    }
    return fail(j, "not an integer");
  }

  // Takes any JSON number, integers included, or one of the three texts that floating() writes.
  // The spelling must match exactly, so "nan" is refused.
  template <typename T>
  bool floatingPoint(const Json& j, T& out) {
    if (j.is_number()) {
      out = static_cast<T>(j.get<double>());
      return true;
    }
    if (j.is_string()) {
      const auto& text = j.get_ref<const std::string&>();
      if (text == "NaN")
        out = std::numeric_limits<T>::quiet_NaN();
      else if (text == "Infinity")
        out = std::numeric_limits<T>::infinity();
      else if (text == "-Infinity")
        out = -std::numeric_limits<T>::infinity();
      else
        return fail(j, "not a number");
      return true;
    }
    return fail(j, "not a number");
  }

  // Numbers are not taken as truth values, so 0 and 1 fail.
  bool boolean(const Json& j, uint8_t& out) {
    if (!j.is_boolean()) return fail(j, "not true or false");
    out = j.get<bool>() ? 1 : 0;
    return true;
  }

  // An unsigned number is a raw tick count, the fallback form of the generator. Negative numbers,
  // fractions and text that does not parse all end in the failure below.
  bool timestamp(const Json& j, uint64_t& out) {
    if (j.is_number_unsigned()) return integer(j, out);
    if (j.is_string()) {
      if (auto ticks = timestampFromText(j.get_ref<const std::string&>())) {
        out = *ticks;
        return true;
      }
    }
    return fail(j, "not a timestamp (\"YYYY-MM-DDThh:mm:ss.fffffffZ\" or a tick count)");
  }

 private:
  // Returns false so that readers can fail in one statement. The replace handler keeps dump() from
  // throwing on bad text while the message is being built.
  bool fail(const Json& j, const char* why) {
    detail_ = j.dump(-1, ' ', false, Json::error_handler_t::replace) + ": " + why;
    return false;
  }

  std::string& detail_;
};

// Reads every element into a temporary first, so a bad element leaves `out` untouched. `list` must
// already be known to be an array.
template <typename T, typename Read>
OvResult storeArray(const Json& list, VariantType type, Variant& out, Read read) {
  std::vector<T> elements(list.size());
  for (size_t i = 0; i < list.size(); ++i)
    if (!read(list[i], elements[i])) return OV_INVALID_VALUE;
  const OvResult result = out.setBuffer(type, elements.size() * sizeof(T));
  if (ovIsBad(result)) return result;
  // Skipped for an empty array, where either pointer may be null and memcpy must not be given one.
  if (!elements.empty()) std::memcpy(out.data(), elements.data(), elements.size() * sizeof(T));
  return OV_OK;
}

template <typename T, typename Read>
OvResult storeScalar(const Json& j, VariantType type, Variant& out, Read read) {
  T x{};
  if (!read(j, x)) return OV_INVALID_VALUE;
  return out.setFromBytes(type, &x, sizeof x);
}

// The views point into the strings held by `list`, which has to stay alive and unchanged until
// setArrayOfStrings returns.
OvResult storeStrings(const Json& list, Variant& out, std::string& detail) {
  std::vector<std::string_view> texts;
  for (const auto& j : list) {
    if (!j.is_string()) {
      detail = j.dump(-1, ' ', false, Json::error_handler_t::replace) + ": not a string";
      return OV_INVALID_VALUE;
    }
    texts.emplace_back(j.get_ref<const std::string&>());
  }
  return out.setArrayOfStrings(texts);
}

// `inner` as a value of `type`.
OvResult storeTyped(VariantType type, const Json& inner, Variant& out, std::string& detail) {
  ElementReader read(detail);
  // Generic lambdas let one reader serve every width: T is deduced from the element variable that
  // storeScalar or storeArray passes in.
  const auto integer = [&](const Json& j, auto& x) { return read.integer(j, x); };
  const auto floating = [&](const Json& j, auto& x) { return read.floatingPoint(j, x); };
  const auto boolean = [&](const Json& j, uint8_t& x) { return read.boolean(j, x); };
  const auto timestamp = [&](const Json& j, uint64_t& x) { return read.timestamp(j, x); };
  // Depends on the enumerators from ArBool8 to ArString being contiguous and holding only array
  // types. An array type added outside that range must be named here as ArTimestamp is, or its
  // case below would index JSON that is not an array.
  const bool isArray =
      (type >= VariantType::ArBool8 && type <= VariantType::ArString) || type == VariantType::ArTimestamp;
  if (isArray && !inner.is_array()) {
    detail = std::string("the value of a \"") + variantTypeName(type) + "\" must be an array";
    return OV_INVALID_VALUE;
  }
  switch (type) {
    case VariantType::Unknown:
      // A break in this switch means the JSON kind does not fit and leads to the shared message at
      // the end.
      if (!inner.is_null()) break;
      out.clear();
      return OV_OK;
    case VariantType::Empty:
      if (!inner.is_null()) break;
      return out.setBuffer(VariantType::Empty, 0);
    case VariantType::Bool8:
      return storeScalar<uint8_t>(inner, type, out, boolean);
    case VariantType::Int8:
      return storeScalar<int8_t>(inner, type, out, integer);
    case VariantType::UInt8:
      return storeScalar<uint8_t>(inner, type, out, integer);
    case VariantType::Int16:
      return storeScalar<int16_t>(inner, type, out, integer);
    case VariantType::UInt16:
      return storeScalar<uint16_t>(inner, type, out, integer);
    case VariantType::Int32:
      return storeScalar<int32_t>(inner, type, out, integer);
    case VariantType::UInt32:
      return storeScalar<uint32_t>(inner, type, out, integer);
    case VariantType::Int64:
      return storeScalar<int64_t>(inner, type, out, integer);
    case VariantType::UInt64:
      return storeScalar<uint64_t>(inner, type, out, integer);
    case VariantType::Float:
      return storeScalar<float>(inner, type, out, floating);
    case VariantType::Double:
      return storeScalar<double>(inner, type, out, floating);
    case VariantType::Timestamp:
      return storeScalar<uint64_t>(inner, type, out, timestamp);
    case VariantType::String:
      if (!inner.is_string()) break;
      return out.setString(inner.get_ref<const std::string&>());
    case VariantType::ArBool8:
      return storeArray<uint8_t>(inner, type, out, boolean);
    case VariantType::ArInt8:
      return storeArray<int8_t>(inner, type, out, integer);
    case VariantType::ArUInt8:
      return storeArray<uint8_t>(inner, type, out, integer);
    case VariantType::ArInt16:
      return storeArray<int16_t>(inner, type, out, integer);
    case VariantType::ArUInt16:
      return storeArray<uint16_t>(inner, type, out, integer);
    case VariantType::ArInt32:
      return storeArray<int32_t>(inner, type, out, integer);
    case VariantType::ArUInt32:
      return storeArray<uint32_t>(inner, type, out, integer);
    case VariantType::ArInt64:
      return storeArray<int64_t>(inner, type, out, integer);
    case VariantType::ArUInt64:
      return storeArray<uint64_t>(inner, type, out, integer);
    case VariantType::ArFloat:
      return storeArray<float>(inner, type, out, floating);
    case VariantType::ArDouble:
      return storeArray<double>(inner, type, out, floating);
    case VariantType::ArTimestamp:
      return storeArray<uint64_t>(inner, type, out, timestamp);
    case VariantType::ArString:
      return storeStrings(inner, out, detail);
    case VariantType::Raw: {
      std::vector<uint8_t> bytes;
      // Covers both a non-string and undecodable text. Empty text is valid and gives a raw value
      // of zero bytes.
      if (!inner.is_string() || !fromBase64(inner.get_ref<const std::string&>(), bytes)) {
        detail = "the value of a \"raw\" must be base64 text";
        return OV_INVALID_VALUE;
      }
      return out.setFromBytes(VariantType::Raw, bytes.data(), bytes.size());
    }
    case VariantType::Flatbuffers:
      detail = "a \"flatbuffers\" value needs its type";
      return OV_TYPE_MISMATCH;
  }
  detail = std::string("the value does not suit the type \"") + variantTypeName(type) + "\"";
  return OV_INVALID_VALUE;
}

// A bare array takes the type that its first element suggests, as an
// untyped JavaScript array does.
OvResult storeBareArray(const Json& list, Variant& out, std::string& detail) {
  if (list.empty()) {
    detail = "an empty array needs its type: {\"type\": \"ardouble\", \"value\": []}";
    return OV_TYPE_MISMATCH;
  }
  const Json& first = list.front();
  // Only the first element picks the type; the others are then held to it. [1, 2] becomes doubles,
  // not integers, and [1, "NaN"] is accepted as doubles, while ["NaN", 1] is taken for strings and
  // fails on the 1.
  if (first.is_boolean()) return storeTyped(VariantType::ArBool8, list, out, detail);
  if (first.is_number()) return storeTyped(VariantType::ArDouble, list, out, detail);
  if (first.is_string()) return storeTyped(VariantType::ArString, list, out, detail);
  detail = "an array of tables or arrays needs its type";
  return OV_TYPE_MISMATCH;
}

// Picks the first of Int32, Int64 and UInt64 that holds the number: 2147483647 is an Int32,
// 2147483648 an Int64, and 9223372036854775808 a UInt64. The generator leaves only Int32 bare, so
// the wider results come from other writers' JSON.
OvResult storeBareInteger(const Json& j, Variant& out) {
  if (j.is_number_unsigned()) {
    const auto v = j.get<uint64_t>();
    if (v <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return out.setInt32(static_cast<int32_t>(v));
    if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return out.setInt64(static_cast<int64_t>(v));
    return out.setUInt64(v);
  }
  const auto v = j.get<int64_t>();
  // Literals without a minus sign were handled above, so only the lower bound remains to be
  // checked.
  if (v >= std::numeric_limits<int32_t>::min()) return out.setInt32(static_cast<int32_t>(v));
  return out.setInt64(v);
}

// Chooses the Variant type from the JSON kind alone, except for objects, which must name theirs.
OvResult fromJson(const Json& j, Variant& out, std::string& detail) {
  switch (j.type()) {
    case Json::value_t::null:
      return out.setBuffer(VariantType::Empty, 0);
    case Json::value_t::boolean:
      return out.setBool8(j.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return storeBareInteger(j, out);
    case Json::value_t::number_float:
      return out.setDouble(j.get<double>());
    case Json::value_t::string:
      return out.setString(j.get_ref<const std::string&>());
    case Json::value_t::array:
      return storeBareArray(j, out, detail);
    case Json::value_t::object: {
      const auto type = j.find("type");
      const auto inner = j.find("value");
      const VariantType named = type != j.end() && type->is_string()
                                    ? variantTypeFromName(type->get_ref<const std::string&>())
                                    : VariantType::Unknown;
      // `named` is also Unknown when the member is missing, is not text or names no type, so the
      // literal name has to be compared to tell a real Unknown from those.
      const bool namesUnknown = named == VariantType::Unknown && type != j.end() && *type == "unknown";
      // Two members in total, with both keys present, leaves no room for extra ones, so a table
      // that merely has a "type" field is not mistaken for a typed value.
      if (j.size() != 2 || inner == j.end() || (named == VariantType::Unknown && !namesUnknown) ||
          named == VariantType::Flatbuffers) {
        detail = "an object other than {\"type\": <type name>, \"value\": ...} needs its type";
        return OV_TYPE_MISMATCH;
      }
      return storeTyped(named, *inner, out, detail);
    }
    default:
      detail = "not a value";
      return OV_TYPE_MISMATCH;
  }
}

// The library's DOM builder, refusing what the forms above cannot hold:
// nesting beyond kMaxJsonDepth (its parser keeps its own stack, but dump()
// recurses, so deeper text must not become a value) and a bare integer
// beyond 64 bits (which the library would keep as a double, losing digits).
class CheckedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  CheckedBuilder(Json& root, std::string& detail) : json_sax_dom_parser(root), detail_(detail) {}

  // These methods hide the base's rather than override them. They take effect because sax_parse is
  // a template on the handler's type, so the builder must be passed as a CheckedBuilder. Each
  // opening is counted before the base sees it, so a refused level is never built.
  bool start_object(size_t length) { return enter() && json_sax_dom_parser::start_object(length); }
  bool start_array(size_t length) { return enter() && json_sax_dom_parser::start_array(length); }
  bool end_object() { return leave() && json_sax_dom_parser::end_object(); }
  bool end_array() { return leave() && json_sax_dom_parser::end_array(); }
  // The library also reports integers too large for 64 bits here, recognisable by text without a
  // point or exponent. A bare 18446744073709551616 is refused, whereas 18446744073709551616.0 is a
  // double.
  bool number_float(double value, const std::string& text) {
    // Inside an array or a typed value a number is read in its element type.
    if (depth_ == 0 && text.find_first_of(".eE") == std::string::npos) {
      detail_ = text + ": an integer beyond 64 bits (a double is written with a fraction or an exponent)";
      return false;
    }
    return json_sax_dom_parser::number_float(value, text);
  }

 private:
  bool enter() {
    // Level 64 passes and level 65 fails. The count is not restored on failure, since returning
    // false ends the parse.
    if (++depth_ <= kMaxJsonDepth) return true;
    detail_ = "arrays and objects nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    return false;
  }
  bool leave() {
    --depth_;
    return true;
  }

  std::string& detail_;
  size_t depth_ = 0;
};

}  // namespace

OvResult generateUntypedJson(const Variant& value, std::string& json, int32_t indentStep) {
  try {
    Json j;
    if (!toJson(value, j)) return OV_TYPE_MISMATCH;
    // Strict handling makes dump() throw on text that is not UTF-8, before `json` is assigned. An
    // indentStep of 0 still breaks lines, without indenting them.
    json = j.dump(indentStep < 0 ? -1 : indentStep, ' ', false, Json::error_handler_t::strict);
    return OV_OK;
  } catch (const Json::type_error&) {
    return OV_INVALID_VALUE;  // a string that is not UTF-8
  } catch (const std::bad_alloc&) {
    return OV_OUT_OF_MEMORY;
  }
}

OvResult parseUntypedJson(const std::string& json, Variant& value, std::string& detail) {
  try {
    Json j;
    CheckedBuilder builder(j, detail);
    // False means that CheckedBuilder refused the text and has already filled `detail`. Syntax
    // errors do not come this way: the base builder throws them, and the handler below turns them
    // into a message.
    if (!Json::sax_parse(json, &builder)) return OV_INVALID_VALUE;
    // Built aside, so that `value` keeps its old content if the conversion fails halfway.
    Variant parsed;
    const OvResult result = fromJson(j, parsed, detail);
    if (ovIsBad(result)) return result;
    value = std::move(parsed);
    return result;
  } catch (const Json::exception& error) {
    // "[json.exception.parse_error.101] parse error at line 1, column 3: ...",
    // or out_of_range for a number beyond what a double holds.
    const std::string what = error.what();
    const size_t start = what.find("] ");
    detail = start == std::string::npos ? what : what.substr(start + 2);
    return OV_INVALID_VALUE;
  } catch (const std::bad_alloc&) {
    return OV_OUT_OF_MEMORY;
  }
}

}  // namespace orvane::json

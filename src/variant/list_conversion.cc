#include "variant/list_conversion.h"

#include <algorithm>
#include <string_view>

#include "addon/bulk_result_slots.h"
#include "addon/object_builders.h"
#include "addon/result_code_name.h"
#include "variant/allocation_guard.h"
#include "variant/from_js.h"
#include "variant/to_js.h"

namespace addon {
namespace {

using orvane::BulkRequest;
using orvane::Variant;

// The UTF-8 text of element `index` when it is a string.
bool stringElement(Napi::Array array, uint32_t index, std::string& out) {
  Napi::Value element = array.Get(index);
  if (!element.IsString()) return false;
  out = element.As<Napi::String>().Utf8Value();
  return true;
}

// The request string can stand for the answer's address when the answer
// carries the very text that string was converted to.
bool reusesRequestString(const std::vector<BulkRequest>& requests, size_t index, const std::string& address) {
  return index < requests.size() && requests[index].address == address;
}

// Indexes of the distinct names of one bulk result: type and code names are
// static texts, so a pointer identifies each, and a batch holds few of them.
class TextTable {
 public:
  double indexOf(const char* text) {
    for (size_t i = 0; i < texts_.size(); ++i) {
      if (texts_[i] == text) return static_cast<double>(i);
    }
    texts_.push_back(text);
    return static_cast<double>(texts_.size() - 1);
  }

  Napi::Array toJs(Napi::Env env) const {
    Napi::Array array = Napi::Array::New(env, texts_.size());
    for (size_t i = 0; i < texts_.size(); ++i) array.Set(static_cast<uint32_t>(i), Napi::String::New(env, texts_[i]));
    return array;
  }

 private:
  std::vector<const char*> texts_;
};

double& slot(double* entry, BulkResultSlot which) { return entry[static_cast<size_t>(which)]; }

double kindNumber(BulkValueKind kind) { return static_cast<double>(kind); }

}  // namespace

// The output lists are reserved (up to a bound) and filled as the elements
// pass: the length is the script's, so a sparse array fails at its first
// hole instead of constructing an entry for every index first.

// No list longer than this can travel: the largest message (64 MiB) holds at
// most this many of even the smallest entries. A longer one is refused
// before anything is built for it, where a sparse array of 2^32 - 1 holes
// (whose entries are all valid "unknown" values) would otherwise fill the
// memory of the process.
namespace {
constexpr uint32_t kMaxListEntries = uint32_t{1} << 22;
bool tooLong(uint32_t length) { return length > kMaxListEntries; }
}  // namespace

namespace {

std::string& addressOf(std::string& entry) { return entry; }
std::string& addressOf(BulkRequest& entry) { return entry.address; }

// What the engine's UTF-8 encoder writes for a lone surrogate.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The UTF-8 texts of a list of address strings, read in one Node-API call
// from their NUL-joined text where that is unambiguous (no address holds a
// NUL itself), else one string at a time. Fetching each element's text
// through Node-API costs several calls per element, which made reading the
// addresses a good part of a bulk call.
class AddressTexts {
 public:
  AddressTexts(Napi::Array strings, Napi::Value joined) : strings_(strings) {
    // Read once: a worker's termination makes every later Node-API call
    // fail, and a length read again could then be 0.
    const size_t count = strings.Length();
    if (!joined.IsString() || count == 0) return;
    napi_env env = strings.Env();
    size_t bytes = 0;
    if (napi_get_value_string_utf8(env, joined, nullptr, 0, &bytes) != napi_ok) return;
    text_.resize(bytes);
    if (napi_get_value_string_utf8(env, joined, text_.data(), bytes + 1, &bytes) != napi_ok) return;
    ends_.reserve(count);
    for (size_t at = 0; ends_.size() < count;) {
      const size_t end = std::min(text_.find('\0', at), text_.size());
      ends_.push_back(end);
      if (end == text_.size()) break;
      at = end + 1;
    }
    if (ends_.size() != count || ends_.back() != text_.size()) ends_.clear();
  }

  // Whether each string is exactly what its UTF-8 text converts back to:
  // the engine writes a lone surrogate as U+FFFD, whose text can come from
  // another string. Unknown (false) when the texts were read one by one.
  bool roundTrips() const { return !ends_.empty() && text_.find(kReplacementCharacter) == std::string::npos; }

  void copy(uint32_t index, std::string& out) const {
    if (ends_.empty()) {
      const Napi::Value string = strings_.Get(index);
      out = string.IsString() ? string.As<Napi::String>().Utf8Value() : std::string();
      return;
    }
    const size_t begin = index == 0 ? 0 : ends_[index - 1] + 1;
    out.assign(text_, begin, ends_[index] - begin);
  }

 private:
  Napi::Array strings_;
  std::string text_;
  std::vector<size_t> ends_;  // per address, the end of its text
};

// One entry per address of `read`, as addressTexts gave it; `complete(entry,
// i)` then fills the rest of entry i and may fail. `strings` receives the
// copy of the address strings that was read (undefined when one may differ
// from what its text converts back to).
template <typename Entry, typename Complete>
OvResult entriesFromTexts(Napi::Array read, uint32_t length, std::vector<Entry>& out, Complete complete,
                          Napi::Value* strings) {
  Napi::Env env = read.Env();
  const Napi::Array copied = read.Get(uint32_t{0}).As<Napi::Array>();
  if (!copied.IsArray()) return OV_TYPE_MISMATCH;  // the environment is being torn down
  return withoutBadAlloc([&] {
    const AddressTexts texts(copied, read.Get(uint32_t{1}));
    if (strings != nullptr) *strings = texts.roundTrips() ? Napi::Value(copied) : env.Undefined();
    out.clear();
    reserveUpTo(out, length);
    for (uint32_t i = 0; i < length; ++i) {
      Entry& entry = out.emplace_back();
      texts.copy(i, addressOf(entry));
      const OvResult completed = complete(entry, i);
      if (ovIsBad(completed)) return completed;
    }
    return OV_OK;
  });
}

// One entry per element of `addresses`, each of which must be a string.
template <typename Entry, typename Complete>
OvResult entriesFromAddresses(const ObjectBuilders& builders, Napi::Array addresses, uint32_t length,
                              std::vector<Entry>& out, Complete complete, Napi::Value* strings) {
  Napi::Env env = addresses.Env();
  const Napi::Value read = builders.addressTexts(env, addresses, length, env.Undefined());
  if (!read.IsArray()) return OV_TYPE_MISMATCH;
  return entriesFromTexts(read.As<Napi::Array>(), length, out, complete, strings);
}

// The addresses are the whole entry.
constexpr auto noCompletion = [](auto&, uint32_t) { return OV_OK; };

}  // namespace

OvResult toAddressList(const ObjectBuilders& builders, Napi::Array addresses, std::vector<std::string>& out) {
  const uint32_t length = addresses.Length();
  if (tooLong(length)) return OV_LIMIT_MAX;
  return entriesFromAddresses(builders, addresses, length, out, noCompletion, nullptr);
}

OvResult toBulkRequests(const ObjectBuilders& builders, Napi::Array addresses, RequestListCache& cache,
                        std::vector<BulkRequest>& built, const std::vector<BulkRequest>*& out, Napi::Value* strings) {
  const uint32_t length = addresses.Length();
  if (tooLong(length)) return OV_LIMIT_MAX;
  Napi::Env env = addresses.Env();
  const Napi::Value previous = cache.strings(env);
  Napi::Value read = builders.addressTexts(env, addresses, length, previous);
  if (read.IsEmpty()) return OV_TYPE_MISMATCH;  // a getter threw: its exception is pending
  if (!previous.IsUndefined() && read.StrictEquals(previous)) {
    if (cache.holds(previous)) {
      out = &cache.requests();
      *strings = cache.roundTrips() ? previous : env.Undefined();
      return OV_OK;
    }
    // A getter's call replaced the kept list; the copy holds what was read,
    // and reading it runs no script.
    read = builders.addressTexts(env, previous.As<Napi::Array>(), length, env.Undefined());
  }
  if (!read.IsArray()) return OV_TYPE_MISMATCH;
  const OvResult converted = entriesFromTexts(read.As<Napi::Array>(), length, built, noCompletion, strings);
  if (ovIsBad(converted)) return converted;
  out = &built;
  if (length <= RequestListCache::kMaxKeptEntries) {
    const Napi::Array copied = read.As<Napi::Array>().Get(uint32_t{0}).As<Napi::Array>();
    cache.keep(copied, !strings->IsUndefined(), std::move(built));
    out = &cache.requests();
  }
  return OV_OK;
}

OvResult toBulkRequestsWithValues(const ObjectBuilders& builders, Napi::Array addresses,
                                  const std::vector<Variant>& values, std::vector<BulkRequest>& out,
                                  Napi::Value* strings) {
  const uint32_t length = addresses.Length();
  if (length != values.size()) return OV_INVALID_VALUE;
  if (tooLong(length)) return OV_LIMIT_MAX;
  return entriesFromAddresses(
      builders, addresses, length, out,
      [&](BulkRequest& request, uint32_t i) { return request.value.assign(values[i]); }, strings);
}

// Each element is converted straight into its fresh ("unknown") entry; on a
// failure the caller discards the whole list, so a half-converted entry is
// never used.
OvResult toVariantList(Napi::Env env, Napi::Array values, std::vector<Variant>& out) {
  return withoutBadAlloc([&] {
    const uint32_t length = values.Length();
    if (tooLong(length)) return OV_LIMIT_MAX;
    out.clear();
    reserveUpTo(out, length);
    for (uint32_t i = 0; i < length; ++i) {
      OvResult result = fromJsValue(env, values.Get(i), orvane::VariantType::Unknown, out.emplace_back());
      if (ovIsBad(result)) return result;
    }
    return OV_OK;
  });
}

OvResult toVariantListWithTypes(Napi::Env env, Napi::Array values, Napi::Array typeNames, std::vector<Variant>& out) {
  const uint32_t length = values.Length();
  if (typeNames.Length() != length) return OV_INVALID_VALUE;
  if (tooLong(length)) return OV_LIMIT_MAX;
  return withoutBadAlloc([&] {
    out.clear();
    reserveUpTo(out, length);
    std::string name;
    for (uint32_t i = 0; i < length; ++i) {
      if (!stringElement(typeNames, i, name)) return OV_TYPE_MISMATCH;
      OvResult result = fromJsValue(env, values.Get(i), orvane::variantTypeFromName(name), out.emplace_back());
      if (ovIsBad(result)) return result;
    }
    return OV_OK;
  });
}

// Everything that is a number goes to the builder in one Float64Array
// written in place, the rest in one array: a call into JavaScript per entry,
// or a Node-API call per property, would cost more than the entry's object.
// Most answers carry the address of their request, whose string the script
// gave: it is handed back instead of a new one of the same text.
Napi::Array toJsBulkResults(const ObjectBuilders& builders, Napi::Env env,
                            const std::vector<orvane::BulkResult>& results, const std::vector<BulkRequest>& requests,
                            Napi::Value requestStrings) {
  const size_t count = results.size();
  // Empty handles, not a pending exception, tell a failure: a worker being
  // terminated can take no exception.
  Napi::ArrayBuffer numberBytes = Napi::ArrayBuffer::New(env, count * kBulkResultSlotsPerEntry * sizeof(double));
  if (numberBytes.IsEmpty()) return Napi::Array();
  Napi::Float64Array numbers = Napi::Float64Array::New(env, count * kBulkResultSlotsPerEntry, numberBytes, 0);
  Napi::Array pieces = Napi::Array::New(env);
  if (numbers.IsEmpty() || pieces.IsEmpty()) return Napi::Array();
  double* number = static_cast<double*>(numberBytes.Data());
  uint32_t pieceCount = 0;
  const bool canReuse = requestStrings.IsArray();
  TextTable texts;
  for (size_t i = 0; i < count; ++i, number += kBulkResultSlotsPerEntry) {
    const orvane::BulkResult& entry = results[i];
    slot(number, BulkResultSlot::typeName) = texts.indexOf(entry.value.typeName());
    slot(number, BulkResultSlot::code) = static_cast<uint32_t>(entry.result);
    slot(number, BulkResultSlot::codeName) = texts.indexOf(resultCodeName(entry.result));
    slot(number, BulkResultSlot::unixMs) = orvane::timestampToUnixMs(entry.timestamp);
    double plain = 0;
    double& valueKind = slot(number, BulkResultSlot::valueKind);
    switch (plainJsValue(entry.value, plain)) {
      case PlainKind::Number:
        valueKind = kindNumber(BulkValueKind::number);
        break;
      case PlainKind::Boolean:
        valueKind = kindNumber(BulkValueKind::boolean);
        break;
      case PlainKind::Null:
        valueKind = kindNumber(BulkValueKind::null);
        break;
      case PlainKind::Other:
        valueKind = kindNumber(BulkValueKind::piece);
        pieces.Set(pieceCount++, toJsValue(env, entry.value));
        break;
    }
    slot(number, BulkResultSlot::value) = plain;
    double& addressSource = slot(number, BulkResultSlot::addressSource);
    if (canReuse && reusesRequestString(requests, i, entry.address)) {
      addressSource = static_cast<double>(i);
    } else {
      addressSource = -1;
      pieces.Set(pieceCount++, Napi::String::New(env, entry.address.data(), entry.address.size()));
    }
  }
  return builders.bulkResults(env, numbers, pieces, texts.toJs(env), canReuse ? requestStrings : env.Undefined())
      .As<Napi::Array>();
}

}  // namespace addon

#include "variant/list_conversion.h"

#include "addon/result_object.h"
#include "variant/allocation_guard.h"
#include "variant/from_js.h"
#include "variant/frozen_object.h"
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

// One entry per element of `addresses`, each of which must be a string;
// `complete(entry, i)` then fills the rest of entry i and may fail.
template <typename Entry, typename Complete>
OvResult entriesFromAddresses(Napi::Array addresses, uint32_t length, std::vector<Entry>& out, Complete complete) {
  return withoutBadAlloc([&] {
    out.clear();
    reserveUpTo(out, length);
    for (uint32_t i = 0; i < length; ++i) {
      Entry& entry = out.emplace_back();
      if (!stringElement(addresses, i, addressOf(entry))) return OV_TYPE_MISMATCH;
      const OvResult completed = complete(entry, i);
      if (ovIsBad(completed)) return completed;
    }
    return OV_OK;
  });
}

template <typename Entry>
OvResult addressOnlyEntries(Napi::Array addresses, std::vector<Entry>& out) {
  const uint32_t length = addresses.Length();
  if (tooLong(length)) return OV_LIMIT_MAX;
  return entriesFromAddresses(addresses, length, out, [](Entry&, uint32_t) { return OV_OK; });
}

}  // namespace

OvResult toAddressList(Napi::Array addresses, std::vector<std::string>& out) {
  return addressOnlyEntries(addresses, out);
}

OvResult toBulkRequests(Napi::Array addresses, std::vector<BulkRequest>& out) {
  return addressOnlyEntries(addresses, out);
}

OvResult toBulkRequestsWithValues(Napi::Array addresses, const std::vector<Variant>& values,
                                  std::vector<BulkRequest>& out) {
  const uint32_t length = addresses.Length();
  if (length != values.size()) return OV_INVALID_VALUE;
  if (tooLong(length)) return OV_LIMIT_MAX;
  return entriesFromAddresses(addresses, length, out,
                              [&](BulkRequest& request, uint32_t i) { return request.value.assign(values[i]); });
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

Napi::Array toJsBulkResults(Napi::Env env, const std::vector<orvane::BulkResult>& results) {
  Napi::Array array = Napi::Array::New(env, results.size());
  for (size_t i = 0; i < results.size(); ++i) {
    const orvane::BulkResult& entry = results[i];
    array.Set(static_cast<uint32_t>(i),
              frozenObject(env, {
                                    {"value", toJsValue(env, entry.value)},
                                    {"type", Napi::String::New(env, entry.value.typeName())},
                                    {"address", Napi::String::New(env, entry.address.data(), entry.address.size())},
                                    {"timestamp", Napi::Date::New(env, orvane::timestampToUnixMs(entry.timestamp))},
                                    {"result", makeResultObject(env, entry.result)},
                                }));
  }
  if (napi_object_freeze(env, array) != napi_ok && !env.IsExceptionPending()) {
    Napi::Error::New(env).ThrowAsJavaScriptException();
  }
  return array;
}

}  // namespace addon

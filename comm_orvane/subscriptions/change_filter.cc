/*
 * Decides whether a new value differs enough from the last one sent to be worth a notification.
 * isChange settles identical bytes and differing types first, and only then has numericValue
 * decode both sides to compare them as doubles against the dead band. Whatever cannot be decoded
 * as a numeric scalar, such as text or an array, counts as changed once its bytes differ.
 */
#include "subscriptions/change_filter.h"

#include <cmath>
#include <cstring>

#include "protocol/body_writer.h"
#include "variant/variant.h"

namespace orvane::subscriptions {

namespace {

// Copies the bytes out because nothing guarantees their alignment for T. Converting to double
// rounds 64-bit integers beyond 2^53, so close large values can compare as equal there.
template <typename T>
double load(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return static_cast<double>(value);
}

}  // namespace

bool numericValue(const std::vector<uint8_t>& encoded, double& out) {
  if (encoded.size() < protocol::kValueHeaderSize) return false;
  int32_t type = 0;
  uint64_t size = 0;
  std::memcpy(&type, encoded.data(), 4);
  std::memcpy(&size, encoded.data() + 4, 8);
  const uint8_t* bytes = encoded.data() + protocol::kValueHeaderSize;
  const size_t available = encoded.size() - protocol::kValueHeaderSize;
  // The declared size must be exactly the width of one element, so an Int32 array of two (size 8)
  // is refused rather than read as its first element.
  auto fits = [&](size_t width) { return size == width && available >= width; };
  switch (static_cast<VariantType>(type)) {
    case VariantType::Int8:
      if (!fits(1)) return false;
      out = load<int8_t>(bytes);
      return true;
    case VariantType::UInt8:
      if (!fits(1)) return false;
      out = load<uint8_t>(bytes);
      return true;
    case VariantType::Int16:
      if (!fits(2)) return false;
      out = load<int16_t>(bytes);
      return true;
    case VariantType::UInt16:
      if (!fits(2)) return false;
      out = load<uint16_t>(bytes);
      return true;
    case VariantType::Int32:
      if (!fits(4)) return false;
      out = load<int32_t>(bytes);
      return true;
    case VariantType::UInt32:
      if (!fits(4)) return false;
      out = load<uint32_t>(bytes);
      return true;
    case VariantType::Int64:
      if (!fits(8)) return false;
      out = load<int64_t>(bytes);
      return true;
    case VariantType::UInt64:
      if (!fits(8)) return false;
      out = load<uint64_t>(bytes);
      return true;
    case VariantType::Float:
      if (!fits(4)) return false;
      out = load<float>(bytes);
      return true;
    case VariantType::Double:
      if (!fits(8)) return false;
      out = load<double>(bytes);
      return true;
    default:
      return false;
  }
}

bool isChange(const SubscriptionRules& rules, const std::vector<uint8_t>& last, const std::vector<uint8_t>& next) {
  if (last == next) return false;
  if (rules.deadBandKind == DeadBand::None || last.size() < 4 || next.size() < 4 ||
      std::memcmp(last.data(), next.data(), 4) != 0) {
    return true;
  }
  double before = 0, after = 0;
  if (!numericValue(last, before) || !numericValue(next, after)) return true;
  // NaN compares unequal to everything: a move into or out of it is a change.
  if (std::isnan(before) != std::isnan(after)) return true;
  // A percentage is taken of the configured range, or of the last value when there is none: 5
  // percent of a range from 0 to 200 gives a span of 10, of a last value of -40 a span of 2.
  const double span =
      rules.deadBandKind == DeadBand::Absolute
          ? rules.deadBand
          : rules.deadBand / 100.0 * (rules.hasRange ? std::fabs(rules.rangeHigh - rules.rangeLow) : std::fabs(before));
  // Strictly greater: a move of exactly the span is no change. Two NaNs with different bits also
  // end here and compare false.
  return std::fabs(after - before) > span;
}

}  // namespace orvane::subscriptions

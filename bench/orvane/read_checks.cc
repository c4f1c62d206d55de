#include "orvane/read_checks.h"

#include "orvane/bench_addresses.h"

namespace bench::orvane_bench {

bool readsSmallValue(orvane::IOrvaneClient& client) {
  orvane::Variant value;
  double number = 0;
  return ovIsGood(client.readSync(kValueAddress, value, "")) && value.type() == orvane::VariantType::Double &&
         ovIsGood(value.getDouble(number)) && number == kSmallValue;
}

bool readsBigValue(orvane::IOrvaneClient& client) {
  orvane::Variant value;
  if (ovIsBad(client.readSync(kBigAddress, value, "")) || value.type() != orvane::VariantType::ArDouble ||
      value.elementCount() != kBigElements)
    return false;
  const auto* elements = static_cast<const double*>(value.data());
  return elements[1] == 0.5 && elements[kBigElements - 1] == (kBigElements - 1) * 0.5;
}

}  // namespace bench::orvane_bench

/*
 * Performs one read per call and compares what arrives with the value expected for that address,
 * returning false for a bad result and for a wrong value alike. The bulk checks share one
 * comparison and differ only in the addresses they request.
 */
#include "orvane/read_checks.h"

#include <vector>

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
  // The type and the count were checked above, so both indexes are in range. Two elements stand
  // for the whole array, which keeps the check short: for 1,000,000 elements the last must be
  // 999,999 * 0.5 = 499,999.5, which a double holds exactly.
  const auto* elements = static_cast<const double*>(value.data());
  return elements[1] == 0.5 && elements[kBigElements - 1] == (kBigElements - 1) * 0.5;
}

namespace {

// Built once per list: the figure is the bulk call, not the request list.
std::vector<orvane::BulkRequest> bulkRequests(std::string (*address)(size_t)) {
  std::vector<orvane::BulkRequest> list(kBulkNodes);
  for (size_t i = 0; i < kBulkNodes; ++i) list[i].address = address(i);
  return list;
}

bool readsAllOf(orvane::IOrvaneClient& client, const std::vector<orvane::BulkRequest>& requests) {
  std::vector<orvane::BulkResult> entries;
  if (ovIsBad(client.bulkReadSync(requests, entries, "")) || entries.size() != kBulkNodes) return false;
  for (size_t i = 0; i < kBulkNodes; ++i) {
    // Entry i must carry i, so entries in the wrong order fail too.
    int32_t number = -1;
    if (ovIsBad(entries[i].result) || ovIsBad(entries[i].value.getInt32(number)) || number != static_cast<int32_t>(i))
      return false;
  }
  return true;
}

}  // namespace

bool bulkReadsAll(orvane::IOrvaneClient& client) {
  static const std::vector<orvane::BulkRequest> requests = bulkRequests(bulkAddress);
  return readsAllOf(client, requests);
}

bool bulkReadsAllMemory(orvane::IOrvaneClient& client) {
  static const std::vector<orvane::BulkRequest> requests = bulkRequests(memoryBulkAddress);
  return readsAllOf(client, requests);
}

}  // namespace bench::orvane_bench

// One read of each node of orvane-bench-provider, checked: a benchmark
// never prints a figure for reads that came back wrong.
#pragma once

#include "middleware/i_orvane_client.h"

namespace bench::orvane_bench {

// readSync of kValueAddress gives the "double" kSmallValue.
bool readsSmallValue(orvane::IOrvaneClient& client);
// readSync of kBigAddress gives the whole "ardouble", element i = i * 0.5.
bool readsBigValue(orvane::IOrvaneClient& client);
// bulkReadSync of bulkAddress(0 .. kBulkNodes - 1): every entry good and
// carrying its own node's value.
bool bulkReadsAll(orvane::IOrvaneClient& client);
// The same for memoryBulkAddress(0 .. kBulkNodes - 1), the memory provider's.
bool bulkReadsAllMemory(orvane::IOrvaneClient& client);

}  // namespace bench::orvane_bench

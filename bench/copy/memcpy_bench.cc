// The copy-speed yardstick for the module's conversion of a large value: a
// plain memcpy of 8 MB (1,000,000 doubles), into a warm buffer and into
// fresh pages from the kernel (which pay their first-touch faults, as the
// backing store of a new 8 MB typed array does). malloc is not used for the
// fresh case: after the first free glibc serves 8 MB from its heap again.
// Usage: memcpy-bench [--results FILE]
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/latency.h"
#include "common/options.h"
#include "common/report.h"

namespace {

constexpr size_t kBytes = 1000000 * sizeof(double);
constexpr size_t kRounds = 50;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

Buffer allocate() {
  Buffer buffer(static_cast<char*>(std::malloc(kBytes)));
  if (!buffer) throw std::bad_alloc();
  return buffer;
}

// Pages straight from the kernel, returned on destruction.
class FreshPages {
 public:
  FreshPages() : data_(::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
    if (data_ == MAP_FAILED) throw std::bad_alloc();
  }
  ~FreshPages() { ::munmap(data_, kBytes); }
  FreshPages(const FreshPages&) = delete;
  FreshPages& operator=(const FreshPages&) = delete;
  char* get() const { return static_cast<char*>(data_); }

 private:
  void* data_;
};

template <typename Copy>
bench::LatencySummary timeCopies(Copy&& copy) {
  std::vector<double> us;
  for (size_t i = 0; i < kRounds + 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    copy();
    const auto end = std::chrono::steady_clock::now();
    if (i >= 3) us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  return bench::summarize(std::move(us));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string results = bench::Options(argc, argv).get("--results");
  Buffer source = allocate();
  for (size_t i = 0; i < kBytes; ++i) source.get()[i] = static_cast<char>(i * 7);
  Buffer warm = allocate();
  std::memset(warm.get(), 0, kBytes);
  volatile char sink = 0;

  const bench::LatencySummary warmCopy = timeCopies([&] {
    std::memcpy(warm.get(), source.get(), kBytes);
    sink = warm.get()[kBytes - 1];
  });
  const bench::LatencySummary freshCopy = timeCopies([&] {
    FreshPages fresh;
    std::memcpy(fresh.get(), source.get(), kBytes);
    sink = fresh.get()[kBytes - 1];
  });
  // What a zero-filled allocation followed by a copy costs: two passes.
  const bench::LatencySummary zeroThenCopy = timeCopies([&] {
    FreshPages fresh;
    std::memset(fresh.get(), 0, kBytes);
    std::memcpy(fresh.get(), source.get(), kBytes);
    sink = fresh.get()[kBytes - 1];
  });
  (void)sink;

  bench::recordResult(results, "memcpy.warm.median_us", warmCopy.medianUs);
  bench::recordResult(results, "memcpy.fresh.median_us", freshCopy.medianUs);
  bench::recordResult(results, "memcpy.zero_then_copy.median_us", zeroThenCopy.medianUs);
  bench::printHeading("memcpy of 8 MB (the yardstick of the large-value conversion)");
  bench::printLatency("memcpy into a warm buffer", warmCopy);
  bench::printLatency("memcpy into fresh pages (mmap, munmap)", freshCopy);
  bench::printLatency("memset + memcpy into fresh pages", zeroThenCopy);
  return 0;
}

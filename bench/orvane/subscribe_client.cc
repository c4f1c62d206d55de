// A C++ subscriber, the baseline of the JavaScript subscription benchmark:
//   orvane-subscribe-client --ipc DIR --prefix P --nodes N
// prints "ready" once connected, then obeys stdin lines:
//   start   creates a subscription (immediate publishing, queues of 1000)
//           and subscribes "P0" ... "P<N-1>"; answers "started"
//   stop    unsubscribes; answers "received <notifications> <seconds from
//           the first to the last> <p50 us> <p99 us>", the latencies of the
//           values that were CLOCK_MONOTONIC times in ns (those of the
//           provider's "rate" command; 0 when there were none)
// "quit" (or the end of stdin) ends it.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/program.h"
#include "middleware/orvane_system.h"
#include "schemas/subscription_properties_generated.h"

namespace bench::orvane_bench {
namespace {

namespace fb = orvane::schemas;
using Clock = std::chrono::steady_clock;

orvane::Variant properties(const std::string& id) {
  flatbuffers::FlatBufferBuilder builder;
  const auto queue = fb::CreateProperty(builder, fb::PropertyValue::Queue, fb::CreateQueue(builder, 1000).Union());
  const auto list = builder.CreateVector(std::vector<flatbuffers::Offset<fb::Property>>{queue});
  builder.Finish(fb::CreateSubscriptionProperties(builder, builder.CreateString(id), 0, 0, list, 0));
  orvane::Variant value;
  value.setFromBytes(orvane::VariantType::Flatbuffers, builder.GetBufferPointer(), builder.GetSize());
  return value;
}

int run(const Options& options) {
  const std::string prefix = options.get("--prefix", "change/n");
  const long nodes = options.getInt("--nodes", 100);
  orvane::OrvaneSystem system(options.get("--ipc"));
  system.start(false);
  std::unique_ptr<orvane::IOrvaneClient> client(system.factory()->createClient("ipc://"));
  if (!client) throw std::runtime_error("failed to create client");
  client->setTimeout(orvane::TimeoutSetting::ZmqHWMSnd, 1000);
  std::printf("ready\n");
  std::fflush(stdout);
  std::atomic<uint64_t> received{0};
  std::atomic<int64_t> firstNs{0}, lastNs{0};
  std::mutex latencyMutex;
  std::vector<double> latenciesUs;
  std::string command;
  int round = 0;
  std::string id;
  while (std::cin >> command && command != "quit") {
    if (command == "start") {
      received = 0;
      firstNs = 0;
      {
        std::lock_guard<std::mutex> lock(latencyMutex);
        latenciesUs.clear();
      }
      id = "bench-" + std::to_string(++round);
      const OvResult created = client->createSubscriptionSync(
          properties(id),
          [&](OvResult, const std::vector<orvane::NotifyItem>& items) {
            const int64_t now = Clock::now().time_since_epoch().count();
            int64_t expected = 0;
            firstNs.compare_exchange_strong(expected, now);
            lastNs = now;
            received += items.size();
            timespec clock{};
            clock_gettime(CLOCK_MONOTONIC, &clock);
            const uint64_t nowNs = static_cast<uint64_t>(clock.tv_sec) * 1000000000ULL + clock.tv_nsec;
            std::lock_guard<std::mutex> lock(latencyMutex);
            for (const orvane::NotifyItem& item : items) {
              uint64_t sentNs = 0;
              // Flood values are small counters; paced ones are times.
              if (ovIsGood(item.data.getUInt64(sentNs)) && sentNs > 1000000000000ULL && sentNs <= nowNs) {
                latenciesUs.push_back((nowNs - sentNs) / 1000.0);
              }
            }
          },
          "");
      std::set<std::string> addresses;
      for (long i = 0; i < nodes; ++i) addresses.insert(prefix + std::to_string(i));
      const OvResult subscribed = client->subscribeMultiSync(id, addresses);
      std::printf(ovIsGood(created) && ovIsGood(subscribed) ? "started\n" : "failed\n");
    } else if (command == "stop") {
      client->unsubscribeAllSync(id);
      std::vector<double> sorted;
      {
        std::lock_guard<std::mutex> lock(latencyMutex);
        sorted = latenciesUs;
      }
      std::sort(sorted.begin(), sorted.end());
      // The first tenth warms up.
      sorted.erase(sorted.begin(), sorted.begin() + sorted.size() / 10);
      const auto rank = [&](double f) {
        return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, static_cast<size_t>(f * sorted.size()))];
      };
      std::printf("received %llu %.6f %.1f %.1f\n", static_cast<unsigned long long>(received.load()),
                  (lastNs - firstNs) / 1e9, rank(0.5), rank(0.99));
    }
    std::fflush(stdout);
  }
  client.reset();
  system.stop(true);
  return 0;
}

}  // namespace
}  // namespace bench::orvane_bench

int main(int argc, char** argv) {
  return bench::runProgram("orvane-subscribe-client", argc, argv, bench::orvane_bench::run);
}

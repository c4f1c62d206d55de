/*
 * Connects, proves the connection with one read, then reads in a loop until the end time and
 * writes the round trips to a file. The lines on stdout are the protocol with the parent process:
 * "ready" lets it go on, "done" tells it that the file can be read.
 */
#include "ceiling/ceiling_client.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvane/orvane_rig.h"

namespace bench::ceiling {

using Clock = std::chrono::steady_clock;

namespace {

Clock::time_point fromNs(long long ns) { return Clock::time_point(std::chrono::nanoseconds(ns)); }

}  // namespace

int runClient(const Options& options) {
  const std::string address = options.get("--address");
  const Clock::time_point start = fromNs(std::stoll(options.get("--start-ns")));
  const Clock::time_point end = fromNs(std::stoll(options.get("--end-ns")));
  orvane_bench::OrvaneConnection connection(options.get("--ipc"), options.get("--remote", "ipc://"));
  auto read = [&] {
    orvane::Variant value;
    if (ovIsBad(connection.client().readSync(address, value, "")))
      throw std::runtime_error("readSync " + address + " failed");
  };
  // Throws when the node cannot be read, so "ready" is never printed for a broken setup.
  read();
  std::printf("ready\n");
  std::fflush(stdout);
  std::vector<double> samples;
  // Room for 1,048,576 samples, so the vector does not reallocate between timed reads before that.
  samples.reserve(1 << 20);
  // Reads before the window warm this client up while the others start.
  for (Clock::time_point began = Clock::now(); began < end; began = Clock::now()) {
    read();
    // The start of a read decides: one that begins before the window is dropped, one that begins
    // just before the end counts even if it finishes later.
    if (began >= start) samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count());
  }
  std::ofstream out(options.get("--out"), std::ios::binary);
  out.write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(double)));
  if (!out) throw std::runtime_error("cannot write the samples");
  // Closed before "done" is printed, because the parent opens the file on that line.
  out.close();
  std::printf("done %zu\n", samples.size());
  std::fflush(stdout);
  return 0;
}

}  // namespace bench::ceiling

// The floor of a cross-site call: a bare NATS request/reply of a payload of
// the given size, between two connections to the same servers, the
// responder echoing a reply of the same size. Prints "median_us p99_us".
//
//   orvane-nats-round-trip URL BYTES SAMPLES
#include <nats/nats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The handle stays null until connect() fills it, so the destructor can run on any return path of
// main, even when just the first of the two connections was opened.
struct Connection {
  natsConnection* handle = nullptr;
  ~Connection() {
    if (handle != nullptr) natsConnection_Destroy(handle);
  }
};

// The library hands the message over to this callback, which must destroy it, but not before the
// publish has read its reply subject and data.
void echo(natsConnection* connection, natsSubscription*, natsMsg* message, void*) {
  natsConnection_Publish(connection, natsMsg_GetReply(message), natsMsg_GetData(message),
                         natsMsg_GetDataLength(message));
  natsMsg_Destroy(message);
}

bool connect(const char* url, Connection& out) {
  natsOptions* options = nullptr;
  if (natsOptions_Create(&options) != NATS_OK) return false;
  natsOptions_SetURL(options, url);
  // Each message is written to the socket at once; otherwise the library's buffering delay would
  // be counted in the round trip.
  natsOptions_SetSendAsap(options, true);
  const bool ok = natsConnection_Connect(&out.handle, options) == NATS_OK;
  // The connection works on its own copy of the options, so they can go as soon as the connect
  // call returns.
  natsOptions_Destroy(options);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: orvane-nats-round-trip URL BYTES SAMPLES\n");
    return 2;
  }
  const size_t bytes = std::strtoul(argv[2], nullptr, 10);
  const int samples = std::atoi(argv[3]);
  Connection responder, requester;
  if (!connect(argv[1], responder) || !connect(argv[1], requester)) return 1;
  natsSubscription* subscription = nullptr;
  if (natsConnection_Subscribe(&subscription, responder.handle, "bench.echo", echo, nullptr) != NATS_OK) return 1;
  // Waits until the server has processed the subscription. Without it the first request, sent over
  // the other connection, could arrive while nobody listens on the subject.
  natsConnection_Flush(responder.handle);
  const std::string payload(bytes, 'x');
  std::vector<double> times;
  // A tenth more rounds than asked for: 1000 samples make 1100 rounds, of which the first 100 are
  // warm-up and not kept.
  for (int i = 0; i < samples + samples / 10; ++i) {
    const auto start = std::chrono::steady_clock::now();
    natsMsg* reply = nullptr;
    if (natsConnection_Request(&reply, requester.handle, "bench.echo", payload.data(), static_cast<int>(bytes), 5000) !=
        NATS_OK)
      return 1;
    const bool right = static_cast<size_t>(natsMsg_GetDataLength(reply)) == bytes;
    natsMsg_Destroy(reply);
    if (!right) return 1;
    if (i >= samples / 10)
      times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  natsSubscription_Destroy(subscription);
  std::sort(times.begin(), times.end());
  // Of 1000 sorted times these are the ones at index 500 and 990.
  std::printf("%.1f %.1f\n", times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)]);
  return 0;
}

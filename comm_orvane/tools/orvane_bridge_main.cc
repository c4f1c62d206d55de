// orvane-bridge: joins this machine's broker to other sites through NATS.
// It exports the local tree to other sites and imports theirs under
// "sites/<site>/**", until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <string>

#include "bridge/bridge_options.h"
#include "bridge/credentials_file.h"
#include "bridge/exporter.h"
#include "bridge/importer.h"
#include "bridge/last_values_command.h"
#include "bridge/lease_exporter.h"
#include "bridge/nats_link.h"
#include "bridge/request_tracker.h"
#include "bridge/value_mirror.h"
#include "middleware/orvane_system.h"

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "0"
#endif

namespace {

// Prints the message and gives back 1, so a failed step in main can end with one return. Bad
// options exit with 2 instead.
int fail(const std::string& message) {
  std::fprintf(stderr, "orvane-bridge: %s\n", message.c_str());
  return 1;
}

// Blocks the stop signals in every thread started after it, and waits.
struct StopSignals {
  // Filled once by the constructor and read again by wait(): sigwait needs the same set that was
  // blocked.
  sigset_t set;
  StopSignals() {
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A blocked signal stays pending, so a SIGTERM that comes during startup is not lost; wait()
    // collects it afterwards.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  }
  int wait() const {
    int signal = 0;
    sigwait(&set, &signal);
    return signal;
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace orvane::bridge;
  BridgeOptions options;
  std::string error;
  if (!parseBridgeOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "orvane-bridge: %s\n%s", error.c_str(), bridgeUsage());
    return 2;
  }
  if (options.help) {
    std::fputs(bridgeUsage(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("orvane-bridge %s (NATS C client %s)\n", ORVANE_VERSION, nats_GetVersion());
    return 0;
  }
  NatsCredentials credentials;
  // Without a credentials file the link is opened with default credentials; a file that was named
  // but cannot be read ends the program.
  if (!options.credentialsFile.empty() && ovIsBad(readCredentialsFile(options.credentialsFile, credentials, error)))
    return fail(error);

  // This mode needs just the NATS link. It returns before the stop signals are blocked and before
  // the local middleware starts.
  if (options.lastValues) {
    NatsLink link;
    if (ovIsBad(link.open(options, credentials, error))) return fail(error);
    return printLastValues(link, options);
  }

  // Must come before system.start and link.open, so that threads they start inherit the blocked
  // mask and the signals are left for signals.wait().
  const StopSignals signals;
  orvane::OrvaneSystem system(options.ipcDir);
  if (ovIsBad(system.start(false))) return fail("cannot start the middleware for " + options.ipcDir);

  NatsLink link;
  if (ovIsBad(link.open(options, credentials, error))) return fail(error);
  RequestTracker tracker(link);
  Exporter exporter(link, system, options);
  LeaseExporter leases(link, system, options);
  // The exporter passes such requests on here: "sub.lease" and "own" go to the lease exporter,
  // which answers through the exporter, and other names get an OV_UNSUPPORTED refusal. The lambda
  // holds references, so leases and exporter must outlive its use.
  exporter.setServiceHandler([&](const std::string& service, natsMsg* request, orvane::IOrvaneClient&) {
    if (service == "sub.lease" || service == "own") return leases.serve(request, exporter);
    Bytes body;
    encodeRefusal(false, OV_UNSUPPORTED, body);
    exporter.reply(request, body);
  });
  Importer importer(tracker, link, system, options);
  ValueMirror mirror(link, system, options);
  leases.start();
  // The chain stops at the first bad result, so `error` describes that step and later ones are not
  // started. The lease subject is added once the exporter itself has started.
  if (ovIsBad(tracker.start(error)) || ovIsBad(exporter.start(error)) ||
      ovIsBad(exporter.alsoServe(leases.ownSubject(), error)) || ovIsBad(importer.start(error)) ||
      ovIsBad(mirror.start(error)))
    return fail(error);
  std::printf("orvane-bridge: site %s on %s, ready\n", options.site.c_str(), options.ipcDir.c_str());
  // Output to a pipe is buffered, so without the flush a parent process waiting for "ready" might
  // not see it.
  std::fflush(stdout);

  signals.wait();
  // Pending requests end first, answered while their provider is still up.
  tracker.stop();
  mirror.stop();
  importer.stop();
  exporter.stop();
  leases.stop();
  // Closed after the objects built on the link have been stopped, with the middleware system last.
  link.close();
  system.stop(false);
  return 0;
}

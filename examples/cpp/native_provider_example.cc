// A native provider serving three nodes and a client reading and writing
// them, in one process with its own broker: what a C++ program does with the
// installed middleware package alone.
//
//   native_provider_example [ipc-directory]
//
// Without an argument it runs in a fresh temporary directory. It prints what
// the client sees and exits with 1 if anything differs from what the
// provider served.
#include <comm_orvane/middleware/orvane_system.h>
#include <comm_orvane/variant/variant.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using orvane::ResponseCallback;
using orvane::Variant;

// The provider's nodes. Requests arrive on the provider's middleware thread,
// one at a time; the state is atomic all the same because the owner reads
// it from its own thread at the end.
class ExampleNodes : public orvane::IProviderNode {
 public:
  void onRead(const std::string& address, const Variant*, const ResponseCallback& callback) override {
    Variant value;
    if (address == "example/greeting") {
      value.setString("hello from C++");
    } else if (address == "example/reads") {
      value.setInt32(++reads_);
    } else if (address == "example/setpoint") {
      value.setDouble(setpoint_.load());
    } else {
      callback(OV_INVALID_ADDRESS, nullptr);
      return;
    }
    callback(OV_OK, &value);
  }

  void onWrite(const std::string& address, const Variant* data, const ResponseCallback& callback) override {
    double setpoint = 0;
    if (address != "example/setpoint") return callback(OV_UNSUPPORTED, nullptr);
    if (data == nullptr || ovIsBad(data->getDouble(setpoint))) return callback(OV_TYPE_MISMATCH, nullptr);
    setpoint_ = setpoint;
    callback(OV_OK, nullptr);
  }

  void onCreate(const std::string&, const Variant*, const ResponseCallback& callback) override {
    callback(OV_UNSUPPORTED, nullptr);
  }
  void onRemove(const std::string&, const ResponseCallback& callback) override { callback(OV_UNSUPPORTED, nullptr); }
  void onBrowse(const std::string&, const ResponseCallback& callback) override { callback(OV_UNSUPPORTED, nullptr); }
  void onMetadata(const std::string&, const ResponseCallback& callback) override { callback(OV_UNSUPPORTED, nullptr); }

 private:
  std::atomic<int32_t> reads_{0};
  std::atomic<double> setpoint_{21.5};
};

int failures = 0;

void expect(bool holds, const char* what) {
  std::printf("%s %s\n", holds ? "ok  " : "FAIL", what);
  if (!holds) ++failures;
}

std::string textOf(const Variant& value) {
  if (value.type() != orvane::VariantType::String || value.byteSize() == 0) return "";
  return std::string(static_cast<const char*>(value.data()), value.byteSize() - 1);
}

// A fresh private directory for the broker's socket, removed at the end.
struct TempDir {
  std::string path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-example-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

int main(int argc, char** argv) {
  TempDir temp;
  const std::string ipcPath = argc > 1 ? argv[1] : temp.path;
  if (ipcPath.empty()) {
    std::perror("mkdtemp");
    return 2;
  }

  orvane::OrvaneSystem system(ipcPath);
  // With the embedded broker, or the one already serving the directory.
  if (ovIsBad(system.start(true))) {
    std::fprintf(stderr, "no broker can serve %s\n", ipcPath.c_str());
    return 2;
  }

  ExampleNodes nodes;
  std::unique_ptr<orvane::IOrvaneProvider> provider(system.factory5()->createProvider("ipc://"));
  std::unique_ptr<orvane::IOrvaneClient> client(system.factory()->createClient("ipc://"));
  if (!provider || !client) {
    std::fprintf(stderr, "no provider or client for ipc://\n");
    return 2;
  }
  expect(ovIsGood(provider->start()), "provider started");
  expect(ovIsGood(provider->registerNode("example/**", &nodes)), "provider registered example/**");

  Variant value;
  expect(ovIsGood(client->readSync("example/greeting", value, "")) && textOf(value) == "hello from C++",
         "read example/greeting: \"hello from C++\"");
  int32_t reads = 0;
  client->readSync("example/reads", value, "");
  client->readSync("example/reads", value, "");
  expect(ovIsGood(value.getInt32(reads)) && reads == 2, "read example/reads twice: 2");

  Variant setpoint;
  setpoint.setDouble(23.25);
  expect(ovIsGood(client->writeSync("example/setpoint", setpoint, "")), "write example/setpoint 23.25");
  double readBack = 0;
  expect(ovIsGood(client->readSync("example/setpoint", value, "")) && ovIsGood(value.getDouble(readBack)) &&
             readBack == 23.25,
         "read example/setpoint: 23.25");
  expect(client->readSync("example/missing", value, "") == OV_INVALID_ADDRESS,
         "read example/missing: OV_INVALID_ADDRESS");

  // Clients and providers go before the system that made them; stop returns
  // once no node call is in progress, so `nodes` may go after it.
  client.reset();
  provider->stop();
  provider.reset();
  system.stop(true);
  std::printf("%s\n", failures == 0 ? "all good" : "something differed");
  return failures == 0 ? 0 : 1;
}

// The JSON sequences behind Client.readJson and Client.writeJson, run with
// the middleware's blocking calls: JsonExchange's steps, each call made on
// the JavaScript thread. Lives on the stack for one call.
#pragma once

#include <cstdint>
#include <string>

#include "client/json_exchange.h"
#include "middleware/i_flatbuffer_json.h"
#include "middleware/i_orvane_client.h"
#include "middleware/ov_result.h"

class ClientJson {
 public:
  // Neither pointer is owned.
  ClientJson(orvane::IOrvaneClient* client, orvane::IFlatbufferJson* converter)
      : client_(client), converter_(converter) {}
  ClientJson(const ClientJson&) = delete;
  ClientJson& operator=(const ClientJson&) = delete;

  // `json`: on entry the read argument's JSON (empty for none); on a good
  // result the JSON of the value read (unchanged when the read gave no value).
  // `detail` explains a failure.
  OvResult readJson(const std::string& address, std::string& json, std::string& detail, int32_t indentStep,
                    const std::string& trailing);
  // `json`: on entry the text to write; afterwards the JSON of the answer.
  OvResult writeJson(const std::string& address, std::string& json, std::string& detail, int32_t indentStep,
                     const std::string& trailing);

 private:
  OvResult run(JsonOperation operation, const std::string& address, std::string& json, std::string& detail,
               int32_t indentStep, const std::string& trailing);
  // Leaves the answer in request.value.
  OvResult call(JsonRequest& request, const std::string& trailing);

  orvane::IOrvaneClient* client_;
  orvane::IFlatbufferJson* converter_;
};

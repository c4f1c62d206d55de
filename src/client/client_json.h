// The JSON sequences behind Client.readJson and Client.writeJson: convert
// the input JSON to a Variant, make the middleware call, convert its answer
// back to JSON. Values that the converter cannot handle alone take their
// type from the node's metadata: a reference from a role ("readInType", ...)
// to a type address, whose value is the type. Lives on the stack for one
// call on the JavaScript thread; every middleware call is synchronous.
#pragma once

#include <cstdint>
#include <string>

#include "middleware/i_flatbuffer_json.h"
#include "middleware/i_orvane_client.h"
#include "middleware/ov_result.h"

class ClientJson {
 public:
  // Neither pointer is owned.
  ClientJson(orvane::IOrvaneClient* client, orvane::IFlatbufferJson* converter)
      : client_(client), converter_(converter) {}
  virtual ~ClientJson() = default;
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

  // The type address that the node's metadata gives for `role`, falling
  // back from "readInType"/"readOutType" to "readType" and from
  // "writeInType"/"writeOutType" to "writeType". OV_TYPE_MISMATCH for
  // metadata that is no valid NodeMetadata buffer; OV_INVALID_ADDRESS when no
  // reference (or one without an address) serves the role.
  OvResult lookupTypeAddress(const std::string& address, const std::string& role, std::string& typeAddress,
                             const std::string& trailing);

 private:
  enum class Operation { Read, Write };

  OvResult run(Operation operation, const std::string& address, std::string& json, std::string& detail,
               int32_t indentStep, const std::string& trailing);
  // The type for `role`: its address from the metadata, then its value.
  OvResult readType(const std::string& address, const char* role, orvane::Variant& type, std::string& detail,
                    const std::string& trailing);

  orvane::IOrvaneClient* client_;
  orvane::IFlatbufferJson* converter_;
};

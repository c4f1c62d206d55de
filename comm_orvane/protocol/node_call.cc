/*
 * Maps an operation code to the matching node method and makes sure that a throwing node or an
 * unknown code still yields an answer. The return value says only that the request was dealt with,
 * as the outcome travels through respond.
 */
#include "protocol/node_call.h"

namespace orvane::protocol {

bool callNodeOperation(IProviderNode& node, Operation op, const std::string& address, const Variant* value,
                       const ResponseCallback& respond) {
  try {
    switch (op) {
      case Operation::Create:
        node.onCreate(address, value, respond);
        return true;
      case Operation::Remove:
        node.onRemove(address, respond);
        return true;
      case Operation::Browse:
        node.onBrowse(address, respond);
        return true;
      case Operation::Read:
        node.onRead(address, value, respond);
        return true;
      case Operation::Write:
        node.onWrite(address, value, respond);
        return true;
      case Operation::Metadata:
        node.onMetadata(address, respond);
        return true;
      default:
        break;
    }
  } catch (...) {
    // A node may have answered before it threw, so respond must tolerate a second call.
    respond(OV_FAILED, nullptr);
    return true;
  }
  // Outside the try block, so an exception from this respond is not answered again with OV_FAILED.
  respond(OV_UNSUPPORTED, nullptr);
  return true;
}

}  // namespace orvane::protocol

/*
 * Reads a provider's registration frame, checks it and applies it to the provider directory. Each
 * well-formed request with an acceptable address length ends in one log line and one answer,
 * whether it succeeded or was refused. A successful takeover then closes the connection that lost
 * the pattern. Nodes attached to the broker itself enter by `registerLocal`, which needs no frame
 * and sends no answer.
 */
#include "broker/registration_handler.h"

#include "broker/broker_connection.h"
#include "broker/local_nodes.h"
#include "broker/log_text.h"
#include "broker/value_encoding.h"
#include "protocol/body_reader.h"
#include "protocol/limits.h"

namespace orvane::broker {

using protocol::BodyReader;
using protocol::InFrame;
using protocol::Operation;
using protocol::ValueView;

namespace {

// The default stands for UnregisterType, so an operation added to this handler needs its own case
// or it is logged under the wrong name.
const char* registrationName(Operation op) {
  switch (op) {
    case Operation::RegisterNode:
      return "register node";
    case Operation::UnregisterNode:
      return "unregister node";
    case Operation::SetNodeTimeout:
      return "set the timeout of node";
    case Operation::RegisterType:
      return "register type";
    default:
      return "unregister type";
  }
}

}  // namespace

void RegistrationHandler::onFrame(BrokerConnection& connection, InFrame& frame) {
  const Operation op = frame.header.operation;
  BodyReader reader(frame.body.data(), frame.body.size());
  std::string_view address;
  uint32_t timeoutMs = 0;
  uint32_t flags = 0;
  ValueView type;
  bool valid = reader.getStringView(address);
  if (op == Operation::RegisterNode || op == Operation::SetNodeTimeout) {
    valid = valid && reader.getU32(timeoutMs);
    // The flags are optional: older providers send none.
    if (valid && !reader.atEnd()) valid = reader.getU32(flags);
  }
  if (op == Operation::RegisterType) valid = valid && reader.getValueView(type);
  // The body must be used up exactly: bytes left after the last expected field make the frame
  // malformed, just as a missing field does.
  if (!valid || !reader.atEnd()) return peers_.refuseFrame(connection, frame.header);
  if (protocol::addressTooLong(address)) return peers_.answer(connection, frame.header.requestId, OV_LIMIT_MAX, {});

  const uint64_t id = connection.id();
  // The instance comes from the peer's entry and not from the frame, so a registration cannot name
  // another instance in order to take over its patterns.
  const uint64_t instance = peers_.entry(id).instance;
  uint64_t replaced = 0;
  OvResult result = OV_OK;
  // Unregistering and timeouts touch only the provider's own registrations.
  const bool claims = op == Operation::RegisterNode || op == Operation::RegisterType;
  const bool permitted = !claims || access_.mayProvide(id, address);
  // A denied request is turned into Invalid so that it shares the logging and answering below.
  // `op` itself keeps its value, and the log still names what was attempted.
  switch (permitted ? op : Operation::Invalid) {
    case Operation::Invalid:
      result = OV_PERMISSION_DENIED;
      break;
    case Operation::RegisterNode:
      result = directory_.registerNode(address, id, instance, timeoutMs, replaced, flags);
      break;
    case Operation::UnregisterNode:
      result = directory_.unregisterNode(address, id);
      break;
    case Operation::SetNodeTimeout:
      result = directory_.setNodeTimeout(address, id, timeoutMs, flags);
      break;
    case Operation::RegisterType:
      // Only a Flatbuffers value can describe a type; anything else is refused before the
      // directory is touched.
      result = type.type != VariantType::Flatbuffers
                   ? OV_TYPE_MISMATCH
                   : directory_.registerType(address, id, instance, encodeValue(type), replaced);
      break;
    default:
      result = directory_.unregisterType(address, id);
      break;
  }
  options_.log.write(ovIsBad(result) ? LogLevel::Warning : LogLevel::Info, [&] {
    return connectionName(id) + (ovIsBad(result) ? ": refused to " : ": ") + registrationName(op) + " '" +
           printable(address) + "': " + ovResultName(result);
  });
  // The answer goes to the new connection before the old one is dropped. By now the directory has
  // moved the pattern, so cleaning up after the old connection leaves it in place.
  peers_.answer(connection, frame.header.requestId, result, {});
  // The same provider came back on a new connection: the old one is stale.
  if (replaced != 0) peers_.drop(replaced);
}

// Instance 0 means a local node can never take over a pattern held by another connection, so
// `replaced` stays 0 and needs no handling. Timeout 0 selects the broker's default. Access rules
// are not consulted here.
OvResult RegistrationHandler::registerLocal(uint64_t id, std::string_view pattern, bool reportsChanges) {
  uint64_t replaced = 0;
  const OvResult result =
      directory_.registerNode(pattern, id, 0, 0, replaced, reportsChanges ? protocol::kNodeReportsChanges : 0);
  options_.log.write(ovIsBad(result) ? LogLevel::Warning : LogLevel::Info, [&] {
    // Local ids start at `kFirstLocalNodeId`; the log counts from 1, so that first id appears as
    // "local node 1".
    return "local node " + std::to_string(id - kFirstLocalNodeId + 1) + (ovIsBad(result) ? ": refused to " : ": ") +
           registrationName(Operation::RegisterNode) + " '" + printable(pattern) + "': " + ovResultName(result);
  });
  return result;
}

}  // namespace orvane::broker

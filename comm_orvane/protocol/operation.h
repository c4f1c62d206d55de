// Operation codes of the wire protocol.
#pragma once

#include <cstdint>

namespace orvane::protocol {

enum class Operation : uint16_t {
  Invalid = 0,
  // Session: the first frame of a connection is Hello, answered by HelloAck.
  Hello = 1,
  HelloAck = 2,
  Ping = 3,
  Pong = 4,
  // Node operations; body: address, value. Answered by Response.
  Create = 10,
  Remove = 11,
  Browse = 12,
  Read = 13,
  Write = 14,
  Metadata = 15,
  // Bulk forms; body: count, then count x (address, value). Answered by BulkResponse.
  BulkCreate = 20,
  BulkRemove = 21,
  BulkBrowse = 22,
  BulkRead = 23,
  BulkWrite = 24,
  BulkMetadata = 25,
  // Answers; the code is in the header. Response body: value (may be empty).
  // BulkResponse body: count, then count x (result, timestamp, address, value).
  Response = 30,
  BulkResponse = 31,
  // Provider registrations; answered by Response.
  RegisterNode = 40,    // address pattern, u32 timeout ms
  UnregisterNode = 41,  // address pattern
  SetNodeTimeout = 42,  // address pattern, u32 timeout ms
  RegisterType = 43,    // address, value ("flatbuffers")
  UnregisterType = 44,  // address
  // Provider events; body: data value, info value. Not answered.
  PublishEvent = 50,
  // Subscriptions, on a client's subscription connection. Commands are
  // answered by Response; body: subscription id, then
  //   SubscriptionCreate: properties value ("flatbuffers"), u32 send limit, u32 receive limit
  //   SubscriptionAdd / SubscriptionRemove / SubscriptionModify: u32 count, count x address
  //   SubscriptionDelete: nothing more
  SubscriptionCreate = 60,
  SubscriptionAdd = 61,
  SubscriptionRemove = 62,
  SubscriptionModify = 63,
  SubscriptionDelete = 64,
  // Broker to client, not answered; body: subscription id, u32 count,
  // count x (i32 code, data value, info value).
  Notify = 65,
  // Broker to provider: u32 count, count x address. Answered by
  // SampleResponse: u32 count, count x (i32 code, value), in request order.
  Sample = 66,
  SampleResponse = 67,
  // Provider to broker, not answered: address, i32 code, value.
  ChangeReport = 68,
};

// Flags of RegisterNode and SetNodeTimeout, an optional u32 after the timeout.
inline constexpr uint32_t kNodeReportsChanges = 1;  // no sampling: the provider reports the node's changes

// True for Create ... Metadata.
bool isNodeOperation(Operation op);
// True for BulkCreate ... BulkMetadata.
bool isBulkOperation(Operation op);
// The single-node operation of a bulk operation.
Operation singleOf(Operation bulk);

}  // namespace orvane::protocol

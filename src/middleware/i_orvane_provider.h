// A provider connection: registers nodes and types with the broker and
// serves requests for its nodes. All calls are made from one thread at a
// time (the owner's); node operations are called on the provider's own
// middleware thread.
#pragma once

#include <cstdint>
#include <string>

#include "middleware/i_provider_node.h"
#include "middleware/ov_result.h"
#include "variant/variant.h"

namespace orvane {

class IOrvaneProvider {
 public:
  virtual ~IOrvaneProvider() = default;

  // `type` is a "flatbuffers" Variant holding a binary schema (.bfbs).
  virtual OvResult registerTypeVariant(const std::string& address, const Variant& type) = 0;
  // Reads the binary schema file at `bfbsPath` in this process.
  virtual OvResult registerType(const std::string& address, const std::string& bfbsPath) = 0;
  virtual OvResult getRegisteredType(const std::string& address, Variant& type) = 0;
  virtual OvResult unregisterType(const std::string& address) = 0;

  // `address` is an exact node address or a subtree "a/b/**". The node stays
  // owned by the caller and must outlive its registration. Returns once the
  // broker has accepted or refused the address (refused addresses are listed
  // by getRejectedNodePaths).
  virtual OvResult registerNode(const std::string& address, IProviderNode* node) = 0;
  // Returns only when no call into that node is in progress or can start.
  virtual OvResult unregisterNode(const std::string& address) = 0;
  // Request timeout in ms for `node`; may be set before registerNode.
  virtual OvResult setNodeTimeout(IProviderNode* node, uint32_t timeoutMs) = 0;

  virtual OvResult start() = 0;
  // Returns only when no call into any node is in progress or can start.
  virtual OvResult stop() = 0;
  virtual bool isConnected() = 0;
  // A "string" Variant; valid until the next call on this provider.
  virtual const Variant& getAuthToken() = 0;
  // "arstring" of the registered addresses, sorted.
  virtual OvResult getRegisteredNodePaths(Variant& paths) = 0;
  // "arstring" of the addresses the broker refused, sorted.
  virtual OvResult getRejectedNodePaths(Variant& paths) = 0;
  // `eventInfo` is a "flatbuffers" EventInfo table naming the event's node.
  virtual OvResult publishEvent(const Variant& data, const Variant& eventInfo) = 0;

  // For a node that knows its own changes and reports them with
  // reportChange: the broker then reads it only once after each subscribe
  // instead of sampling it. May be set before registerNode.
  virtual OvResult setNodeReportsChanges(IProviderNode* node, bool reports) = 0;
  // Any thread. Tells the broker's subscribers of `address` its new value,
  // or with a bad `status` (and a null value) that it failed or is gone.
  // Sent at once; OV_CLIENT_NOT_CONNECTED while not connected.
  virtual OvResult reportChange(const std::string& address, OvResult status, const Variant* value) = 0;
};

}  // namespace orvane

// The last address-only request list of one client, with the copy of the
// address strings it was read from. A program that polls sends the same
// addresses call after call; when every element is the same string as last
// time, the list is sent as it stands instead of its texts being read,
// split and copied anew, which was most of what converting such a list
// cost. JavaScript thread only.
#pragma once

#include <napi.h>

#include <cstdint>
#include <vector>

#include "middleware/bulk.h"

namespace addon {

class RequestListCache {
 public:
  // A longer list is not kept: it would hold its memory for the client's life.
  static constexpr uint32_t kMaxKeptEntries = uint32_t{1} << 16;

  // The kept copy of the address strings, or undefined.
  Napi::Value strings(Napi::Env env) const { return strings_.IsEmpty() ? env.Undefined() : strings_.Value(); }
  // Whether `strings` is the kept copy: a call made from a getter while the
  // addresses were read may have replaced it.
  bool holds(Napi::Value strings) const { return !strings_.IsEmpty() && strings_.Value().StrictEquals(strings); }
  const std::vector<orvane::BulkRequest>& requests() const { return requests_; }
  // Whether each kept string is what its UTF-8 text converts back to.
  bool roundTrips() const { return roundTrips_; }

  void keep(Napi::Array strings, bool roundTrips, std::vector<orvane::BulkRequest>&& requests) {
    strings_ = Napi::Persistent(strings);
    roundTrips_ = roundTrips;
    requests_ = std::move(requests);
  }

 private:
  Napi::Reference<Napi::Array> strings_;
  bool roundTrips_ = false;
  std::vector<orvane::BulkRequest> requests_;
};

}  // namespace addon

/*
 * Answers node requests from the registered patterns where no provider serves the address, and
 * completes provider answers afterwards. `routeRequest` runs before a request is forwarded and
 * yields either a provider or a finished answer. `applyRegistryFallbacks` works on the answer that
 * came back, changing result and value in place.
 */
#include "broker/registry_answers.h"

#include <set>
#include <string>

#include "broker/default_metadata.h"
#include "broker/value_encoding.h"

namespace orvane::broker {

using protocol::Operation;

Route routeRequest(const ProviderDirectory& directory, Operation op, std::string_view address) {
  Route route;
  const Registration* owner = directory.resolve(address);
  // A node registration always wins, for every operation. The pointer leads into the directory, so
  // it must be used before registrations change.
  if (owner != nullptr && !owner->isType) {
    route.provider = owner;
    return route;
  }
  std::vector<std::string> names;
  if (op == Operation::Browse) {
    if (directory.children(address, names)) {
      route.value = encodeStringList(names);
    } else {
      route.result = OV_INVALID_ADDRESS;
    }
  } else if (op == Operation::Metadata && (owner != nullptr || directory.hasNode(address))) {
    appendDefaultMetadataValue(route.value, address,
                               owner != nullptr ? DefaultNodeKind::Type : DefaultNodeKind::Folder);
  } else if (owner != nullptr && op == Operation::Read) {
    if (owner->typeValue != nullptr) route.value = *owner->typeValue;
  } else {
    // A type supports only Browse, Metadata and Read, so other operations on it are unsupported. A
    // plain folder has no value, so even a Read of it ends as an invalid address.
    route.result = owner != nullptr ? OV_UNSUPPORTED : OV_INVALID_ADDRESS;
  }
  // Errors carry an encoded value too, so the answer's body is not left empty.
  if (route.value.empty()) route.value = encodeNoValue();
  return route;
}

void applyRegistryFallbacks(const ProviderDirectory& directory, Operation op, std::string_view address,
                            OvResult& result, std::vector<uint8_t>& value) {
  if (op == Operation::Browse) {
    std::vector<std::string> registered;
    if (result == OV_UNSUPPORTED) {
      // The provider leaves browsing to the registry.
      directory.children(address, registered);
      // With nothing registered below, the client gets an empty list and OV_OK, not an error.
      value = encodeStringList(registered);
      result = OV_OK;
      return;
    }
    if (ovIsGood(result) && directory.children(address, registered) && !registered.empty()) {
      // Nodes that other providers registered below this one belong to the answer too.
      std::vector<std::string> names;
      // A list that cannot be decoded goes to the client as the provider sent it.
      if (!decodeStringList(value, names)) return;
      // The provider's names keep their order and only missing ones follow: "a", "b" merged with
      // registered "b", "c" gives "a", "b", "c".
      const std::set<std::string> known(names.begin(), names.end());
      for (std::string& name : registered) {
        if (known.count(name) == 0) names.push_back(std::move(name));
      }
      value = encodeStringList(names);
    }
    return;
  }
  if (op == Operation::Metadata && result == OV_UNSUPPORTED) {
    // The default metadata is appended, so whatever came with the refusal has to go first.
    value.clear();
    appendDefaultMetadataValue(value, address, DefaultNodeKind::ProviderNode);
    result = OV_OK;
  }
}

}  // namespace orvane::broker

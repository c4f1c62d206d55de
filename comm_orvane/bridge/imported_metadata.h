// Metadata of another site's nodes as this broker hands it on. A
// reference ("readType", "writeType", ...) names an address of that site,
// so its target is given as the address under which this broker imports
// it: a FlatBuffers value's type is then read from the site that named it,
// through the import, and never from a type of this broker that happens
// to have the same address.
#pragma once

#include <string>
#include <string_view>

#include "middleware/i_provider_node.h"
#include "variant/variant.h"

namespace orvane::bridge {

// `prefix` + "/" + `remote`, the site's root being the prefix itself: the
// inverse of ImportedSite's remote address, so a target that is not a
// canonical address still reaches that same address at the site.
std::string importedAddress(std::string_view prefix, std::string_view remote);

// `imported` is `metadata` with every reference target imported, when it
// is a NodeMetadata table with a target; otherwise it is left unknown and
// `metadata` goes on as it came (no table, one that does not verify, no
// target). Every other field is copied as it is, absent ones left absent.
OvResult importMetadata(std::string_view prefix, const Variant& metadata, Variant& imported);

// `callback`, answered with the metadata as importMetadata makes it.
ResponseCallback answeringImportedMetadata(std::string prefix, ResponseCallback callback);

}  // namespace orvane::bridge

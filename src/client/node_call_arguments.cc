#include "client/node_call_arguments.h"

#include "variant/from_js.h"

namespace addon {

namespace {

using orvane::VariantType;

// The requested type named by the optional argument `index`; Unknown when it
// is absent or names no type, so that the value's kind decides.
bool requestedType(Call& call, size_t index, const char* name, VariantType& out) {
  out = VariantType::Unknown;
  if (call.argc() <= index) return true;
  std::string typeName;
  if (!call.string(index, name, typeName)) return false;
  out = orvane::variantTypeFromName(typeName);
  return true;
}

bool convertedValue(Call& call, VariantType requested, const char* prefix, NodeCallArguments& out) {
  return call.converted(fromJsValue(call.env(), call.arg(1), requested, out.data), prefix);
}

}  // namespace

bool readArguments(Call& call, const bool& disposed, NodeCallArguments& out) {
  VariantType requested = VariantType::Unknown;
  // The disposed check precedes the type name and the conversion here. A
  // type name that is not a string is refused at the step where it is read.
  if (!call.count({1, 2, 3}) || !call.string(0, "address", out.address) || !call.live(disposed) ||
      !requestedType(call, 2, "argVariantType", requested))
    return false;
  // The state is checked again after the conversion.
  return call.argc() < 2 || (convertedValue(call, requested, "argument 'arg' invalid: ", out) && call.live(disposed));
}

bool writeArguments(Call& call, const bool& disposed, NodeCallArguments& out) {
  VariantType requested = VariantType::Unknown;
  return call.count({2, 3}) && call.string(0, "address", out.address) &&
         requestedType(call, 2, "writeValueVariantType", requested) &&
         convertedValue(call, requested, "argument 'writeValue' invalid: ", out) && call.live(disposed);
}

bool createArguments(Call& call, const bool& disposed, NodeCallArguments& out) {
  VariantType requested = VariantType::Unknown;
  return call.count({2, 3}) && call.string(0, "address", out.address) &&
         requestedType(call, 2, "argVariantType", requested) &&
         convertedValue(call, requested, "argument 'arg' invalid: ", out) && call.live(disposed);
}

bool addressArguments(Call& call, const bool& disposed, NodeCallArguments& out) {
  return call.count({1}) && call.string(0, "address", out.address) && call.live(disposed);
}

}  // namespace addon

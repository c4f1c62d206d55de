/*
 * Answers a path query such as `items[2].name` on a FlatBuffers value with a Variant holding the
 * part it names. The text becomes a list of steps, the schema is checked, the value is verified
 * against it, and then a walk moves one Place from the root table through each step. The last
 * place is converted by its kind; a table other than the root is returned as the whole buffer with
 * a new root offset. The walk follows offsets and type indexes without bounds checks, except on
 * element indexes, so both checks must come before it.
 */
#include "json/flatbuffers_query.h"

#include <flatbuffers/reflection.h>

#include <cstring>
#include <string>
#include <vector>

#include "json/checked_schema.h"

namespace orvane::json {

namespace {

using reflection::BaseType;

// `a[3]` gives the name `a` and the indexes {3}. The name is a view into the query text, which
// must outlive the steps.
struct Step {
  std::string_view name;
  std::vector<uint64_t> indexes;
};

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// name ("[" digits "]")* ("." name ("[" digits "]")*)*, or nothing at all.
bool parseQuery(std::string_view query, std::vector<Step>& steps) {
  size_t at = 0;
  while (at < query.size()) {
    // A step after the first must be led by a dot, which is consumed here, so `a.` fails on the
    // next check for lack of a name.
    if (!steps.empty() && query[at++] != '.') return false;
    const size_t start = at;
    if (at >= query.size() || !isNameStart(query[at])) return false;
    while (at < query.size() && isNameChar(query[at])) ++at;
    Step step{query.substr(start, at - start), {}};
    while (at < query.size() && query[at] == '[') {
      uint64_t index = 0;
      size_t digits = 0;
      for (++at; at < query.size() && query[at] >= '0' && query[at] <= '9'; ++at, ++digits) {
        // Tested before each digit is added: the limit is 429496728, so `[4294967289]` is accepted
        // and `[4294967290]` refused.
        if (index > (UINT32_MAX - 9) / 10) return false;  // no vector is that long
        index = index * 10 + static_cast<uint64_t>(query[at] - '0');
      }
      if (digits == 0 || at >= query.size() || query[at++] != ']') return false;
      step.indexes.push_back(index);
    }
    steps.push_back(std::move(step));
  }
  return true;
}

// A union's tag is a plain byte, so it comes out as UInt8. Callers test isScalar first, and each
// type in that range has a case here.
VariantType scalarType(BaseType base) {
  switch (base) {
    case reflection::Bool:
      return VariantType::Bool8;
    case reflection::Byte:
      return VariantType::Int8;
    case reflection::UType:
    case reflection::UByte:
      return VariantType::UInt8;
    case reflection::Short:
      return VariantType::Int16;
    case reflection::UShort:
      return VariantType::UInt16;
    case reflection::Int:
      return VariantType::Int32;
    case reflection::UInt:
      return VariantType::UInt32;
    case reflection::Long:
      return VariantType::Int64;
    case reflection::ULong:
      return VariantType::UInt64;
    case reflection::Float:
      return VariantType::Float;
    case reflection::Double:
      return VariantType::Double;
    default:
      return VariantType::Unknown;
  }
}

VariantType arrayType(BaseType base) {
  switch (base) {
    case reflection::Bool:
      return VariantType::ArBool8;
    case reflection::Byte:
      return VariantType::ArInt8;
    case reflection::UType:
    case reflection::UByte:
      return VariantType::ArUInt8;
    case reflection::Short:
      return VariantType::ArInt16;
    case reflection::UShort:
      return VariantType::ArUInt16;
    case reflection::Int:
      return VariantType::ArInt32;
    case reflection::UInt:
      return VariantType::ArUInt32;
    case reflection::Long:
      return VariantType::ArInt64;
    case reflection::ULong:
      return VariantType::ArUInt64;
    case reflection::Float:
      return VariantType::ArFloat;
    case reflection::Double:
      return VariantType::ArDouble;
    default:
      return VariantType::Unknown;
  }
}

// Relies on the order of BaseType, where the scalar types run without a gap from UType to Double.
bool isScalar(BaseType base) { return base >= reflection::UType && base <= reflection::Double; }

// Where the walk stands: one node of the value and what it is.
struct Place {
  enum class Kind { Table, Struct, Scalar, String, Vector, Array, Absent } kind;
  // For a String or Vector, the length prefix, its offset already followed; for an Array, the
  // first element.
  const uint8_t* data = nullptr;               // the node's first byte
  const reflection::Object* object = nullptr;  // Table, Struct; element type of a Vector or Array of them
  BaseType base = reflection::None;            // Scalar; element type of a Vector or Array
  uint32_t length = 0;                         // Array
  const reflection::Field* field = nullptr;    // Absent: for its default
};

// Holds a reference to the schema and a bare pointer into the value's data, so both must outlive
// it, and both must have passed their checks.
class Query {
 public:
  Query(const reflection::Schema& schema, const Variant& value)
      : schema_(schema), base_(static_cast<const uint8_t*>(value.data())), size_(value.byteSize()) {}

  OvResult run(const std::vector<Step>& steps, Variant& result) {
    Place place{Place::Kind::Table};
    place.data = reinterpret_cast<const uint8_t*>(flatbuffers::GetAnyRoot(base_));
    place.object = &rootTable(schema_);
    // An empty query leaves the place at the root, so the whole value is returned. A second index
    // in one step, as in `a[1][2]`, always fails, because element() never leaves a Vector or Array
    // behind.
    for (const Step& step : steps) {
      OvResult code = field(place, step.name);
      for (uint64_t index : step.indexes)
        if (!ovIsBad(code)) code = element(place, index);
      if (ovIsBad(code)) return code;
    }
    return toVariant(place, result);
  }

 private:
  const reflection::Object& object(int32_t index) const { return *schema_.objects()->Get(index); }

  // An offset counts forward from its own position, not from the start of the buffer: one stored
  // at byte 20 with value 12 leads to byte 32.
  static const uint8_t* follow(const uint8_t* at) { return at + flatbuffers::ReadScalar<flatbuffers::uoffset_t>(at); }

  OvResult field(Place& place, std::string_view name) {
    // Absent places end here too: a field of a table that is not stored is an error, while the
    // missing table itself gives an Empty Variant.
    if (place.kind != Place::Kind::Table && place.kind != Place::Kind::Struct) return OV_INVALID_ADDRESS;
    const auto* fields = place.object->fields();
    // The key must be null-terminated and the view is not (in `a.b` the `a` is followed by `.b`),
    // hence the copy.
    const auto* found = fields->LookupByKey(std::string(name).c_str());
    if (found == nullptr) return OV_INVALID_ADDRESS;
    const auto* type = found->type();
    // Structs have no vtable; read as a Table, their first bytes would be taken for a vtable
    // offset.
    if (place.kind == Place::Kind::Struct) return structField(place, *found);

    const auto* table = reinterpret_cast<const flatbuffers::Table*>(place.data);
    const auto slot = static_cast<flatbuffers::voffset_t>(found->offset());
    // For a table field, offset() is its slot in the vtable, and the address is null when the
    // value does not store the field.
    const uint8_t* at = table->GetAddressOf(slot);
    // Stays Absent when the field is not stored or its union tag is NONE; toVariant then turns to
    // the field's default.
    Place next{Place::Kind::Absent};
    next.field = found;
    const BaseType base = type->base_type();
    if (at != nullptr) {
      if (isScalar(base)) {
        next = Place{Place::Kind::Scalar, at, nullptr, base};
      } else if (base == reflection::String) {
        next = Place{Place::Kind::String, follow(at)};
      } else if (base == reflection::Obj) {
        const auto& def = object(type->index());
        // A struct lies inline in its table, a nested table behind an offset; following a struct
        // would read its content as a distance.
        next =
            Place{def.is_struct() ? Place::Kind::Struct : Place::Kind::Table, def.is_struct() ? at : follow(at), &def};
      } else if (base == reflection::Vector) {
        next = Place{Place::Kind::Vector, follow(at), nullptr, type->element()};
        if (type->element() == reflection::Obj) next.object = &object(type->index());
      } else if (base == reflection::Union) {
        const OvResult code = unionMember(*place.object, *found, *table, follow(at), next);
        if (ovIsBad(code)) return code;
      } else {
        return OV_TYPE_MISMATCH;
      }
    }
    // Assigned last, because unionMember still reads the parent table's definition from the old
    // place.
    place = next;
    return OV_OK;
  }

  OvResult structField(Place& place, const reflection::Field& found) {
    const auto* type = found.type();
    // Here offset() is a byte distance from the struct's start, not a vtable slot: with two floats
    // `x` and `y`, `y` is at 4. Struct fields are always stored, so no Absent case arises.
    const uint8_t* at = place.data + found.offset();
    const BaseType base = type->base_type();
    if (isScalar(base)) {
      place = Place{Place::Kind::Scalar, at, nullptr, base};
    } else if (base == reflection::Obj) {
      place = Place{Place::Kind::Struct, at, &object(type->index())};
    } else if (base == reflection::Array) {
      place = Place{Place::Kind::Array, at, nullptr, type->element(), type->fixed_length()};
      if (type->element() == reflection::Obj) place.object = &object(type->index());
    } else {
      return OV_TYPE_MISMATCH;
    }
    return OV_OK;
  }

  // The member that the union's tag selects; the verifier lets unknown tags
  // through, so they are caught here.
  OvResult unionMember(const reflection::Object& parent, const reflection::Field& field,
                       const flatbuffers::Table& table, const uint8_t* member, Place& next) {
    // The schema lists the tag of a union field `item` as a field of its own, `item_type`; the
    // UType test ensures that reading one byte is right.
    const auto* tagField = parent.fields()->LookupByKey((field.name()->str() + "_type").c_str());
    if (tagField == nullptr || tagField->type()->base_type() != reflection::UType) return OV_TYPE_MISMATCH;
    const uint8_t tag = table.GetField<uint8_t>(static_cast<flatbuffers::voffset_t>(tagField->offset()), 0);
    if (tag == 0) return OV_OK;  // NONE: absent
    const auto* value = schema_.enums()->Get(field.type()->index())->values()->LookupByKey(tag);
    const auto* memberType = value == nullptr ? nullptr : value->union_type();
    if (memberType == nullptr) return OV_INVALID_VALUE;
    if (memberType->base_type() == reflection::String) {
      next = Place{Place::Kind::String, member};
    } else if (memberType->base_type() == reflection::Obj) {
      next = Place{Place::Kind::Table, member, &object(memberType->index())};
    } else {
      return OV_INVALID_VALUE;
    }
    return OV_OK;
  }

  // Distance between neighbours: the full size for structs and scalars, 4 bytes for tables and
  // strings, which are stored as offsets. Element 2 starts 24 bytes in for 12-byte structs, 8
  // bytes in for strings.
  size_t elementSize(const Place& place) const {
    return place.base == reflection::Obj && place.object->is_struct() ? static_cast<size_t>(place.object->bytesize())
           : place.base == reflection::Obj || place.base == reflection::String || place.base == reflection::Union
               ? sizeof(flatbuffers::uoffset_t)
               : flatbuffers::GetTypeSize(place.base);
  }

  OvResult element(Place& place, uint64_t index) {
    const uint8_t* elements = nullptr;
    uint64_t length = 0;
    if (place.kind == Place::Kind::Vector) {
      length = flatbuffers::ReadScalar<flatbuffers::uoffset_t>(place.data);
      // A vector starts with its 32-bit element count; a fixed-length array has no such prefix and
      // takes its count from the schema.
      elements = place.data + sizeof(flatbuffers::uoffset_t);
    } else if (place.kind == Place::Kind::Array) {
      length = place.length;
      elements = place.data;
    } else {
      return OV_INVALID_ADDRESS;
    }
    // Checked before the address is formed: a length of 3 admits 0 to 2, an empty vector nothing.
    if (index >= length) return OV_INVALID_ADDRESS;
    const uint8_t* at = elements + index * elementSize(place);
    if (isScalar(place.base)) {
      place = Place{Place::Kind::Scalar, at, nullptr, place.base};
    } else if (place.base == reflection::String) {
      place = Place{Place::Kind::String, follow(at)};
    } else if (place.base == reflection::Obj) {
      const bool inlineStruct = place.object->is_struct();
      place =
          Place{inlineStruct ? Place::Kind::Struct : Place::Kind::Table, inlineStruct ? at : follow(at), place.object};
    } else {
      return OV_TYPE_MISMATCH;  // vectors of unions
    }
    return OV_OK;
  }

  static OvResult scalar(BaseType base, const uint8_t* at, Variant& result) {
    // Any nonzero byte counts as true, so a stored 2 is not passed on as it is.
    if (base == reflection::Bool) return result.setBool8(*at != 0);
    return result.setFromBytes(scalarType(base), at, flatbuffers::GetTypeSize(base));
  }

  static OvResult defaultOf(const reflection::Field& field, Variant& result) {
    const BaseType base = field.type()->base_type();
    // Strings, vectors, tables and unions get no default here, and an optional scalar that is not
    // stored means null, so all of them become Empty.
    if (!isScalar(base) || field.optional()) return result.setBuffer(VariantType::Empty, 0);
    if (base == reflection::Float) return result.setFloat(static_cast<float>(field.default_real()));
    if (base == reflection::Double) return result.setDouble(field.default_real());
    const int64_t value = field.default_integer();
    // For a Short with default -2 the eight bytes are FE and seven times FF; scalar() takes the
    // first two, FE FF, which is -2 again.
    uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);  // little-endian: the low bytes are the narrower value
    return scalar(base, bytes, result);
  }

  OvResult elements(const Place& place, Variant& result) {
    const bool isVector = place.kind == Place::Kind::Vector;
    const uint64_t length = isVector ? flatbuffers::ReadScalar<flatbuffers::uoffset_t>(place.data) : place.length;
    const uint8_t* first = isVector ? place.data + sizeof(flatbuffers::uoffset_t) : place.data;
    if (place.base == reflection::String) {
      std::vector<std::string_view> texts;
      texts.reserve(length);
      for (uint64_t i = 0; i < length; ++i) {
        const auto* text =
            reinterpret_cast<const flatbuffers::String*>(follow(first + i * sizeof(flatbuffers::uoffset_t)));
        // The size comes from the string's length prefix, so zero bytes inside the text do not cut
        // it short.
        texts.emplace_back(text->c_str(), text->size());
      }
      return result.setArrayOfStrings(texts);
    }
    // Vectors of tables or structs are refused as a whole, though a single element can still be
    // reached by index.
    if (!isScalar(place.base)) return OV_TYPE_MISMATCH;
    const size_t size = flatbuffers::GetTypeSize(place.base);
    const OvResult code = result.setBuffer(arrayType(place.base), length * size);
    // An empty vector still yields an array of its type, with zero bytes, and returns before there
    // is anything to copy.
    if (ovIsBad(code) || length == 0) return code;
    auto* out = static_cast<uint8_t*>(result.data());
    std::memcpy(out, first, length * size);
    if (place.base == reflection::Bool)
      for (uint64_t i = 0; i < length; ++i) out[i] = out[i] != 0;
    return OV_OK;
  }

  // A table as the root of a buffer of its own: the value's bytes, shifted
  // by 8 (which keeps every alignment), behind a root offset to the table.
  // Offsets inside a FlatBuffers buffer are relative, so nothing else moves.
  OvResult reroot(const uint8_t* table, Variant& result) {
    constexpr uint64_t kShift = 8;
    // The whole value is copied, not just the table, because its vtable and children may lie
    // anywhere in the buffer.
    const OvResult code = result.setBuffer(VariantType::Flatbuffers, size_ + kShift);
    if (ovIsBad(code)) return code;
    auto* out = static_cast<uint8_t*>(result.data());
    // A table at byte 40 of the value lands at byte 48 of the copy, so 48 is written as the root
    // offset.
    const auto root = static_cast<flatbuffers::uoffset_t>(kShift + static_cast<uint64_t>(table - base_));
    std::memcpy(out, &root, sizeof root);
    std::memcpy(out + kShift, base_, size_);
    return OV_OK;
  }

  OvResult toVariant(const Place& place, Variant& result) {
    switch (place.kind) {
      case Place::Kind::Scalar:
        return scalar(place.base, place.data, result);
      case Place::Kind::String: {
        const auto* text = reinterpret_cast<const flatbuffers::String*>(place.data);
        return result.setString(std::string_view(text->c_str(), text->size()));
      }
      case Place::Kind::Table:
        // The root table needs no new offset, so the buffer is passed on unshifted.
        if (place.data == reinterpret_cast<const uint8_t*>(flatbuffers::GetAnyRoot(base_)))
          return result.setFromBytes(VariantType::Flatbuffers, base_, size_);
        return reroot(place.data, result);
      case Place::Kind::Struct:
        // The bytes include the struct's padding and carry no layout; reading them takes the
        // struct's definition from the schema.
        return result.setFromBytes(VariantType::Raw, place.data, static_cast<uint64_t>(place.object->bytesize()));
      case Place::Kind::Vector:
      case Place::Kind::Array:
        return elements(place, result);
      case Place::Kind::Absent:
        return place.field == nullptr ? result.setBuffer(VariantType::Empty, 0) : defaultOf(*place.field, result);
    }
    return OV_TYPE_MISMATCH;
  }

  const reflection::Schema& schema_;
  const uint8_t* base_;
  uint64_t size_;
};

}  // namespace

// A malformed query and a value that fails verification both give OV_INVALID_VALUE, a schema that
// fails its checks OV_TYPE_MISMATCH, and an unknown name or an index past the end
// OV_INVALID_ADDRESS. The text in `detail` is dropped.
OvResult queryFlatbuffers(const Variant& value, const Variant& type, std::string_view query, Variant& result) {
  try {
    std::vector<Step> steps;
    if (!parseQuery(query, steps)) return OV_INVALID_VALUE;
    std::string detail;
    const reflection::Schema* schema = checkSchema(type, detail);
    if (schema == nullptr) return OV_TYPE_MISMATCH;
    if (!verifyValue(*schema, value)) return OV_INVALID_VALUE;
    // Built aside and moved over at the end, so `result` keeps its old content when the query
    // fails, and may even be the same Variant as `value`, which is read until the walk is done.
    Variant part;
    const OvResult code = Query(*schema, value).run(steps, part);
    if (ovIsBad(code)) return code;
    result = std::move(part);
    return OV_OK;
  } catch (const std::bad_alloc&) {
    return OV_OUT_OF_MEMORY;
  }
}

}  // namespace orvane::json

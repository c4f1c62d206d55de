#include "json/checked_schema.h"

#include <flatbuffers/reflection_generated.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace orvane::json {

namespace {

using reflection::BaseType;

bool isScalar(BaseType type) { return type >= reflection::UType && type <= reflection::Double; }
bool isInteger(BaseType type) { return type >= reflection::UType && type <= reflection::ULong; }

class SchemaChecker {
 public:
  SchemaChecker(const reflection::Schema& schema, std::string& detail)
      : schema_(schema), objects_(*schema.objects()), enums_(*schema.enums()), detail_(detail) {}

  bool run() {
    if (schema_.root_table() == nullptr) return fail("the schema has no root table");
    // The parser finishes its buffers with this identifier, asserting its length.
    const auto* ident = schema_.file_ident();
    if (ident != nullptr && ident->size() != 0 && (ident->size() != 4 || std::strlen(ident->c_str()) != 4))
      return fail("a file identifier other than four characters");
    // Lookups by name are binary searches, and the parser frees a schema with
    // a repeated name twice: names are unique and sorted, as flatc writes them.
    if (!sortedNames(objects_)) return fail("object names not unique and sorted");
    if (!sortedNames(enums_)) return fail("enum names not unique and sorted");
    for (const auto* object : objects_) {
      if (!sortedNames(*object->fields())) return fail("field names not unique and sorted", object);
      // The parser places each field at index `id` of an array of the fields.
      if (!idsArePermutation(*object->fields())) return fail("field ids not 0 to n-1", object);
    }
    for (const auto* anEnum : enums_)
      if (!uniqueValues(*anEnum)) return fail("enum " + anEnum->name()->str() + " repeats a name or value");
    for (const auto* object : objects_) {
      if (!uniqueKeys(object->attributes())) return fail("repeated attribute", object);
      for (const auto* field : *object->fields())
        if (!uniqueKeys(field->attributes())) return fail("repeated attribute of " + field->name()->str(), object);
    }
    for (const auto* anEnum : enums_)
      if (!uniqueKeys(anEnum->attributes())) return fail("repeated attribute of enum " + anEnum->name()->str());
    // Services describe calls, not data; their tables are not checked here.
    if (schema_.services() != nullptr && schema_.services()->size() != 0) return fail("rpc services");
    for (const auto* object : objects_) {
      if (!object->is_struct()) continue;
      const int32_t align = object->minalign();
      if (object->bytesize() <= 0 || align <= 0 || align > 32 || (align & (align - 1)) != 0 ||
          object->bytesize() % align != 0)
        return fail("struct size or alignment out of shape", object);
    }
    for (const auto* object : objects_)
      if (!checkObject(*object)) return false;
    for (const auto* object : objects_)
      if (object->is_struct() && !packedStruct(*object))
        return fail("struct fields not packed as its size says", object);
    for (const auto* anEnum : enums_)
      if (!checkEnum(*anEnum)) return false;
    std::vector<int> state(objects_.size(), 0);
    for (uint32_t i = 0; i < objects_.size(); ++i)
      if (!acyclic(i, state)) return fail("a struct contains itself", objects_.Get(i));
    return rootIsListed();
  }

 private:
  bool fail(const std::string& what, const reflection::Object* object = nullptr) {
    detail_ = "invalid schema: " + what;
    if (object != nullptr) detail_ += " (" + object->name()->str() + ")";
    return false;
  }

  template <typename List>
  static bool sortedNames(const List& list) {
    for (uint32_t i = 1; i < list.size(); ++i)
      if (!(*list.Get(i - 1)->name() < *list.Get(i)->name())) return false;
    return true;
  }

  // The text generator asserts that a default parses back into its type.
  static bool defaultFits(const reflection::Field& field) {
    const int64_t v = field.default_integer();
    switch (field.type()->base_type()) {
      case reflection::Bool:
      case reflection::UType:
      case reflection::UByte:
        return v >= 0 && v <= UINT8_MAX;
      case reflection::Byte:
        return v >= INT8_MIN && v <= INT8_MAX;
      case reflection::Short:
        return v >= INT16_MIN && v <= INT16_MAX;
      case reflection::UShort:
        return v >= 0 && v <= UINT16_MAX;
      case reflection::Int:
        return v >= INT32_MIN && v <= INT32_MAX;
      case reflection::UInt:
        return v >= 0 && v <= UINT32_MAX;
      default:
        return true;  // 64-bit: every stored value is one (ulong as its bits)
    }
  }

  static bool idsArePermutation(const flatbuffers::Vector<flatbuffers::Offset<reflection::Field>>& fields) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto* field : fields) {
      if (field->id() >= fields.size() || seen[field->id()]) return false;
      seen[field->id()] = true;
    }
    return true;
  }

  static bool uniqueKeys(const flatbuffers::Vector<flatbuffers::Offset<reflection::KeyValue>>* attributes) {
    if (attributes == nullptr) return true;
    std::set<std::string> keys;
    for (const auto* attribute : *attributes)
      if (!keys.insert(attribute->key()->str()).second) return false;
    return true;
  }

  // Values sorted (they are searched by value), names unique.
  static bool uniqueValues(const reflection::Enum& anEnum) {
    std::set<std::string> names;
    const auto& values = *anEnum.values();
    for (uint32_t i = 0; i < values.size(); ++i) {
      if (i > 0 && values.Get(i - 1)->value() >= values.Get(i)->value()) return false;
      if (!names.insert(values.Get(i)->name()->str()).second) return false;
    }
    return true;
  }

  bool objectIndex(int32_t index) const { return index >= 0 && static_cast<uint32_t>(index) < objects_.size(); }
  bool enumIndex(int32_t index) const { return index >= 0 && static_cast<uint32_t>(index) < enums_.size(); }

  // An element or field type: the index must name what the base type needs.
  bool checkType(BaseType base, const reflection::Type& type, bool inStruct) const {
    if (isScalar(base)) return type.index() < 0 || (enumIndex(type.index()) && isInteger(base));
    switch (base) {
      case reflection::Obj:
        return objectIndex(type.index()) && (!inStruct || objects_.Get(type.index())->is_struct());
      case reflection::String:
        return !inStruct;
      case reflection::Union:
        return !inStruct && enumIndex(type.index()) && enums_.Get(type.index())->is_union();
      default:
        return false;
    }
  }

  bool checkFieldType(const reflection::Type& type, bool inStruct) const {
    const BaseType base = type.base_type();
    // Vectors of unions: the text generator cannot be trusted with them.
    if (base == reflection::Vector)
      return !inStruct && type.element() != reflection::Union && checkType(type.element(), type, false);
    if (base == reflection::Array) return inStruct && type.fixed_length() > 0 && checkType(type.element(), type, true);
    return checkType(base, type, inStruct);
  }

  size_t inlineSize(const reflection::Type& type) const {
    const BaseType base = type.base_type() == reflection::Array ? type.element() : type.base_type();
    const size_t one = base == reflection::Obj ? static_cast<size_t>(objects_.Get(type.index())->bytesize())
                                               : flatbuffers::GetTypeSize(base);
    return type.base_type() == reflection::Array ? one * type.fixed_length() : one;
  }

  // The parser lays a struct out again from its fields (in id order, each
  // followed by its padding) and asserts that it comes to the stored size.
  bool packedStruct(const reflection::Object& object) const {
    const auto& fields = *object.fields();
    std::vector<const reflection::Field*> byId(fields.size());
    for (const auto* field : fields) byId[field->id()] = field;
    size_t at = 0;
    for (const auto* field : byId) {
      if (static_cast<size_t>(field->offset()) != at) return false;
      at += inlineSize(*field->type()) + field->padding();
    }
    return at == static_cast<size_t>(object.bytesize());
  }

  bool checkObject(const reflection::Object& object) {
    int keys = 0;
    for (const auto* field : *object.fields()) keys += field->key() ? 1 : 0;
    if (keys > 1) return fail("more than one key field", &object);
    for (const auto* field : *object.fields()) {
      if (!checkFieldType(*field->type(), object.is_struct()))
        return fail("bad type of field " + field->name()->str(), &object);
      if (field->attributes() != nullptr && (field->attributes()->LookupByKey("nested_flatbuffer") != nullptr ||
                                             field->attributes()->LookupByKey("flexbuffer") != nullptr))
        return fail("nested FlatBuffers and FlexBuffers fields are not supported", &object);
      if (object.is_struct() &&
          static_cast<size_t>(field->offset()) + inlineSize(*field->type()) > static_cast<size_t>(object.bytesize()))
        return fail("field " + field->name()->str() + " outside its struct", &object);
      if (!object.is_struct() && (field->offset() < 4 || field->offset() % 2 != 0))
        return fail("bad slot of field " + field->name()->str(), &object);
      if (!defaultFits(*field)) return fail("default of " + field->name()->str() + " outside its type", &object);
      if (field->key() && !isScalar(field->type()->base_type()) && field->type()->base_type() != reflection::String)
        return fail("key field " + field->name()->str() + " neither scalar nor string", &object);
      if (field->required() && field->optional())
        return fail("field " + field->name()->str() + " both required and optional", &object);
      if (field->type()->base_type() == reflection::Union && !hasTagField(object, *field))
        return fail("union " + field->name()->str() + " without its _type field just before it", &object);
    }
    return true;
  }

  // The reflection code finds a union's tag by the name <union>_type, the
  // text generator as the field just before the union: both must agree.
  static bool hasTagField(const reflection::Object& object, const reflection::Field& field) {
    const auto* tag = object.fields()->LookupByKey((field.name()->str() + "_type").c_str());
    if (tag == nullptr || tag->type()->base_type() != reflection::UType || tag->id() + 1 != field.id() ||
        tag->offset() + 2 != field.offset())
      return false;
    for (const auto* other : *object.fields())
      if (other != &field && other != tag && (other->id() == field.id() || other->id() == tag->id())) return false;
    return true;
  }

  bool checkEnum(const reflection::Enum& anEnum) {
    if (!isInteger(anEnum.underlying_type()->base_type()))
      return fail("enum " + anEnum.name()->str() + " is not integral");
    for (const auto* value : *anEnum.values()) {
      if (!anEnum.is_union()) continue;
      const auto* type = value->union_type();
      const BaseType base = type == nullptr ? reflection::None : type->base_type();
      // Only NONE (0) may name no member: the parser asserts on any other.
      if (base == reflection::None && value->value() != 0)
        return fail("union " + anEnum.name()->str() + " names no table");
      if (base == reflection::None || base == reflection::String) continue;
      if (base != reflection::Obj || !objectIndex(type->index()) || objects_.Get(type->index())->is_struct())
        return fail("union " + anEnum.name()->str() + " names no table");
    }
    return true;
  }

  // Depth-first over struct-in-struct edges; 1 = on the path, 2 = done.
  bool acyclic(uint32_t index, std::vector<int>& state) const {
    if (state[index] == 2) return true;
    if (state[index] == 1) return false;
    state[index] = 1;
    const auto* object = objects_.Get(index);
    if (object->is_struct()) {
      for (const auto* field : *object->fields()) {
        const auto* type = field->type();
        const BaseType base = type->base_type() == reflection::Array ? type->element() : type->base_type();
        if (base == reflection::Obj && !acyclic(static_cast<uint32_t>(type->index()), state)) return false;
      }
    }
    state[index] = 2;
    return true;
  }

  // The reflection code takes the root table as given; the parser looks it
  // up by name. Both must mean the same listed table.
  bool rootIsListed() {
    const auto* root = schema_.root_table();
    const auto* listed = objects_.LookupByKey(root->name()->c_str());
    if (listed == nullptr || listed->is_struct()) return fail("the root table is not a listed table");
    return true;
  }

  const reflection::Schema& schema_;
  const flatbuffers::Vector<flatbuffers::Offset<reflection::Object>>& objects_;
  const flatbuffers::Vector<flatbuffers::Offset<reflection::Enum>>& enums_;
  std::string& detail_;
};

// Every union present in a table reached from `table` has a non-zero tag
// beside it. The verifier takes a missing or zero tag for "no member" even
// when the member's slot is filled; the text generator then has no type
// for the member and fails an assertion. Runs only on verified buffers.
bool unionsTagged(const reflection::Schema& schema, const reflection::Object& object, const flatbuffers::Table& table) {
  for (const auto* field : *object.fields()) {
    const auto* type = field->type();
    const auto slot = static_cast<flatbuffers::voffset_t>(field->offset());
    if (!table.CheckField(slot)) continue;
    if (type->base_type() == reflection::Union) {
      const auto tagSlot = static_cast<flatbuffers::voffset_t>(field->offset() - 2);
      const uint8_t tag = table.GetField<uint8_t>(tagSlot, 0);
      if (tag == 0) return false;
      const auto* member = schema.enums()->Get(type->index())->values()->LookupByKey(tag);
      if (member == nullptr || member->union_type() == nullptr) return false;
      if (member->union_type()->base_type() == reflection::Obj &&
          !unionsTagged(schema, *schema.objects()->Get(member->union_type()->index()),
                        *table.GetPointer<const flatbuffers::Table*>(slot)))
        return false;
    } else if (type->base_type() == reflection::Obj) {
      const auto& child = *schema.objects()->Get(type->index());
      if (!child.is_struct() && !unionsTagged(schema, child, *table.GetPointer<const flatbuffers::Table*>(slot)))
        return false;
    } else if (type->base_type() == reflection::Vector && type->element() == reflection::Obj) {
      const auto& child = *schema.objects()->Get(type->index());
      if (child.is_struct()) continue;
      for (const auto* element :
           *table.GetPointer<const flatbuffers::Vector<flatbuffers::Offset<flatbuffers::Table>>*>(slot))
        if (!unionsTagged(schema, child, *element)) return false;
    }
  }
  return true;
}

bool hasData(const Variant& value) {
  return value.type() == VariantType::Flatbuffers && value.data() != nullptr && value.byteSize() > 0 &&
         value.byteSize() <= kMaxBufferSize;
}

}  // namespace

const reflection::Schema* checkSchema(const Variant& type, std::string& detail) {
  if (!hasData(type)) {
    detail = "the type is not a \"flatbuffers\" value";
    return nullptr;
  }
  const auto* bytes = static_cast<const uint8_t*>(type.data());
  const auto size = static_cast<size_t>(type.byteSize());
  flatbuffers::Verifier verifier(bytes, size);
  if (!reflection::VerifySchemaBuffer(verifier)) {
    detail = "the type is not a binary schema";
    return nullptr;
  }
  const auto* schema = reflection::GetSchema(bytes);
  SchemaChecker checker(*schema, detail);
  return checker.run() ? schema : nullptr;
}

const reflection::Object& rootTable(const reflection::Schema& schema) {
  return *schema.objects()->LookupByKey(schema.root_table()->name()->c_str());
}

bool verifyValue(const reflection::Schema& schema, const Variant& value) {
  if (!hasData(value)) return false;
  const auto* bytes = static_cast<const uint8_t*>(value.data());
  const auto& root = rootTable(schema);
  return flatbuffers::Verify(schema, root, bytes, static_cast<size_t>(value.byteSize())) &&
         unionsTagged(schema, root, *flatbuffers::GetAnyRoot(bytes));
}

}  // namespace orvane::json

#include "json/checked_schema.h"

#include <flatbuffers/reflection_generated.h>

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
    for (const auto* object : objects_) {
      if (!object->is_struct()) continue;
      if (object->bytesize() <= 0 || object->minalign() <= 0) return fail("struct without size", object);
    }
    for (const auto* object : objects_)
      if (!checkObject(*object)) return false;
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
    if (base == reflection::Vector) return !inStruct && checkType(type.element(), type, false);
    if (base == reflection::Array) return inStruct && type.fixed_length() > 0 && checkType(type.element(), type, true);
    return checkType(base, type, inStruct);
  }

  size_t inlineSize(const reflection::Type& type) const {
    const BaseType base = type.base_type() == reflection::Array ? type.element() : type.base_type();
    const size_t one = base == reflection::Obj ? static_cast<size_t>(objects_.Get(type.index())->bytesize())
                                               : flatbuffers::GetTypeSize(base);
    return type.base_type() == reflection::Array ? one * type.fixed_length() : one;
  }

  bool checkObject(const reflection::Object& object) {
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
    }
    return true;
  }

  bool checkEnum(const reflection::Enum& anEnum) {
    if (!isInteger(anEnum.underlying_type()->base_type()))
      return fail("enum " + anEnum.name()->str() + " is not integral");
    for (const auto* value : *anEnum.values()) {
      if (!anEnum.is_union()) continue;
      const auto* type = value->union_type();
      const BaseType base = type == nullptr ? reflection::None : type->base_type();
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
  return flatbuffers::Verify(schema, rootTable(schema), static_cast<const uint8_t*>(value.data()),
                             static_cast<size_t>(value.byteSize()));
}

}  // namespace orvane::json

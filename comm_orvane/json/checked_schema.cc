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
    // The type accessors hand a stored byte out as a BaseType; a byte that is
    // none of its enumerators must be refused before anything reads it so.
    if (!typesKnown()) return fail("a type that is no base type");
    // The parser finishes its buffers with this identifier, asserting its length.
    const auto* ident = schema_.file_ident();
    if (ident != nullptr && ident->size() != 0 &&
        (ident->size() != 4 || ident->string_view().find('\0') != std::string_view::npos))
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
      // The parser sums a table's struct layout as nothing and asserts that
      // its stored size agrees.
      if (!object->is_struct() && object->bytesize() != 0) return fail("a table with a struct size", object);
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

  static bool knownType(const reflection::Type* type) {
    if (type == nullptr) return true;
    const auto& table = reinterpret_cast<const flatbuffers::Table&>(*type);
    const auto known = [](int8_t raw) { return raw >= reflection::None && raw <= reflection::MaxBaseType; };
    return known(table.GetField<int8_t>(reflection::Type::VT_BASE_TYPE, 0)) &&
           known(table.GetField<int8_t>(reflection::Type::VT_ELEMENT, 0));
  }

  bool typesKnown() const {
    for (const auto* object : objects_)
      for (const auto* field : *object->fields())
        if (!knownType(field->type())) return false;
    for (const auto* anEnum : enums_) {
      if (!knownType(anEnum->underlying_type())) return false;
      for (const auto* value : *anEnum->values())
        if (!knownType(value->union_type())) return false;
    }
    return true;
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
    // As the parser does: each field's padding reaches the next field's
    // offset, and the last one's is what the struct's alignment asks for;
    // the stored paddings are not read.
    size_t at = 0;
    for (size_t i = 0; i < byId.size(); ++i) {
      if (static_cast<size_t>(byId[i]->offset()) != at) return false;
      at += inlineSize(*byId[i]->type());
      if (i + 1 < byId.size()) {
        if (static_cast<size_t>(byId[i + 1]->offset()) < at) return false;
        at = byId[i + 1]->offset();
      } else {
        at += flatbuffers::PaddingBytes(at, static_cast<size_t>(object.minalign()));
      }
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
      // flatc gives field `id` the vtable slot of index id; the parser trusts
      // the slot, and two fields in one slot fail its assertions.
      if (!object.is_struct() && field->offset() != flatbuffers::FieldIndexToOffset(field->id()))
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
    // Compared whole, as byte strings: a name may hold a NUL.
    for (const auto* object : objects_) {
      if (object->name()->string_view() == root->name()->string_view() && !object->is_struct()) return true;
    }
    return fail("the root table is not a listed table");
  }

  const reflection::Schema& schema_;
  const flatbuffers::Vector<flatbuffers::Offset<reflection::Object>>& objects_;
  const flatbuffers::Vector<flatbuffers::Offset<reflection::Enum>>& enums_;
  std::string& detail_;
};

// Verification of a value against a checked schema, field by field with
// FlatBuffers' verifier primitives. Not flatbuffers::Verify: that one reads
// a union's tag before it has checked the tag's place (a corrupt vtable
// entry sends the read anywhere). Beyond bounds, depth and table counts, a
// union whose member slot is filled needs a known non-zero tag: the
// verifier would take a missing or zero tag for "no member" and the text
// generator then has no type for the member.
class ValueVerifier {
 public:
  ValueVerifier(const reflection::Schema& schema, const uint8_t* bytes, size_t size)
      : schema_(schema), bytes_(bytes), verifier_(bytes, size, options()) {}

  bool run(const reflection::Object& root) {
    if (!verifier_.Check(verifier_.VerifyAlignment(0, sizeof(flatbuffers::uoffset_t)))) return false;
    const flatbuffers::uoffset_t offset = verifier_.VerifyOffset(0);
    return offset != 0 && table(root, bytes_ + offset);
  }

 private:
  static flatbuffers::Verifier::Options options() {
    flatbuffers::Verifier::Options options;
    options.max_depth = 64;
    options.max_tables = 1000000;
    options.check_alignment = true;
    options.check_nested_flatbuffers = true;
    return options;
  }

  const reflection::Object& object(int32_t index) const { return *schema_.objects()->Get(index); }

  static const uint8_t* follow(const uint8_t* at) { return at + flatbuffers::ReadScalar<flatbuffers::uoffset_t>(at); }

  bool scalar(const flatbuffers::Table& t, flatbuffers::voffset_t slot, size_t size) {
    switch (size) {
      case 1:
        return t.VerifyField<uint8_t>(verifier_, slot, 1);
      case 2:
        return t.VerifyField<uint16_t>(verifier_, slot, 2);
      case 4:
        return t.VerifyField<uint32_t>(verifier_, slot, 4);
      default:
        return t.VerifyField<uint64_t>(verifier_, slot, 8);
    }
  }

  bool structAt(const uint8_t* at, const reflection::Object& def) {
    const auto offset = static_cast<size_t>(at - bytes_);
    return verifier_.VerifyAlignment(offset, static_cast<size_t>(def.minalign())) &&
           verifier_.Verify(offset, static_cast<size_t>(def.bytesize()));
  }

  bool string(const uint8_t* at) { return verifier_.VerifyString(reinterpret_cast<const flatbuffers::String*>(at)); }

  bool vector(const uint8_t* at, const reflection::Type& type) {
    const BaseType element = type.element();
    if (isScalar(element)) return verifier_.VerifyVectorOrString(at, flatbuffers::GetTypeSize(element));
    if (element == reflection::String || (element == reflection::Obj && !object(type.index()).is_struct())) {
      if (!verifier_.VerifyVectorOrString(at, sizeof(flatbuffers::uoffset_t))) return false;
      const auto count = flatbuffers::ReadScalar<flatbuffers::uoffset_t>(at);
      for (flatbuffers::uoffset_t i = 0; i < count; ++i) {
        const uint8_t* slot = at + sizeof(flatbuffers::uoffset_t) * (i + 1);
        if (verifier_.VerifyOffset(static_cast<size_t>(slot - bytes_)) == 0) return false;
        if (element == reflection::String ? !string(follow(slot)) : !table(object(type.index()), follow(slot)))
          return false;
      }
      return true;
    }
    if (element == reflection::Obj) {
      const auto& def = object(type.index());
      return verifier_.VerifyVectorOrString(at, static_cast<size_t>(def.bytesize())) &&
             verifier_.VerifyAlignment(static_cast<size_t>(at - bytes_) + sizeof(flatbuffers::uoffset_t),
                                       static_cast<size_t>(def.minalign()));
    }
    return false;  // vectors of unions: refused with the schema
  }

  bool unionMember(const reflection::Field& field, const flatbuffers::Table& t) {
    const auto slot = static_cast<flatbuffers::voffset_t>(field.offset());
    const auto tagSlot = static_cast<flatbuffers::voffset_t>(field.offset() - 2);
    if (!t.VerifyField<uint8_t>(verifier_, tagSlot, 1) || !t.VerifyOffset(verifier_, slot)) return false;
    const uint8_t* member = t.GetAddressOf(slot);
    if (member == nullptr) return true;
    const uint8_t tag = t.GetField<uint8_t>(tagSlot, 0);
    const auto* value = tag == 0 ? nullptr : schema_.enums()->Get(field.type()->index())->values()->LookupByKey(tag);
    const auto* type = value == nullptr ? nullptr : value->union_type();
    if (type == nullptr) return false;
    if (type->base_type() == reflection::String) return string(follow(member));
    return type->base_type() == reflection::Obj && table(object(type->index()), follow(member));
  }

  bool table(const reflection::Object& def, const uint8_t* at) {
    const auto& t = *reinterpret_cast<const flatbuffers::Table*>(at);
    if (!t.VerifyTableStart(verifier_)) return false;
    for (const auto* field : *def.fields()) {
      const auto* type = field->type();
      const auto slot = static_cast<flatbuffers::voffset_t>(field->offset());
      const BaseType base = type->base_type();
      bool ok = true;
      if (isScalar(base)) {
        ok = scalar(t, slot, flatbuffers::GetTypeSize(base));
      } else if (base == reflection::Obj && object(type->index()).is_struct()) {
        const uint8_t* place = t.GetAddressOf(slot);
        ok = place == nullptr ? !field->required() : structAt(place, object(type->index()));
      } else if (base == reflection::Union) {
        ok = unionMember(*field, t);
      } else {
        ok = field->required() ? t.VerifyOffsetRequired(verifier_, slot) : t.VerifyOffset(verifier_, slot);
        const uint8_t* place = ok ? t.GetAddressOf(slot) : nullptr;
        if (ok && place != nullptr) {
          const uint8_t* child = follow(place);
          ok = base == reflection::String   ? string(child)
               : base == reflection::Vector ? vector(child, *type)
               : base == reflection::Obj    ? table(object(type->index()), child)
                                            : false;
        }
      }
      if (!ok) return false;
    }
    return verifier_.EndTable();
  }

  const reflection::Schema& schema_;
  const uint8_t* bytes_;
  flatbuffers::Verifier verifier_;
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
  ValueVerifier verifier(schema, static_cast<const uint8_t*>(value.data()), static_cast<size_t>(value.byteSize()));
  return verifier.run(rootTable(schema));
}

}  // namespace orvane::json

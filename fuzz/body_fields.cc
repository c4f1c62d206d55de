/*
 * Decodes a frame body according to the operation in its header and returns how many fields it
 * got. Addresses are read as views and values are copied into a Variant, whose contents are then
 * walked and passed to consume(). A field that cannot be read adds nothing to the count.
 */
#include "body_fields.h"

#include <string_view>

#include "protocol/body_reader.h"
#include "protocol/operation.h"
#include "variant/variant.h"

namespace orvane::fuzz {

namespace {

using protocol::BodyReader;
using protocol::Operation;

// Copies a value into a Variant and reads every element back, as the module
// does when it converts a value for JavaScript.
size_t readValue(BodyReader& reader) {
  Variant value;
  if (reader.getValue(value) != OV_OK) return 0;
  size_t touched = value.byteSize() + value.elementCount();
  if (value.type() == VariantType::ArString) {
    for (uint64_t i = 0; i < value.stringCount(); ++i) {
      // A null entry is skipped; otherwise the walk ends only at a NUL, so it relies on getValue
      // leaving terminated strings.
      const char* text = value.stringTable()[i];
      while (text != nullptr && *text != '\0') ++text, ++touched;
    }
  }
  double number = 0;
  // Tried on values of any type; a refused conversion is an ordinary outcome and adds nothing.
  if (value.getDouble(number) == OV_OK) touched += number != 0;
  consume(touched);
  return 1;
}

size_t readAddressAndValue(BodyReader& reader) {
  std::string_view address;
  if (!reader.getStringView(address)) return 0;
  return 1 + readValue(reader);
}

}  // namespace

// Volatile, so the store in consume() has to happen and the reads feeding it stay.
volatile size_t consumed = 0;

void consume(size_t touched) { consumed = consumed + touched; }

size_t readBodyFields(const protocol::InFrame& frame) {
  BodyReader reader(frame.body.data(), frame.body.size());
  const Operation op = frame.header.operation;
  size_t fields = 0;
  if (protocol::isNodeOperation(op)) return readAddressAndValue(reader);
  if (protocol::isBulkOperation(op) || op == Operation::BulkResponse) {
    uint32_t count = 0;
    if (!reader.getU32(count)) return 0;
    // The count comes from the input and may be far larger than the body, so the loop also ends
    // once the reader is no longer ok. Two complete BulkResponse entries give 8: result,
    // timestamp, address and value for each.
    for (uint32_t i = 0; i < count && reader.ok(); ++i) {
      if (op == Operation::BulkResponse) {
        int32_t result = 0;
        uint64_t timestamp = 0;
        if (!reader.getI32(result) || !reader.getU64(timestamp)) break;
        fields += 2;
      }
      fields += readAddressAndValue(reader);
    }
    return fields;
  }
  switch (op) {
    case Operation::Response:
      return readValue(reader);
    case Operation::RegisterNode:
    case Operation::SetNodeTimeout: {
      std::string_view pattern;
      uint32_t timeout = 0;
      return reader.getStringView(pattern) + reader.getU32(timeout);
    }
    case Operation::UnregisterNode:
    case Operation::UnregisterType: {
      std::string_view address;
      return reader.getStringView(address);
    }
    case Operation::RegisterType:
      return readAddressAndValue(reader);
    case Operation::PublishEvent:
      return readValue(reader) + readValue(reader);
    default: {
      // Unknown to this reader: read it as a sequence of strings.
      std::string_view text;
      while (reader.getStringView(text)) ++fields;
      return fields;
    }
  }
}

}  // namespace orvane::fuzz

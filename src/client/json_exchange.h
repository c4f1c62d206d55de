// The steps of readJson and writeJson as a machine that makes no call
// itself: next() names the middleware request the sequence needs, answer()
// takes its result, until result() is final. The synchronous client runs it
// with blocking calls (client_json.h), the non-blocking one with pipelined
// requests answered on the event loop, so both give the same JSON, codes
// and details. Values that the converter cannot handle alone take their
// type from the node's metadata: a reference from a role ("readInType", ...)
// to a type address, whose value is the type.
#pragma once

#include <cstdint>
#include <string>

#include "middleware/i_flatbuffer_json.h"
#include "middleware/ov_result.h"
#include "variant/variant.h"

enum class JsonOperation { Read, Write };

struct JsonRequest {
  enum class Kind { Read, Write, Metadata };
  Kind kind = Kind::Read;
  std::string address;
  // The request's argument; a synchronous caller may leave the answer here.
  orvane::Variant value;
};

class JsonExchange {
 public:
  // `json`: the read argument's JSON (empty for none) or the text to write.
  // The converter is not owned.
  JsonExchange(JsonOperation operation, std::string address, std::string json, int32_t indentStep,
               orvane::IFlatbufferJson* converter);
  JsonExchange(const JsonExchange&) = delete;
  JsonExchange& operator=(const JsonExchange&) = delete;

  JsonOperation operation() const { return operation_; }
  // The request to make next; null once the result is final.
  JsonRequest* next() { return stage_ == Stage::Done ? nullptr : &request_; }
  // The code and value that next()'s request was answered with.
  void answer(OvResult code, orvane::Variant&& answeredValue);

  // Final once next() is null. On a good result, json() is the value's JSON
  // (the argument text when the read gave no value); detail() explains a
  // failure.
  OvResult result() const { return result_; }
  const std::string& json() const { return json_; }
  const std::string& detail() const { return detail_; }

 private:
  enum class Stage { InputMetadata, InputType, Call, OutputMetadata, OutputType, Done };

  void requestCall(orvane::Variant&& value);
  void requestMetadata(Stage stage);
  // The metadata came: the read of the type its reference names.
  void requestType(OvResult code, const orvane::Variant& metadata, const char* role, Stage stage);
  void called(orvane::Variant&& value);
  void finish(OvResult code);
  void failType(OvResult code);

  const JsonOperation operation_;
  const std::string address_;
  const int32_t indentStep_;
  orvane::IFlatbufferJson* const converter_;
  std::string json_;
  std::string detail_;
  orvane::Variant answered_;  // the call's answer, while its output type is read
  JsonRequest request_;
  Stage stage_ = Stage::Call;
  OvResult result_ = OV_OK;
};

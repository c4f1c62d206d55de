#include "client/client_json.h"

#include <utility>

OvResult ClientJson::call(JsonRequest& request, const std::string& trailing) {
  switch (request.kind) {
    case JsonRequest::Kind::Read:
      return client_->readSync(request.address, request.value, trailing);
    case JsonRequest::Kind::Write:
      return client_->writeSync(request.address, request.value, "");
    case JsonRequest::Kind::Metadata:
      return client_->readMetadataSync(request.address, request.value, trailing);
  }
  return OV_INVALID_VALUE;
}

OvResult ClientJson::run(JsonOperation operation, const std::string& address, std::string& json, std::string& detail,
                         int32_t indentStep, const std::string& trailing) {
  JsonExchange exchange(operation, address, std::move(json), indentStep, converter_);
  while (JsonRequest* request = exchange.next()) {
    const OvResult code = call(*request, trailing);
    exchange.answer(code, std::move(request->value));
  }
  json = exchange.json();
  detail = exchange.detail();
  return exchange.result();
}

OvResult ClientJson::readJson(const std::string& address, std::string& json, std::string& detail, int32_t indentStep,
                              const std::string& trailing) {
  return run(JsonOperation::Read, address, json, detail, indentStep, trailing);
}

OvResult ClientJson::writeJson(const std::string& address, std::string& json, std::string& detail, int32_t indentStep,
                               const std::string& trailing) {
  return run(JsonOperation::Write, address, json, detail, indentStep, trailing);
}

/*
 * Decodes peer frames for the engine and decides who gets a reply: commands are answered with the
 * engine's result code, while provider frames get no answer here, so a malformed report or a
 * refused event shows only in the counters.
 */
#include "broker/subscription_handler.h"

#include <string_view>

#include "broker/broker_connection.h"
#include "broker/subscription_engine.h"
#include "protocol/body_reader.h"

namespace orvane::broker {

using protocol::BodyReader;
using protocol::InFrame;
using protocol::Operation;
using protocol::ValueView;

void SubscriptionHandler::onFrame(BrokerConnection& connection, InFrame& frame) {
  BodyReader reader(frame.body.data(), frame.body.size());
  const Operation op = frame.header.operation;
  if (op == Operation::SampleResponse) return engine_.onSampleAnswer(connection.id(), frame.header.requestId, reader);
  if (op == Operation::ChangeReport) {
    std::string_view address;
    int32_t code = 0;
    ValueView value;
    // The reads follow the body's field order and stop at the first failure; bytes left over after
    // the value also reject the report, so the engine gets complete ones only.
    if (!reader.getStringView(address) || !reader.getI32(code) || !reader.getValueView(value) || !reader.atEnd()) {
      increment(counters_.malformedFrames);
      return;
    }
    return engine_.onChangeReport(connection.id(), address, code, value);
  }
  const OvResult result = engine_.command(connection.id(), op, reader);
  // A malformed command is counted and still answered below, under its own request id.
  if (result == OV_COMM_PROTOCOL_ERROR) increment(counters_.malformedFrames);
  peers_.answer(connection, frame.header.requestId, result, {});
}

void SubscriptionHandler::onEvent(BrokerConnection& connection, InFrame& frame) {
  BodyReader reader(frame.body.data(), frame.body.size());
  ValueView data, info;
  if (!reader.getValueView(data) || !reader.getValueView(info) || !reader.atEnd()) {
    increment(counters_.malformedFrames);
    return;
  }
  // Refused: an info that is no EventInfo, or a node this provider does not serve.
  if (!engine_.onEvent(connection.id(), data, info)) increment(counters_.eventsDropped);
}

}  // namespace orvane::broker

// Provider callbacks run one per request; the answers they give to the
// entries of bulk requests during one turn of the event loop are held and go
// to the broker together from a setImmediate callback, in one message
// instead of one each. One per environment, kept by the module. JavaScript
// thread only.
#pragma once

#include <napi.h>

#include <memory>

#include "middleware/answer_batch.h"

class TurnAnswerBatch {
 public:
  // Takes setImmediate as it is now, so that a script replacing it later
  // cannot hold the answers back.
  explicit TurnAnswerBatch(Napi::Env env);
  TurnAnswerBatch(const TurnAnswerBatch&) = delete;
  TurnAnswerBatch& operator=(const TurnAnswerBatch&) = delete;

  // Called before each provider callback: starts holding, unless this turn
  // holds already, and has the hold end with the turn.
  void holdForThisTurn();
  // Sends what is held now; also when the environment closes its systems,
  // while their providers are still there to send it.
  void release() { held_.reset(); }

 private:
  Napi::Env env_;
  Napi::FunctionReference setImmediate_;
  Napi::FunctionReference release_;
  std::unique_ptr<orvane::AnswerBatch> held_;
};

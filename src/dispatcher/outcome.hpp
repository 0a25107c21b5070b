#pragma once
// The answer of one command call and the one-shot responder that carries it.
//
//   Responder r([](Outcome o) { send_to_page(o.ok, o.value); });
//   r.answer(Outcome::resolve(true));   // a second answer is a bug and throws

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

namespace kestrin_configurator::dispatcher {

using Json = nlohmann::ordered_json;

/// Resolve (ok) with a JSON value, or reject with one.
struct Outcome {
  bool ok = false;
  Json value;

  static Outcome resolve(Json v) { return Outcome{true, std::move(v)}; }
  static Outcome reject(Json v) { return Outcome{false, std::move(v)}; }
};

/// Answers a call exactly once. Copies share the one answer.
class Responder {
public:
  using Fn = std::function<void(Outcome)>;

  explicit Responder(Fn fn) : state_(std::make_shared<State>(std::move(fn))) {}

  void answer(Outcome outcome) const {
    if (state_->answered.exchange(true)) throw std::logic_error("a command call was answered twice");
    state_->fn(std::move(outcome));
  }
  bool answered() const noexcept { return state_->answered.load(); }

private:
  struct State {
    explicit State(Fn f) : fn(std::move(f)) {}
    Fn fn;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace kestrin_configurator::dispatcher

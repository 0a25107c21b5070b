#pragma once
// The application handle that commands receive as `app`, and the one ordered channel
// through which answers and events leave for the page.
//
// Both go through the main executor, so the page sees them in the order in which they were
// sent: a progress event emitted before a command's answer arrives before it, whichever
// thread sent them.

#include <functional>
#include <string>

#include "dispatcher/executor.hpp"
#include "dispatcher/outcome.hpp"

namespace kestrin_configurator::dispatcher {

class App {
public:
  /// Called on the main thread for each event, in order.
  using EventSink = std::function<void(const std::string& name, const Json& payload)>;

  App(MainExecutor& main, WorkerPool& pool, EventSink events) : main_(main), pool_(pool), events_(std::move(events)) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  /// Emits an event to every window of the application.
  void emit(std::string name, Json payload) {
    main_.post([this, name = std::move(name), payload = std::move(payload)] { events_(name, payload); });
  }
  /// Sends a call's answer through the same channel.
  void answer(const Responder& responder, Outcome outcome) {
    main_.post([responder, outcome = std::move(outcome)]() mutable { responder.answer(std::move(outcome)); });
  }

  MainExecutor& main() noexcept { return main_; }
  WorkerPool& pool() noexcept { return pool_; }

private:
  MainExecutor& main_;
  WorkerPool& pool_;
  EventSink events_;
};

}  // namespace kestrin_configurator::dispatcher

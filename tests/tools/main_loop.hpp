#pragma once
// The harness's main thread loop: where answers and events are delivered, in posting order.
// Line by line it is a plain queue that the harness drains while a call is pending; when the
// harness serves the page, it is the GLib main loop (glib_loop.hpp), so that standard input
// and the page's socket are served by the one thread.

#include <functional>

#include "dispatcher/executor.hpp"

namespace kestrin_harness {

class MainLoop : public kestrin_configurator::dispatcher::MainExecutor {
public:
  /// Runs every queued task (and those they post) until the queue is empty.
  virtual void run_pending() = 0;
  /// Runs the loop until `done()` holds, checked after each task.
  virtual void run_until(const std::function<bool()>& done) = 0;
  virtual bool empty() const = 0;
};

/// The plain queue.
class QueueLoop final : public MainLoop {
public:
  void post(kestrin_configurator::dispatcher::Task task) override { queue_.post(std::move(task)); }
  void run_pending() override { queue_.run_pending(); }
  void run_until(const std::function<bool()>& done) override { queue_.run_until(done); }
  bool empty() const override { return queue_.empty(); }

private:
  kestrin_configurator::dispatcher::QueueExecutor queue_;
};

}  // namespace kestrin_harness

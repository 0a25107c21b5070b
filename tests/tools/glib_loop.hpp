#pragma once
// kestrin_harness::GlibLoop: the harness's main loop on a GLib main context, for serving
// the page. Posted tasks wait in one queue that a single idle source drains in order, so
// the posting order is kept whichever thread posts; the context's other sources (standard
// input, the page server's sockets) are served between tasks.

#include <deque>
#include <mutex>

#include <glib.h>

#include "main_loop.hpp"

namespace kestrin_harness {

class GlibLoop final : public MainLoop {
public:
  /// Runs on `context`, the thread-default one when null; the calling thread owns it.
  explicit GlibLoop(GMainContext* context = nullptr);
  ~GlibLoop() override;
  GlibLoop(const GlibLoop&) = delete;
  GlibLoop& operator=(const GlibLoop&) = delete;

  void post(kestrin_configurator::dispatcher::Task task) override;
  void run_pending() override;
  /// Iterates the context (blocking while nothing is ready) until `done()` holds.
  void run_until(const std::function<bool()>& done) override;
  bool empty() const override;

  GMainContext* context() const noexcept { return context_; }

private:
  static gboolean on_idle(gpointer self);
  /// Runs the next queued task; false when the queue was empty.
  bool run_one();

  GMainContext* context_;
  mutable std::mutex mutex_;
  std::deque<kestrin_configurator::dispatcher::Task> queue_;
  bool scheduled_ = false;  // an idle source is attached to drain the queue
};

}  // namespace kestrin_harness

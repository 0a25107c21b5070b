#include "glib_loop.hpp"

namespace kestrin_harness {

GlibLoop::GlibLoop(GMainContext* context)
    : context_(g_main_context_ref(context != nullptr ? context : g_main_context_ref_thread_default())) {
  if (context == nullptr) g_main_context_unref(context_);  // ref_thread_default took one already
}

GlibLoop::~GlibLoop() { g_main_context_unref(context_); }

void GlibLoop::post(kestrin_configurator::dispatcher::Task task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  if (scheduled_) {
    // Wakes a loop waiting inside a task that the idle source is running.
    g_main_context_wakeup(context_);
    return;
  }
  scheduled_ = true;
  // Attaching from another thread wakes the context up.
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, &GlibLoop::on_idle, this, nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
}

bool GlibLoop::run_one() {
  kestrin_configurator::dispatcher::Task task;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    task = std::move(queue_.front());
    queue_.pop_front();
  }
  task();
  return true;
}

gboolean GlibLoop::on_idle(gpointer self) {
  auto* loop = static_cast<GlibLoop*>(self);
  // A bounded batch, so that a stream of events cannot keep standard input and the
  // sockets waiting; the source stays attached while tasks remain.
  for (int i = 0; i < 256; ++i) {
    {
      std::lock_guard lock(loop->mutex_);
      if (loop->queue_.empty()) {
        loop->scheduled_ = false;
        return G_SOURCE_REMOVE;
      }
    }
    loop->run_one();
  }
  return G_SOURCE_CONTINUE;
}

void GlibLoop::run_pending() {
  while (run_one()) {
  }
}

void GlibLoop::run_until(const std::function<bool()>& done) {
  while (!done()) {
    if (!run_one()) g_main_context_iteration(context_, TRUE);
  }
}

bool GlibLoop::empty() const {
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

}  // namespace kestrin_harness

/*
 * Collects tasks from other threads or the main one in a mutex-guarded queue and runs them in
 * batches from a GLib idle callback.
 */
#include "shell/main_loop.hpp"

#include <glib.h>

namespace kestrin_configurator::shell {

GtkMainExecutor::GtkMainExecutor() : main_thread_(std::this_thread::get_id()) {}

void GtkMainExecutor::post(dispatcher::Task task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  // At most one idle source is pending: later posts join its batch.
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkMainExecutor::drain, this, nullptr);
  }
}

bool GtkMainExecutor::idle() const {
  std::lock_guard lock(mutex_);
  return queue_.empty() && !running_ && !scheduled_;
}

int GtkMainExecutor::drain(void* self) {
  auto* ex = static_cast<GtkMainExecutor*>(self);
  std::deque<dispatcher::Task> batch;
  {
    // Taking the queue and clearing the flag under one lock means a concurrent post either joins
    // this batch or schedules a new source. The tasks then run unlocked, so they can post
    // themselves.
    std::lock_guard lock(ex->mutex_);
    batch.swap(ex->queue_);
    ex->scheduled_ = false;
    ex->running_ = true;
  }
  // Tasks posted while the batch runs wait for the next idle call, after this batch.
  for (auto& task : batch) task();
  {
    std::lock_guard lock(ex->mutex_);
    ex->running_ = false;
  }
  return G_SOURCE_REMOVE;
}

}  // namespace kestrin_configurator::shell

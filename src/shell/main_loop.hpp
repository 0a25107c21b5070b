#pragma once
// GtkMainExecutor: the main executor of the application, the GLib main loop of the GTK
// main thread.
//
// Tasks run on the main thread in posting order: they wait in one queue of our own and a
// single idle source drains it, so nothing depends on how GLib orders its sources. Any
// thread may post.

#include <deque>
#include <mutex>
#include <thread>

#include "dispatcher/executor.hpp"

namespace kestrin_configurator::shell {

class GtkMainExecutor final : public dispatcher::MainExecutor {
public:
  /// Runs on the thread that owns the default main context (the GTK main thread).
  GtkMainExecutor();
  void post(dispatcher::Task task) override;

  /// True on the main thread.
  bool on_main_thread() const noexcept { return std::this_thread::get_id() == main_thread_; }
  /// True when nothing is queued and no task is running.
  bool idle() const;

private:
  static int drain(void* self);

  std::thread::id main_thread_;
  mutable std::mutex mutex_;
  std::deque<dispatcher::Task> queue_;
  bool scheduled_ = false;
  bool running_ = false;
};

}  // namespace kestrin_configurator::shell

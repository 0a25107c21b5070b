#pragma once
// Where the work of commands runs.
//
// MainExecutor: the main thread's loop (the GTK loop in the application, a plain queue in
// the command harness). Everything posted to it runs there in posting order, which is what
// keeps an event sent before an answer ahead of it.
//
// WorkerPool: the threads of the asynchronous commands, max(8, 2 x processors) of them.
// Bodies may block (slot waits, device I/O, dialogs), so there are more workers than
// processors. The threads are detached: nothing ever joins a busy worker, and a pool that
// is destroyed lets its workers finish their current task and leave.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrin_configurator::dispatcher {

using Task = std::function<void()>;

class MainExecutor {
public:
  virtual ~MainExecutor() = default;
  /// Runs `task` on the main thread, after everything posted before it. Any thread may post.
  virtual void post(Task task) = 0;
};

/// A MainExecutor over a queue that its owner drains (the harness and the tests).
class QueueExecutor final : public MainExecutor {
public:
  void post(Task task) override;
  /// Runs every queued task (and those they post) until the queue is empty.
  void run_pending();
  /// Runs tasks as they arrive until `done()` holds, checked after each task.
  void run_until(const std::function<bool()>& done);
  bool empty() const;

private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
};

class WorkerPool {
public:
  /// max(8, 2 x processors).
  static std::size_t default_size();

  explicit WorkerPool(std::size_t threads = default_size());
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  std::size_t size() const noexcept { return size_; }
  /// Runs `task` on one of the workers.
  void spawn(Task task);
  /// Runs `task` on a detached thread of its own (a long loop that must not hold a worker).
  void spawn_thread(Task task);
  /// Waits until no task is queued or running, own threads included.
  void wait_idle();

private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::size_t size_;
};

}  // namespace kestrin_configurator::dispatcher

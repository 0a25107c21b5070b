/*
 * Runs tasks from two kinds of mutex-guarded queue: one drained in posting order by its owner, the
 * other shared by detached workers. Both move a task out under the lock and run it after releasing
 * it, so a running task can post or spawn more without deadlock. The pool counts a task when it is
 * handed over and uncounts it once it has returned, and wait_idle waits on that count.
 */
#include "dispatcher/executor.hpp"

#include <algorithm>
#include <thread>

#include "kestrin/fatal.hpp"

namespace kestrin_configurator::dispatcher {

void QueueExecutor::post(Task task) {
  // Notify while the lock is held: once the owner can take the task it may finish and
  // destroy the executor, so nothing of it may be touched after the lock is released.
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  cv_.notify_all();
}

void QueueExecutor::run_pending() {
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

void QueueExecutor::run_until(const std::function<bool()>& done) {
  while (!done()) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      // Only a post wakes this wait, so `done` has to become true through a task run here; a flag
      // set elsewhere without a post leaves the loop blocked.
      cv_.wait(lock, [this] { return !queue_.empty(); });
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

bool QueueExecutor::empty() const {
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

// Held by the pool and by each of its threads through a shared_ptr, so it stays alive for detached
// threads after the pool is gone.
struct WorkerPool::Shared {
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable idle;
  std::deque<Task> queue;
  std::size_t busy = 0;  // tasks queued or running, own threads included
  bool stopping = false;

  void finished() {
    std::lock_guard lock(mutex);
    if (--busy == 0) idle.notify_all();
  }
};

std::size_t WorkerPool::default_size() {
  const std::size_t processors = std::thread::hardware_concurrency();
  // 4 processors give 8 and 16 give 32; hardware_concurrency may return 0 when the number is
  // unknown, and the floor of 8 covers that.
  return std::max<std::size_t>(8, 2 * processors);
}

WorkerPool::WorkerPool(std::size_t threads) : shared_(std::make_shared<Shared>()), size_(threads) {
  for (std::size_t i = 0; i < threads; ++i) {
    std::thread([shared = shared_] {
      kestrin::fatal::use_alternate_signal_stack();
      for (;;) {
        Task task;
        {
          std::unique_lock lock(shared->mutex);
          shared->work.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
          // An empty queue here means stopping is set. Tasks still queued at that point are run
          // first, since a worker leaves only when none is left.
          if (shared->queue.empty()) return;
          task = std::move(shared->queue.front());
          shared->queue.pop_front();
        }
        task();
        shared->finished();
      }
    }).detach();
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->work.notify_all();
}

void WorkerPool::spawn(Task task) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(std::move(task));
    // Counted under the same lock as the push, so no worker can finish the task before it is
    // counted and take `busy` below zero.
    ++shared_->busy;
  }
  shared_->work.notify_one();
}

void WorkerPool::spawn_thread(Task task) {
  {
    std::lock_guard lock(shared_->mutex);
    // Counted before the thread starts, so a wait_idle that follows at once already waits for it.
    ++shared_->busy;
  }
  std::thread([shared = shared_, task = std::move(task)] {
    kestrin::fatal::use_alternate_signal_stack();
    task();
    shared->finished();
  }).detach();
}

void WorkerPool::wait_idle() {
  std::unique_lock lock(shared_->mutex);
  shared_->idle.wait(lock, [&] { return shared_->busy == 0; });
}

}  // namespace kestrin_configurator::dispatcher

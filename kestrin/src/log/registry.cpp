// The level filter, the per-target caps and the loggers, one per target, that share
// the installed sinks.

#include <atomic>
#include <map>
#include <shared_mutex>

#include "spdlog_glue.hpp"

namespace kestrin::log {

namespace {

// Relaxed access is enough, as no other data is published through this value.
std::atomic<LevelFilter> g_filter{LevelFilter::Info};

// `mutex` guards the map; `any` tells whether it has entries, so that enabled() can skip the lock
// while there are none.
struct Caps {
  std::shared_mutex mutex;
  std::map<std::string, LevelFilter, std::less<>> caps;
  std::atomic<bool> any{false};
};

Caps& caps() {
  static Caps* c = new Caps;  // never destroyed: threads may log during exit
  return *c;
}

// Whoever changes the sinks or adds a logger holds `mutex` exclusively; logging through an
// existing logger needs it only shared.
struct Registry {
  std::shared_mutex mutex;
  std::vector<SinkPtr> sinks;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed, like the caps
  return *r;
}

std::shared_ptr<spdlog::logger> make_logger(std::string_view target, const std::vector<SinkPtr>& sinks) {
  auto logger = std::make_shared<spdlog::logger>(std::string(target), sinks.begin(), sinks.end());
  // The facade filters; spdlog passes everything it is given and flushes each line so
  // that nothing is lost when the process ends abruptly.
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  return logger;
}

}  // namespace

void set_level_filter(LevelFilter filter) { g_filter.store(filter, std::memory_order_relaxed); }

LevelFilter level_filter() { return g_filter.load(std::memory_order_relaxed); }

void set_target_cap(std::string_view target, LevelFilter cap) {
  Caps& c = caps();
  std::unique_lock lock(c.mutex);
  c.caps.insert_or_assign(std::string(target), cap);
  // Stored while the lock is still held, so that `any` and the map change together for other
  // writers.
  c.any.store(true, std::memory_order_release);
}

void clear_target_caps() {
  Caps& c = caps();
  std::unique_lock lock(c.mutex);
  c.caps.clear();
  c.any.store(false, std::memory_order_release);
}

// A higher number is more verbose, and a cap can only tighten the filter: with the filter at Info,
// a target capped at Trace still gets no debug lines.
bool enabled(Level level, std::string_view target) {
  const auto l = static_cast<std::uint8_t>(level);
  if (l > static_cast<std::uint8_t>(level_filter())) return false;
  Caps& c = caps();
  if (!c.any.load(std::memory_order_acquire)) return true;
  std::shared_lock lock(c.mutex);
  auto it = c.caps.find(target);
  return it == c.caps.end() || l <= static_cast<std::uint8_t>(it->second);
}

void set_sinks(std::vector<SinkPtr> sinks) {
  for (const auto& sink : sinks) sink->set_formatter(std::make_unique<detail::LineFormatter>());
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  r.sinks = std::move(sinks);
  // Each logger holds its own copy of the sink list, so existing ones must be updated too. The
  // exclusive lock keeps write() from logging through a list while it is replaced.
  for (auto& [name, logger] : r.loggers) logger->sinks() = r.sinks;
}

// The cap and the filter are set first, so they already apply when the new sinks come into use.
void install(std::vector<SinkPtr> sinks, LevelFilter filter) {
  set_target_cap(kEventLoopRunnerTarget, LevelFilter::Error);
  set_level_filter(filter);
  set_sinks(std::move(sinks));
}

namespace detail {

// Does not consult enabled(); what arrives here is logged. A target's first message creates its
// logger, later ones share the lock. Sinks run with the lock held, so they must not call back into
// this function or set_sinks.
void write(Level level, std::string_view target, std::string_view text) {
  Registry& r = registry();
  {
    std::shared_lock lock(r.mutex);
    auto it = r.loggers.find(target);
    if (it != r.loggers.end()) {
      it->second->log(to_spdlog(level), spdlog::string_view_t(text.data(), text.size()));
      return;
    }
  }
  std::unique_lock lock(r.mutex);
  // Searched again because another thread may have added the logger between the two locks.
  auto it = r.loggers.find(target);
  if (it == r.loggers.end()) {
    it = r.loggers.emplace(std::string(target), make_logger(target, r.sinks)).first;
  }
  it->second->log(to_spdlog(level), spdlog::string_view_t(text.data(), text.size()));
}

}  // namespace detail

}  // namespace kestrin::log

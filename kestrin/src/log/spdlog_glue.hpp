/*
 * Converts severities between the facade's Level and spdlog's, and lets an spdlog logger print the
 * facade's own line by way of format_log_line. Each Level named here survives the trip to spdlog
 * and back. The other direction loses detail: critical becomes Error, and a level without a case
 * of its own becomes Info.
 */
#pragma once
// The pieces that tie the facade to spdlog: level conversions and the line formatter.

#include <memory>

#include <spdlog/formatter.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include "kestrin/log.hpp"

namespace kestrin::log::detail {

inline spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
  }
  return spdlog::level::info;
}

inline Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::err:
    case spdlog::level::critical: return Level::Error;
    case spdlog::level::warn: return Level::Warn;
    case spdlog::level::debug: return Level::Debug;
    case spdlog::level::trace: return Level::Trace;
    default: return Level::Info;
  }
}

/// Writes the facade's line: no time stamp, target or thread name.
class LineFormatter final : public spdlog::formatter {
public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    std::string line;
    format_log_line(line, from_spdlog(msg.level), std::string_view(msg.payload.data(), msg.payload.size()));
    dest.append(line.data(), line.data() + line.size());
  }
  // spdlog clones a formatter to give each sink its own; this one has no state, so a new object
  // does.
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }
};

}  // namespace kestrin::log::detail

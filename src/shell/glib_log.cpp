/*
 * Hands GLib's structured log messages to the logging facade. The writer maps the GLib flags to a
 * facade level, drops what the target does not take, then picks the domain and the text out of the
 * message's fields and logs them as one line. It keeps no state between calls.
 */
#include "shell/glib_log.hpp"

#include <glib.h>

#include <string>

#include "kestrin/log.hpp"

namespace kestrin_configurator::shell {

namespace {

kestrin::log::Level level_of(GLogLevelFlags flags) {
  // The flags are a bit mask that can hold other bits beside the level, so levels are tested by
  // bit, the most severe first; what matches none counts as debug.
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return kestrin::log::Level::Error;
  if (flags & G_LOG_LEVEL_WARNING) return kestrin::log::Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return kestrin::log::Level::Info;
  return kestrin::log::Level::Debug;
}

GLogWriterOutput write_to_facade(GLogLevelFlags flags, const GLogField* fields, gsize n_fields, gpointer) {
  const kestrin::log::Level level = level_of(flags);
  const std::string_view target = kestrin::log::kEventLoopRunnerTarget;
  if (!kestrin::log::enabled(level, target)) return G_LOG_WRITER_HANDLED;
  std::string_view domain;
  std::string_view message;
  for (gsize i = 0; i < n_fields; ++i) {
    const std::string_view key = fields[i].key;
    if (fields[i].value == nullptr) continue;
    const auto* value = static_cast<const char*>(fields[i].value);
    // A negative length marks a NUL-terminated value; otherwise the length counts the bytes and no
    // terminator need follow.
    const std::string_view text = fields[i].length < 0
                                      ? std::string_view(value)
                                      : std::string_view(value, static_cast<std::size_t>(fields[i].length));
    if (key == "MESSAGE") message = text;
    if (key == "GLIB_DOMAIN") domain = text;
  }
  // Domain "Gtk" with message "x" gives "Gtk: x".
  const std::string line = domain.empty() ? std::string(message) : std::string(domain) + ": " + std::string(message);
  switch (level) {
    case kestrin::log::Level::Error: kestrin::log::error(target, "{}", kestrin::log::outside(line)); break;
    case kestrin::log::Level::Warn: kestrin::log::warn(target, "{}", kestrin::log::outside(line)); break;
    case kestrin::log::Level::Info: kestrin::log::info(target, "{}", kestrin::log::outside(line)); break;
    default: kestrin::log::debug(target, "{}", kestrin::log::outside(line)); break;
  }
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_messages() { g_log_set_writer_func(write_to_facade, nullptr, nullptr); }

}  // namespace kestrin_configurator::shell

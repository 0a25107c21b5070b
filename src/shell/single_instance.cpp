/*
 * Lets one process per session bus own a name derived from the application id, and makes later
 * launches report to it. A claim first registers the object, then requests the name; whoever gets
 * the name stays the owner, while a later launch calls the owner's method with its arguments and
 * working directory. On the owner's side the method handler unpacks that call, replies and runs
 * the stored callback. The remaining functions derive the bus names and format such a launch as
 * one line of text.
 */
#include "shell/single_instance.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

#include "kestrin/log.hpp"

namespace kestrin_configurator::shell {

namespace {

constexpr const char* kInterface = "org.SingleInstance.DBus";
constexpr const char* kMethod = "ExecuteCallback";
constexpr const char* kIntrospection =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg type='as' name='argv' direction='in'/>"
    "<arg type='s' name='cwd' direction='in'/></method>"
    "</interface></node>";
/// How long a later launch waits for the running instance to take its call.
constexpr int kCallLimitMs = 5000;

// The guard lives as long as the process.
struct Guard {
  SecondLaunch on_second_launch;
};

void handle_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user) {
  auto* guard = static_cast<Guard*>(user);
  // The type "(ass)" reads as an array of strings followed by one string: the arguments, then the
  // working directory. The unpacking below depends on exactly this shape.
  if (g_strcmp0(method, kMethod) != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ass)"))) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "unknown method");
    return;
  }
  GVariantIter* iter = nullptr;
  const gchar* cwd = nullptr;
  // The "&s" strings are borrowed from the parameters, while the iterator is a new object that
  // must be freed. Arguments and directory are copied before the reply, because replying gives up
  // the invocation that holds the parameters.
  g_variant_get(parameters, "(as&s)", &iter, &cwd);
  std::vector<std::string> argv;
  const gchar* arg = nullptr;
  while (g_variant_iter_loop(iter, "&s", &arg)) argv.emplace_back(arg);
  g_variant_iter_free(iter);
  const std::string dir = cwd;
  // The reply goes out before the callback runs, so the waiting launch is not held up by however
  // long the callback takes.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  guard->on_second_launch(argv, dir);
}

const GDBusInterfaceVTable kVTable = {handle_method, nullptr, nullptr, {nullptr}};

// D-Bus strings must be valid UTF-8, but arguments and paths on Linux can hold other bytes; those
// are replaced by U+FFFD, so the text may differ from the original.
std::string valid_utf8(const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

/// The working directory, empty when it cannot be determined.
std::string current_dir() {
  // With a null buffer getcwd allocates one of fitting size, which the caller frees; on failure it
  // gives null, which free accepts.
  char* dir = ::getcwd(nullptr, 0);
  std::string out = dir != nullptr ? dir : "";
  std::free(dir);
  return valid_utf8(out);
}

}  // namespace

// A dot would split the id into further name elements, and an object path allows neither dot nor
// hyphen. So "com.example-app" becomes "com_example_app", the bus name
// "org.com_example_app.SingleInstance". Ids that differ only in these characters share one name.
std::string bus_id(std::string_view app_id) {
  std::string id(app_id);
  for (char& c : id) {
    if (c == '.' || c == '-') c = '_';
  }
  return id;
}

std::string bus_name(std::string_view app_id) { return "org." + bus_id(app_id) + ".SingleInstance"; }

std::string object_path(std::string_view app_id) { return "/org/" + bus_id(app_id) + "/SingleInstance"; }

// Blocks on its bus calls. GDBus delivers later launches in the thread-default main context of the
// thread that calls this, so the callback runs only while a loop iterates that context.
Claim claim_single_instance(std::string_view app_id, const std::vector<std::string>& argv,
                            SecondLaunch on_second_launch) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return Claim::NoBus;
  }
  const std::string name = bus_name(app_id);
  const std::string path = object_path(app_id);

  // Serve the method before owning the name, so that a launch that sees the name owned
  // always finds the method there.
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  auto* guard = new Guard{std::move(on_second_launch)};
  const guint registration =
      g_dbus_connection_register_object(bus, path.c_str(), info->interfaces[0], &kVTable, guard, nullptr, &error);
  g_dbus_node_info_unref(info);
  g_clear_error(&error);

  // The flag makes the bus refuse at once when the name is taken. Without it this process would be
  // queued and could become the owner later, after having already acted as a second launch.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 0x4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    // An id of zero means the object was not registered, so there is nothing to withdraw.
    if (registration != 0) g_dbus_connection_unregister_object(bus, registration);
    return Claim::NoBus;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  if (result == 1 /* PRIMARY_OWNER */ || result == 4 /* ALREADY_OWNER */) {
    return Claim::Owner;  // the connection and the guard stay for the life of the process
  }
  if (registration != 0) g_dbus_connection_unregister_object(bus, registration);

  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
  // The arguments are made valid one by one, so their number and order stay as given.
  for (const std::string& a : argv) g_variant_builder_add(&args, "s", valid_utf8(a).c_str());
  const std::string cwd = current_dir();
  // Name and path come from the same id as the owner's, so both sides agree on them without
  // further exchange. A refused or timed-out call still ends in the running answer, because the
  // name has an owner either way.
  GVariant* outcome = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), kInterface, kMethod,
                                                  g_variant_new("(ass)", &args, cwd.c_str()), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, &error);
  if (outcome != nullptr) g_variant_unref(outcome);
  g_clear_error(&error);  // the outcome is ignored
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return Claim::Running;
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  // Walk code points so that multi-byte characters pass whole; C1 controls are escaped.
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // Tested first because the validating call below reports a NUL byte as an incomplete character
    // instead of returning it.
    if (*p == '\0') {
      out += "\\0";
      ++p;
      continue;
    }
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    // The two values mark an invalid and a truncated sequence. Only one byte is skipped, so
    // reading resumes at the next possible start, and two stray bytes give two replacement marks.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out += "\\u{fffd}";
      ++p;
      continue;
    }
    const char* next = g_utf8_next_char(p);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.append(p, next);
        }
    }
    p = next;
  }
  out += '"';
  return out;
}

// Product "App", arguments "app" and "a b" and directory "/tmp" give: App, ["app", "a b"], /tmp
// and a newline. Only the arguments are quoted and escaped; without arguments the list is [].
std::string second_instance_line(std::string_view product, const std::vector<std::string>& argv, std::string_view cwd) {
  std::string list = "[";
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) list += ", ";
    list += debug_quoted(argv[i]);
  }
  list += "]";
  return fmt::format("{}, {}, {}\n", product, list, cwd);
}

}  // namespace kestrin_configurator::shell

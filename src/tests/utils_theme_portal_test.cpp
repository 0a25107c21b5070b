// get_theme against a fake desktop settings portal on a private session bus: a dbus-daemon
// started by the test, and a GDBus object exporting org.freedesktop.portal.Settings.Read at
// /org/freedesktop/portal/desktop under the name org.freedesktop.portal.Desktop.
//
// Where no dbus-daemon can be started the tests skip.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "utils/theme.hpp"

namespace {

using kestrin_configurator::get_theme;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

/// A session bus of our own. Its configuration has no service directories, so that no
/// portal installed on the machine is started on demand in place of the fake one.
class PrivateBus {
public:
  PrivateBus() {
    std::string dir = (fs::temp_directory_path() / "kestrin-bus-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
      failure_ = "cannot make a temporary directory";
      return;
    }
    dir_ = dir;
    const fs::path config = dir_ / "session.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << dir_.string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
      failure_ = "cannot make a pipe";
      return;
    }
    const std::string config_arg = "--config-file=" + config.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 2);
      ::execlp("dbus-daemon", "dbus-daemon", config_arg.c_str(), "--print-address", "--nofork",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The daemon prints its address on one line once it listens.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (line.find('\n') == std::string::npos) {
      failure_ = "dbus-daemon did not start (is Debian's dbus package installed?)";
      stop();
      return;
    }
    address_ = line.substr(0, line.find('\n'));
  }
  ~PrivateBus() {
    stop();
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  /// Why the bus is not there, or none.
  const std::optional<std::string>& failure() const { return failure_; }
  const std::string& address() const { return address_; }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

private:
  fs::path dir_;
  pid_t pid_ = -1;
  std::string address_;
  std::optional<std::string> failure_;
};

/// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  std::optional<std::string> old_;
};

/// The fake portal: its own connection to the bus and its own thread with a main loop, on
/// which GDBus calls the method handler. How it answers Read is set by the test.
class FakePortal {
public:
  /// The content of the reply's variant; null answers with a D-Bus error instead.
  using Value = std::function<GVariant*()>;

  explicit FakePortal(const std::string& address) {
    std::promise<std::string> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, address, ready = std::move(ready)]() mutable { run(address, ready); });
    failure_ = started.get();
  }
  ~FakePortal() {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    thread_.join();
  }
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  /// Empty when the portal owns its name and serves its object.
  const std::string& failure() const { return failure_; }
  const std::string& unique_name() const { return unique_name_; }

  void answer(Value value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
    silent_ = false;
  }
  /// Takes calls and never answers them.
  void keep_silent() {
    std::lock_guard lock(mutex_);
    silent_ = true;
  }
  /// The (namespace, key) pairs asked since the last call.
  std::vector<std::string> take_asked() {
    std::lock_guard lock(mutex_);
    return std::exchange(asked_, {});
  }

private:
  static constexpr const char* kIntrospection =
      "<node><interface name='org.freedesktop.portal.Settings'>"
      "<method name='Read'><arg type='s' name='namespace' direction='in'/>"
      "<arg type='s' name='key' direction='in'/><arg type='v' name='value' direction='out'/></method>"
      "</interface></node>";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user) {
    static_cast<FakePortal*>(user)->handle(method, parameters, invocation);
  }

  void handle(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    const gchar* name_space = nullptr;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &name_space, &key);
    Value value;
    {
      std::lock_guard lock(mutex_);
      asked_.push_back(std::string(method) + " " + name_space + " " + key);
      if (silent_) {
        held_.push_back(invocation);  // answered never; released when the portal stops
        return;
      }
      value = value_;
    }
    GVariant* content = value ? value() : nullptr;
    if (content == nullptr) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                 "Requested setting not found");
    } else {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", content));
    }
  }

  void run(const std::string& address, std::promise<std::string>& ready) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    std::string failure;
    guint registration = 0;
    GDBusNodeInfo* node = nullptr;
    if (connection == nullptr) {
      failure = std::string("cannot connect: ") + error->message;
    } else {
      g_dbus_connection_set_exit_on_close(connection, FALSE);
      unique_name_ = g_dbus_connection_get_unique_name(connection);
      node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
      registration = g_dbus_connection_register_object(connection, kPortalPath, node->interfaces[0], &vtable, this,
                                                       nullptr, &error);
      if (registration == 0) failure = std::string("cannot export the object: ") + error->message;
    }
    if (failure.empty()) {
      // 4: do not queue behind another owner; 1: we are the primary owner.
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", kPortalName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
      guint32 result = 0;
      if (reply != nullptr) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
      }
      if (result != 1) failure = "cannot own the portal's name";
    }
    g_clear_error(&error);
    if (failure.empty()) loop_ = g_main_loop_new(context, FALSE);
    ready.set_value(failure);
    if (loop_ != nullptr) g_main_loop_run(loop_);

    for (GDBusMethodInvocation* held : held_) g_object_unref(held);
    if (registration != 0) g_dbus_connection_unregister_object(connection, registration);
    if (connection != nullptr) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (loop_ != nullptr) g_main_loop_unref(loop_);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::string failure_;
  std::string unique_name_;
  std::mutex mutex_;
  Value value_;
  bool silent_ = false;
  std::vector<std::string> asked_;
  std::vector<GDBusMethodInvocation*> held_;
};

/// The whole suite shares one private bus. The test process's own session-bus connection
/// is opened here and held until the end, so that every query of get_theme goes to this bus
/// and closing the bus can never end the test process.
class ThemePortal : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    bus_ = new PrivateBus();
    if (bus_->failure()) return;
    env_ = new ScopedEnv("DBUS_SESSION_BUS_ADDRESS", bus_->address());
    // A session connection closed by an earlier run may still be let go of.
    for (int attempt = 0; attempt < 200; ++attempt) {
      GError* error = nullptr;
      session_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      g_clear_error(&error);
      if (session_ == nullptr || !g_dbus_connection_is_closed(session_)) break;
      g_object_unref(session_);
      session_ = nullptr;
      std::this_thread::sleep_for(10ms);
    }
    if (session_ != nullptr) g_dbus_connection_set_exit_on_close(session_, FALSE);
  }
  static void TearDownTestSuite() {
    if (session_ != nullptr) {
      g_dbus_connection_close_sync(session_, nullptr, nullptr);
      // The connection's "closed" signal is emitted from the default main context, which
      // keeps the connection until then; let it run so that a later run connects afresh.
      for (int i = 0; i < 200 && G_OBJECT(session_)->ref_count > 1; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(5ms);
      }
      g_object_unref(session_);
      session_ = nullptr;
    }
    delete env_;
    env_ = nullptr;
    delete bus_;
    bus_ = nullptr;
  }

  void SetUp() override {
    if (bus_->failure()) GTEST_SKIP() << "no private session bus: " << *bus_->failure();
    ASSERT_NE(session_, nullptr) << "cannot connect to the private session bus";
  }

  /// Starts the fake portal and checks that the process's session bus sees it.
  void start_portal() {
    portal_.emplace(bus_->address());
    ASSERT_EQ(portal_->failure(), "");
    GVariant* owner = g_dbus_connection_call_sync(
        session_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", kPortalName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    ASSERT_NE(owner, nullptr) << "the session bus of the test process is not the private one";
    const gchar* name = nullptr;
    g_variant_get(owner, "(&s)", &name);
    EXPECT_EQ(name, portal_->unique_name());
    g_variant_unref(owner);
  }

  static PrivateBus* bus_;
  static ScopedEnv* env_;
  static GDBusConnection* session_;
  std::optional<FakePortal> portal_;
};

PrivateBus* ThemePortal::bus_ = nullptr;
ScopedEnv* ThemePortal::env_ = nullptr;
GDBusConnection* ThemePortal::session_ = nullptr;

TEST_F(ThemePortal, AnswersByTheColourSchemeValue) {
  start_portal();
  struct Case {
    const char* what;
    FakePortal::Value value;
    const char* want;
  };
  const Case cases[] = {
      {"no preference (0)", [] { return g_variant_new_uint32(0); }, "dark"},
      {"prefer dark (1)", [] { return g_variant_new_uint32(1); }, "dark"},
      {"prefer light (2)", [] { return g_variant_new_uint32(2); }, "light"},
      {"an unknown number (3)", [] { return g_variant_new_uint32(3); }, "dark"},
      {"a text", [] { return g_variant_new_string("prefer-light"); }, "dark"},
      {"a signed 2", [] { return g_variant_new_int32(2); }, "dark"},
      {"prefer light in a nested variant", [] { return g_variant_new_variant(g_variant_new_uint32(2)); }, "light"},
      {"prefer dark in a nested variant", [] { return g_variant_new_variant(g_variant_new_uint32(1)); }, "dark"},
      {"the call refused with an error", [] { return static_cast<GVariant*>(nullptr); }, "dark"},
  };
  for (const Case& c : cases) {
    portal_->answer(c.value);
    EXPECT_EQ(get_theme(), c.want) << c.what;
    EXPECT_EQ(portal_->take_asked(), std::vector<std::string>{"Read org.freedesktop.appearance color-scheme"})
        << c.what;
  }
}

TEST_F(ThemePortal, OverlappingCallsAreIndependent) {
  start_portal();
  portal_->answer([] { return g_variant_new_uint32(2); });
  std::vector<std::future<std::string>> calls;
  for (int i = 0; i < 4; ++i) calls.push_back(std::async(std::launch::async, [] { return get_theme(); }));
  for (auto& c : calls) EXPECT_EQ(c.get(), "light");
  EXPECT_EQ(portal_->take_asked().size(), 4u);
}

TEST_F(ThemePortal, NoPortalIsDark) {
  // The bus is there but nobody owns the portal's name.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get_theme(), "dark");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(ThemePortal, SilentPortalIsDarkAtTheCallLimit) {
  start_portal();
  portal_->keep_silent();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get_theme(), "dark");
  const auto took = std::chrono::steady_clock::now() - start;
  const std::chrono::milliseconds limit(kestrin_configurator::utils::kPortalCallLimitMs);
  EXPECT_GE(took, limit - 100ms);
  EXPECT_LT(took, limit + 8s);  // well under D-Bus's own 25 s
}

TEST(ThemeNoBus, StoppedBusIsDark) {
  // The address of a session bus that has gone away.
  std::string address;
  {
    PrivateBus bus;
    if (bus.failure()) GTEST_SKIP() << "no private session bus: " << *bus.failure();
    address = bus.address();
  }
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", address);
  EXPECT_EQ(get_theme(), "dark");
}

}  // namespace

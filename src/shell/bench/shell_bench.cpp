// kestrin_shell_bench: the application against a bare WebKitGTK window, side by side in one
// run. Run under a display and a session bus:
//
//   src/shell/tests/with-display.sh build/bin/kestrin_shell_bench [RUNS] [CALLS]
//
// The bare window (`--bare-window`, `--bare-bridge CALLS`) is the floor: one GTK window and
// one web view that serves its page through a custom scheme, takes the page's messages through
// one script message handler and answers each by webkit_web_view_evaluate_javascript.
//
// Start: from launch to the window being mapped (an X MapNotify, no polling), which happens
// at the page's show call (the application) or once the bare page has loaded (the bare
// window). Memory: the resident size of the program and of its WebKit processes, 1.5 s after
// the window was mapped. The two programs take turns, RUNS times (5 by default); medians.
//
// Start split: where each side's start went, from the page's own clock (its time origin, the
// epoch time at which navigation started, and the page time at which it had loaded) against
// the epoch time of the launch: navigation starts (the native side, GTK, the web and network
// processes), the page has loaded (the application: DOMContentLoaded, which comes once its
// entry module has run and mounted the page; the bare window: its load event), the window is
// mapped (the application: after its start-up calls). The application runs in its
// simulated-bus build here, whose page answers for its timing. RUNS launches each; medians.
//
// Round trip: CALLS (2,000 by default) sequential calls of get_firmware_4k_version from the
// page through the door object and back, in the simulated-bus build (whose web view and
// bridge are the product's), and the same number of echoes in the bare window, each side after
// 500 untimed calls in which the engine compiles the loop's functions. The mean is
// the page's total time over all calls divided by their number (the page clock is rounded to
// 1 ms, so single calls are not timed with it); the 99th percentile comes from the native
// clock: the time between two consecutive calls reaching the native side. Three rounds,
// taking turns; the medians.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

// Last: Xlib's macros (None, Bool, Status, True) must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

namespace {

constexpr const char* kBareTitle = "bare webkit window";
constexpr const char* kAppTitle = "Kestrin Configurator for v2";
constexpr int kRounds = 3;

// The bare page: a door object with the window's post/listen/receive shape, then the show
// message once the document has loaded.
constexpr const char* kBarePage = R"html(<!doctype html><html><head><meta charset="utf-8"><title>bare</title>
<style>body{background:#1f6feb;color:#fff;font:24px sans-serif}</style>
<script>
(() => {
  const handler = window.webkit.messageHandlers.bare;
  const listeners = new Set();
  window.__bareDoor = Object.freeze({
    post(text) { handler.postMessage(String(text)); },
    listen(fn) { listeners.add(fn); return () => { listeners.delete(fn); }; },
    receive(text) { for (const fn of Array.from(listeners)) fn(text); },
  });
  window.addEventListener("load", () => window.webkit.messageHandlers.show.postMessage(
      JSON.stringify({origin: performance.timeOrigin, loaded: performance.now()})));
})();
</script></head><body><div>bare page</div></body></html>)html";

/// The loop run in both pages: `door` is the page's door object. Answers the total time.
std::string round_trip_script(const std::string& door, int calls) {
  return "const door = " + door + ";\n" + R"js(
const calls = )js" +
         std::to_string(calls) + R"js(;
let want = -1;
let done = null;
const off = door.listen((text, parsed) => {
  const m = parsed !== undefined ? parsed : JSON.parse(text);
  if (m.id === want && done) { const d = done; done = null; d(); }
});
const once = (id) => new Promise((resolve) => {
  want = id;
  done = resolve;
  door.post(JSON.stringify({id, kind: "invoke", cmd: "get_firmware_4k_version"}));
});
for (let i = 0; i < 500; i++) await once(60000 + i);
const t0 = performance.now();
for (let i = 0; i < calls; i++) await once(70000 + i);
const total = performance.now() - t0;
off();
return {total};
)js";
}

struct Bare {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  int calls = 0;  // 0: start only
  std::vector<double> arrivals_us;
};

double now_us() { return std::chrono::duration<double, std::micro>(Clock::now().time_since_epoch()).count(); }

void bare_scheme(WebKitURISchemeRequest* request, gpointer) {
  GBytes* bytes = g_bytes_new_static(kBarePage, std::char_traits<char>::length(kBarePage));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), "text/html");
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void bare_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  bare->arrivals_us.push_back(now_us());
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const std::string script = "window.__bareDoor.receive(" + Json(std::string(text)).dump(-1, ' ', true) + ");";
  g_free(text);
  webkit_web_view_evaluate_javascript(bare->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void bare_run_calls(Bare* bare) {
  const std::string body = round_trip_script("window.__bareDoor", bare->calls);
  webkit_web_view_call_async_javascript_function(
      bare->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* bare = static_cast<Bare*>(data);
        Json out = {{"arrivals", bare->arrivals_us}};
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
          if (char* json = jsc_value_to_json(value, 0)) {
            out["ok"] = Json::parse(json, nullptr, false);
            g_free(json);
          }
          g_object_unref(value);
        }
        std::printf("%s\n", out.dump().c_str());
        std::fflush(stdout);
        gtk_main_quit();
      },
      bare);
}

/// The bare window. With `calls` > 0 it runs the round-trip loop once shown, prints its
/// figures as one JSON line and ends.
int bare_window(int calls) {
  gtk_init(nullptr, nullptr);
  auto* bare = new Bare{};
  bare->calls = calls;
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", bare_scheme, nullptr, nullptr);
  bare->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(bare->window), kBareTitle);
  gtk_window_set_default_size(GTK_WINDOW(bare->window), 800, 600);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::show",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                     auto* bare = static_cast<Bare*>(data);
                     if (gtk_widget_get_visible(bare->window)) return;
                     if (bare->calls == 0) {
                       // The page's timing, for the start-up split.
                       char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                       std::printf("%s\n", text);
                       std::fflush(stdout);
                       g_free(text);
                     }
                     gtk_widget_show(bare->window);
                     bare->arrivals_us.clear();
                     if (bare->calls > 0) bare_run_calls(bare);
                   }),
                   bare);
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(bare_message), bare);
  webkit_user_content_manager_register_script_message_handler(content, "show");
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  bare->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  gtk_container_add(GTK_CONTAINER(bare->window), GTK_WIDGET(bare->view));
  gtk_widget_show(GTK_WIDGET(bare->view));
  g_signal_connect(bare->window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(bare->view, "bare://app/index.html");
  gtk_main();
  return 0;
}

/// Resident kilobytes of `pid` and of every process below it.
long tree_rss_kb(pid_t pid) {
  std::map<pid_t, std::vector<pid_t>> children;
  std::map<pid_t, long> rss;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(e.path() / "status");
    pid_t ppid = 0;
    long kb = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("PPid:", 0) == 0) ppid = std::atoi(line.c_str() + 5);
      if (line.rfind("VmRSS:", 0) == 0) kb = std::atol(line.c_str() + 6);
    }
    const pid_t p = std::atoi(name.c_str());
    children[ppid].push_back(p);
    rss[p] = kb;
  }
  long total = 0;
  std::vector<pid_t> todo{pid};
  while (!todo.empty()) {
    const pid_t p = todo.back();
    todo.pop_back();
    total += rss[p];
    for (pid_t c : children[p]) todo.push_back(c);
  }
  return total;
}

/// Watches the X server for the mapping of a top-level window with a given title.
class MapWatch {
public:
  MapWatch() : display_(XOpenDisplay(nullptr)) {
    if (display_ != nullptr) {
      // A window may be gone by the time its title is asked for: not an error here.
      XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
      XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
      XSync(display_, True);
    }
  }
  ~MapWatch() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  /// Waits until a window titled `title` is mapped; false after `limit`.
  bool wait(const std::string& title, Clock::time_point limit) {
    while (Clock::now() < limit) {
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == MapNotify && title_of(e.xmap.window) == title) return true;
      }
      std::this_thread::sleep_for(200us);
    }
    return false;
  }

  /// Drops the events queued so far.
  void drain() {
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
    }
  }

private:
  std::string title_of(Window w) {
    std::string title;
    XTextProperty p{};
    if (XGetWMName(display_, w, &p) != 0 && p.value != nullptr) {
      title.assign(reinterpret_cast<const char*>(p.value), p.nitems);
      XFree(p.value);
    }
    return title;
  }

  Display* display_;
};

void child_env(const fs::path& home) {
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
}

struct Sample {
  double start_ms = 0;
  long rss_kb = 0;
};

/// Starts `argv`, waits for its window titled `title` to be mapped, measures, then ends it.
Sample measure(MapWatch& watch, std::vector<std::string> argv, const std::string& title, const fs::path& home) {
  watch.drain();
  const auto t0 = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    child_env(home);
    std::freopen("/dev/null", "w", stdout);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  Sample s;
  const bool shown = watch.wait(title, t0 + 30s);
  s.start_ms = shown ? std::chrono::duration<double, std::milli>(Clock::now() - t0).count() : -1;
  std::this_thread::sleep_for(1500ms);  // let the page settle before memory is read
  s.rss_kb = tree_rss_kb(pid);
  ::kill(-pid, SIGTERM);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  std::this_thread::sleep_for(300ms);
  return s;
}

/// A child process with its standard input and output on pipes.
struct Child {
  pid_t pid = -1;
  FILE* to = nullptr;
  FILE* from = nullptr;

  Child(const std::vector<std::string>& argv, const fs::path& home) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      child_env(home);
      std::freopen("/dev/null", "w", stderr);
      std::vector<char*> args;
      for (auto a : argv) args.push_back(::strdup(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to = ::fdopen(in[1], "w");
    from = ::fdopen(out[0], "r");
  }
  ~Child() {
    if (to != nullptr) std::fclose(to);
    if (from != nullptr) std::fclose(from);
    if (pid > 0) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::string line() {
    std::string text;
    for (int c; (c = std::fgetc(from)) != EOF && c != '\n';) text.push_back(static_cast<char>(c));
    return text;
  }
  Json ask(const Json& request) {
    std::fputs((request.dump() + "\n").c_str(), to);
    std::fflush(to);
    return Json::parse(line(), nullptr, false);
  }
};

struct Trips {
  double mean_ms = -1;
  double p99_ms = -1;
};

/// The mean from the page's total and the 99th percentile of the native intervals between
/// the last `calls` + 1 arrivals.
Trips trips_of(const Json& total, const Json& arrivals, int calls) {
  Trips t;
  if (total.is_number()) t.mean_ms = total.get<double>() / calls;
  if (arrivals.is_array() && arrivals.size() > static_cast<std::size_t>(calls)) {
    std::vector<double> at = arrivals.get<std::vector<double>>();
    std::vector<double> gaps;
    for (std::size_t i = at.size() - static_cast<std::size_t>(calls); i < at.size(); ++i) {
      gaps.push_back((at[i] - at[i - 1]) / 1000.0);
    }
    std::sort(gaps.begin(), gaps.end());
    t.p99_ms = gaps[gaps.size() * 99 / 100];
  }
  return t;
}

Trips bare_trips(const fs::path& bin, const fs::path& home, int calls) {
  Child bare({(bin / "kestrin_shell_bench").string(), "--bare-bridge", std::to_string(calls)}, home);
  const Json out = Json::parse(bare.line(), nullptr, false);
  if (out.is_discarded() || !out.contains("ok")) return {};
  return trips_of(out["ok"]["total"], out["arrivals"], calls);
}

Trips app_trips(const fs::path& bin, const fs::path& home, int calls) {
  Child sim({(bin / "kestrin-configurator-sim").string()}, home);
  const auto t0 = Clock::now();
  while (Clock::now() - t0 < 60s) {
    const Json w = sim.ask({{"window", true}});
    if (!w.is_discarded() && w.contains("ok") && w["ok"]["mapped"] == true) break;
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(500ms);  // past the page's start-up calls
  const Json answer = sim.ask({{"eval", round_trip_script("window.__kestrinBridge", calls)}});
  const Json arrivals = sim.ask({{"arrivals", true}});
  sim.ask({{"close", true}});
  if (answer.is_discarded() || !answer.contains("ok") || arrivals.is_discarded() || !arrivals.contains("ok")) {
    std::printf("bridge round trip: no answer (%s)\n", answer.dump().c_str());
    return {};
  }
  return trips_of(answer["ok"]["total"], arrivals["ok"], calls);
}

/// Where one launch's time went, in ms from launch: the start of the page's navigation, the
/// page loaded (the application: DOMContentLoaded, which comes once its entry module has run
/// and mounted the page; the bare window: its load event) and the window mapped.
struct Split {
  double navigation = -1;
  double loaded = -1;
  double shown = -1;
};

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

/// The split from the page's own clock: `timing` holds its time origin (the epoch time at which
/// navigation started) and the page time at which it had loaded.
Split split_of(double launched, double shown, const Json& timing) {
  Split s;
  s.shown = shown;
  if (timing.is_object() && timing.contains("origin") && timing["origin"].is_number() && timing.contains("loaded") &&
      timing["loaded"].is_number()) {
    s.navigation = timing["origin"].get<double>() - launched;
    s.loaded = s.navigation + timing["loaded"].get<double>();
  }
  return s;
}

/// One launch of the simulated-bus build (the product's web view and page), whose page answers
/// for its own timing.
Split app_split(MapWatch& watch, const fs::path& bin, const fs::path& home) {
  watch.drain();
  const double launched = epoch_ms();
  Child sim({(bin / "kestrin-configurator-sim").string()}, home);
  if (!watch.wait(kAppTitle, Clock::now() + 30s)) return {};
  const double shown = epoch_ms() - launched;
  const Json answer = sim.ask({{"eval",
                                "const n = performance.getEntriesByType('navigation')[0];\n"
                                "return {origin: performance.timeOrigin, loaded: n.domContentLoadedEventEnd};"}});
  sim.ask({{"close", true}});
  return split_of(launched, shown, answer.is_object() && answer.contains("ok") ? answer["ok"] : Json());
}

/// One launch of the bare window, whose page sends its timing with the show message.
Split bare_split(MapWatch& watch, const fs::path& bin, const fs::path& home) {
  watch.drain();
  const double launched = epoch_ms();
  Child bare({(bin / "kestrin_shell_bench").string(), "--bare-window"}, home);
  const Json timing = Json::parse(bare.line(), nullptr, false);
  if (!watch.wait(kBareTitle, Clock::now() + 30s)) return {};
  return split_of(launched, epoch_ms() - launched, timing);
}

/// Calls `one(bare)` for both sides `n` times, taking turns: each side goes first every other
/// time.
template <typename F>
void take_turns(int n, F&& one) {
  for (int i = 0; i < n; ++i) {
    const bool bare_first = i % 2 == 0;
    one(bare_first);
    one(!bare_first);
  }
}

template <typename T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--bare-window") return bare_window(0);
  if (argc == 3 && std::string(argv[1]) == "--bare-bridge") return bare_window(std::max(1, std::atoi(argv[2])));
  const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
  const int calls = argc >= 3 ? std::max(100, std::atoi(argv[2])) : 2000;
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  const fs::path bin = fs::path(std::string(self, static_cast<std::size_t>(n))).parent_path();
  const fs::path home = fs::temp_directory_path() / ("kestrin-bench-" + std::to_string(::getpid()));
  fs::create_directories(home);

  MapWatch watch;
  if (!watch.ok()) {
    std::fprintf(stderr, "kestrin_shell_bench: no X display\n");
    return 1;
  }
  const std::vector<std::string> bare_argv{(bin / "kestrin_shell_bench").string(), "--bare-window"};
  const std::vector<std::string> app_argv{(bin / "kestrin-configurator").string()};
  // One launch of each first, so that neither side pays for a cold cache alone.
  measure(watch, bare_argv, kBareTitle, home);
  measure(watch, app_argv, kAppTitle, home);
  std::vector<double> app_ms, bare_ms;
  std::vector<long> app_kb, bare_kb;
  take_turns(runs, [&](bool bare) {
    const Sample s = bare ? measure(watch, bare_argv, kBareTitle, home) : measure(watch, app_argv, kAppTitle, home);
    (bare ? bare_ms : app_ms).push_back(s.start_ms);
    (bare ? bare_kb : app_kb).push_back(s.rss_kb);
  });
  const double a_ms = median(app_ms), b_ms = median(bare_ms);
  const long a_kb = median(app_kb), b_kb = median(bare_kb);
  std::printf("start to shown (median of %d): application %.0f ms, bare WebKitGTK window %.0f ms, ratio %.2f\n", runs,
              a_ms, b_ms, a_ms / b_ms);
  std::printf("resident memory with WebKit processes: application %.1f MiB, bare window %.1f MiB, ratio %.2f\n",
              a_kb / 1024.0, b_kb / 1024.0, static_cast<double>(a_kb) / static_cast<double>(b_kb));

  std::vector<double> app_nav, app_loaded, app_shown, bare_nav, bare_loaded, bare_shown;
  take_turns(runs, [&](bool bare) {
    const Split s = bare ? bare_split(watch, bin, home) : app_split(watch, bin, home);
    (bare ? bare_nav : app_nav).push_back(s.navigation);
    (bare ? bare_loaded : app_loaded).push_back(s.loaded);
    (bare ? bare_shown : app_shown).push_back(s.shown);
    std::this_thread::sleep_for(300ms);
  });
  std::printf(
      "start split (median of %d, ms from launch; the application in its simulated-bus build): application "
      "navigation %.0f, page loaded and mounted %.0f, shown %.0f; bare window navigation %.0f, page loaded %.0f, "
      "shown %.0f\n",
      runs, median(app_nav), median(app_loaded), median(app_shown), median(bare_nav), median(bare_loaded),
      median(bare_shown));

  std::vector<double> app_mean, app_p99, bare_mean, bare_p99;
  take_turns(kRounds, [&](bool bare) {
    const Trips t = bare ? bare_trips(bin, home, calls) : app_trips(bin, home, calls);
    (bare ? bare_mean : app_mean).push_back(t.mean_ms);
    (bare ? bare_p99 : app_p99).push_back(t.p99_ms);
  });
  const double am = median(app_mean), bm = median(bare_mean);
  const double ap = median(app_p99), bp = median(bare_p99);
  std::printf(
      "bridge round trip (%d sequential calls, median of %d rounds): application mean %.3f ms, "
      "99th percentile %.3f ms; bare window mean %.3f ms, 99th percentile %.3f ms; mean ratio %.2f, "
      "99th percentile ratio %.2f\n",
      calls, kRounds, am, ap, bm, bp, am / bm, ap / bp);
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}

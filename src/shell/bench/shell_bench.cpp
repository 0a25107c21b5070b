// kestrin_shell_bench: the application's start and memory against a bare WebKitGTK window,
// and the page bridge's round trip. Run under a display and a session bus:
//
//   src/shell/tests/with-display.sh build/bin/kestrin_shell_bench [RUNS]
//
// Start: from launch to the window being mapped, which happens at the page's show call
// (the product), or at the end of loading one static page from memory (the bare window,
// `--bare-window`). Memory: the resident size of the program and of its WebKit processes,
// once the window is up. Round trip: get_firmware_4k_version from the page and back through
// the bridge (the simulated-bus build, whose bridge is the product's), 500 calls.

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
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kBarePage =
    "<!doctype html><html><head><meta charset='utf-8'><title>bare</title>"
    "<style>body{background:#1f6feb;color:#fff;font:24px sans-serif}</style></head>"
    "<body><div>bare page</div><script>window.webkit.messageHandlers.show.postMessage('show')</script></body></html>";

int bare_window() {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare webkit window");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::show",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer w) {
                     gtk_widget_show(GTK_WIDGET(w));
                   }),
                   window);
  webkit_user_content_manager_register_script_message_handler(content, "show");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kBarePage, "about:blank");
  gtk_main();
  return 0;
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
  }
  return out;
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

struct Sample {
  double start_ms = 0;
  long rss_kb = 0;
};

/// Starts `argv`, waits for a mapped window titled `title`, measures, then ends it.
Sample measure(std::vector<std::string> argv, const std::string& title, const fs::path& home) {
  const auto t0 = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    std::freopen("/dev/null", "w", stdout);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  Sample s;
  const std::string search = "xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null";
  while (run(search).empty()) {
    if (Clock::now() - t0 > 30s) break;
    std::this_thread::sleep_for(5ms);
  }
  s.start_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  std::this_thread::sleep_for(1500ms);  // let the page settle before memory is read
  s.rss_kb = tree_rss_kb(pid);
  ::kill(-pid, SIGTERM);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  std::this_thread::sleep_for(300ms);
  return s;
}

/// Starts the simulated-bus build, waits until its page has shown the window, runs
/// `script` in the page and answers the eval's answer line.
std::string ask_sim(const std::string& sim, const fs::path& home, const std::string& script) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return "";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    std::freopen("/dev/null", "w", stderr);
    ::execl(sim.c_str(), sim.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  FILE* to = ::fdopen(in[1], "w");
  FILE* from = ::fdopen(out[0], "r");
  auto ask = [&](const nlohmann::json& line) {
    std::fputs((line.dump() + "\n").c_str(), to);
    std::fflush(to);
    std::string answer;
    for (int c; (c = std::fgetc(from)) != EOF && c != '\n';) answer.push_back(static_cast<char>(c));
    return answer;
  };
  const auto t0 = Clock::now();
  while (Clock::now() - t0 < 60s) {
    const auto w = nlohmann::json::parse(ask({{"window", true}}), nullptr, false);
    if (!w.is_discarded() && w.contains("ok") && w["ok"]["mapped"] == true) break;
    std::this_thread::sleep_for(50ms);
  }
  const std::string answer = ask({{"eval", script}});
  ask({{"close", true}});
  std::fclose(to);
  std::fclose(from);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return answer;
}

template <typename T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--bare-window") return bare_window();
  const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  const fs::path bin = fs::path(std::string(self, static_cast<std::size_t>(n))).parent_path();
  const fs::path home = fs::temp_directory_path() / ("kestrin-bench-" + std::to_string(::getpid()));
  fs::create_directories(home);

  std::vector<double> app_ms, bare_ms;
  std::vector<long> app_kb, bare_kb;
  for (int i = 0; i < runs; ++i) {
    const Sample bare = measure({(bin / "kestrin_shell_bench").string(), "--bare-window"}, "bare webkit window", home);
    const Sample app = measure({(bin / "kestrin-configurator").string()}, "Kestrin Configurator for v2", home);
    bare_ms.push_back(bare.start_ms);
    bare_kb.push_back(bare.rss_kb);
    app_ms.push_back(app.start_ms);
    app_kb.push_back(app.rss_kb);
  }
  const double a_ms = median(app_ms), b_ms = median(bare_ms);
  const long a_kb = median(app_kb), b_kb = median(bare_kb);
  std::printf("start to shown (median of %d): application %.0f ms, bare WebKitGTK window %.0f ms, ratio %.2f\n", runs,
              a_ms, b_ms, a_ms / b_ms);
  std::printf("resident memory with WebKit processes: application %.1f MiB, bare window %.1f MiB, ratio %.2f\n",
              a_kb / 1024.0, b_kb / 1024.0, static_cast<double>(a_kb) / static_cast<double>(b_kb));

  // The bridge's round trip, measured in the page of the simulated-bus build.
  const std::string sim = (bin / "kestrin-configurator-sim").string();
  const std::string script = R"js(
    const bridge = window.__kestrinBridge;
    const times = [];
    for (let i = 0; i < 500; i++) {
      const id = 70000 + i;
      const t0 = performance.now();
      await new Promise((resolve) => {
        const off = bridge.listen((text) => { if (JSON.parse(text).id === id) { off(); resolve(); } });
        bridge.post(JSON.stringify({id, kind: "invoke", cmd: "get_firmware_4k_version"}));
      });
      times.push(performance.now() - t0);
    }
    times.sort((a, b) => a - b);
    return {median: times[250], p99: times[494]};
  )js";
  std::string out = ask_sim(sim, home, script);
  const std::string first = out;
  const auto answer = nlohmann::json::parse(first, nullptr, false);
  if (!answer.is_discarded() && answer.contains("ok")) {
    std::printf("bridge round trip of get_firmware_4k_version (500 calls): median %.3f ms, 99th percentile %.3f ms\n",
                answer["ok"]["median"].get<double>(), answer["ok"]["p99"].get<double>());
  } else {
    std::printf("bridge round trip: no answer (%s)\n", first.c_str());
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}

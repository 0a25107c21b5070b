#pragma once
// app_test::SimApp: kestrin-configurator-sim as a child process, driven by control lines.
//
//   TempDir dirs;
//   SimApp sim(dirs);                       // started, and waited for until its page has shown the window
//   sim.ask({{"plug", "4k"}, {"id", "a"}});  // one control line, its answer
//   sim.page(R"(return await call({id: 1, kind: "invoke", cmd: "connect_4k"}))");
//
// page() runs an async function body in the page with `bridge` (window.__kestrinBridge) and
// `call(message)` (posts one bridge message and resolves with its answer) in scope.

#include <nlohmann/json.hpp>

#include "app_process.hpp"

namespace app_test {

using Json = nlohmann::ordered_json;

inline constexpr const char* kPagePrelude = R"js(
const bridge = window.__kestrinBridge;
const call = (message) => new Promise((resolve) => {
  const off = bridge.listen((text) => {
    const m = JSON.parse(text);
    if (m.id === message.id) { off(); resolve(m); }
  });
  bridge.post(typeof message === "string" ? message : JSON.stringify(message));
});
)js";

class SimApp {
public:
  explicit SimApp(const TempDir& dirs, std::vector<std::string> args = {}, std::map<std::string, std::string> env = {},
                  bool wait_shown = true)
      : app_(KESTRIN_SIM_PATH, with_defaults(std::move(args)), merged(dirs.env(), std::move(env)), dirs.path()) {
    if (wait_shown) {
      shown_ = eventually([&] { return !app_.running() || ask({{"window", true}})["ok"]["mapped"] == true; });
    }
  }

  bool shown() const { return shown_; }
  AppProcess& process() { return app_; }

  /// Writes one control line and returns its answer.
  Json ask(const Json& request) {
    app_.write_line(request.dump());
    ++asked_;
    std::string line;
    const bool answered = eventually(
        [&] {
          const std::string out = app_.out();
          std::size_t count = 0;
          std::size_t start = 0;
          for (std::size_t i = 0; i < out.size(); ++i) {
            if (out[i] != '\n') continue;
            if (++count == asked_) {
              line = out.substr(start, i - start);
              return true;
            }
            start = i + 1;
          }
          return !app_.running();
        },
        60s);
    if (!answered || line.empty()) return Json{{"err", "no answer"}};
    return Json::parse(line);
  }

  /// Runs `body` in the page (with the prelude) and returns the control's answer.
  Json page(const std::string& body) { return ask({{"eval", std::string(kPagePrelude) + body}}); }

private:
  static std::vector<std::string> with_defaults(std::vector<std::string> args) {
    args.insert(args.begin(), {"--read-limit-ms", "300"});
    return args;
  }
  static std::map<std::string, std::string> merged(std::map<std::string, std::string> a,
                                                   std::map<std::string, std::string> b) {
    for (auto& [k, v] : b) a[k] = v;
    return a;
  }

  AppProcess app_;
  std::size_t asked_ = 0;
  bool shown_ = false;
};

}  // namespace app_test

// The application's shell and page over the simulated bus (kestrin-configurator-sim)
// under Xvfb: the window shows, the bridge answers every call exactly once and keeps
// events ahead of later answers, the page's navigation is fenced, the store files, the
// log file, closing the window and the fatal path. The desktop tests (SimDesktop) run on a
// small screen and a bus of their own, with a fake settings portal, under X11 and under a
// headless Wayland compositor: the window's size kept inside the screen, its decorations
// following the desktop's colour scheme.

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "desktop_fakes.hpp"
#include "sim_process.hpp"

namespace {

using namespace app_test;

// Compared without regard to member order: the page's JSON writer orders members its own way.
using Plain = nlohmann::json;

Plain ok(Plain value) { return Plain{{"ok", std::move(value)}}; }

Plain bare(const Json& answer) {
  Plain plain = Plain::parse(answer.dump());
  plain.erase("seq");
  return plain;
}

/// The number of distinct colours of an X window's picture.
std::optional<long> colours_of_window(const std::string& id, const fs::path& dir) {
  const fs::path shot = dir / "shot.png";
  if (!run("import -window " + id + " " + shot.string() + " 2>/dev/null && echo y")) return std::nullopt;
  auto count = run("convert " + shot.string() + " -format %k info: 2>/dev/null");
  if (!count) return std::nullopt;
  return std::strtol(count->c_str(), nullptr, 10);
}

TEST(SimApp, TheWindowMapsAtThePagesShowWithATitleASizeAndAPicture) {
  APP_TEST_NEED_TOOL("xdotool");
  APP_TEST_NEED_TOOL("import");
  APP_TEST_NEED_TOOL("convert");
  TempDir dirs;
  SimApp sim(dirs);
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  EXPECT_EQ(bare(sim.ask({{"window", true}})), ok(Plain{{"mapped", true}, {"width", 800}, {"height", 600}}));
  const auto ids = windows(kMainTitle, true);
  ASSERT_EQ(ids.size(), 1u);
  // The page paints: the picture of the window is not one flat colour.
  std::optional<long> colours;
  EXPECT_TRUE(eventually(
      [&] {
        colours = colours_of_window(ids[0], dirs.path());
        return colours && *colours > 1;
      },
      30s))
      << "colours: " << colours.value_or(-1);
  EXPECT_EQ(bare(sim.page("return [location.href, await call({id: 9000, kind: 'shell', op: 'platform'})]")),
            ok(Plain::array({"kestrin://app/index.html", Plain{{"id", 9000}, {"ok", "linux"}}})));
}

TEST(SimApp, AFileInputOpensTheDesktopsDialogWithItsExtensionsAndTakesTheChosenFile) {
  TempDir dirs;
  SimApp sim(dirs);
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  const fs::path image = dirs.path() / "firmware.bin";
  { std::ofstream(image) << "image"; }
  ASSERT_EQ(bare(sim.ask({{"dialog", image.string()}})), ok(nullptr));
  const Json picked = sim.page(R"js(
    const input = document.createElement('input')
    input.type = 'file'
    input.accept = '.bin'
    document.body.append(input)
    const changed = new Promise((resolve) => input.addEventListener('change', resolve))
    input.click()
    await changed
    const name = input.files[0].name
    input.remove()
    return name
  )js");
  EXPECT_EQ(bare(picked), ok("firmware.bin"));
  EXPECT_EQ(
      bare(sim.ask({{"dialogs", true}})),
      ok(Plain::array({Plain::parse(R"({"kind":"open_file","filters":[{"label":"*.bin","extensions":["bin"]}]})")})));
}

TEST(SimApp, EveryBridgeCallIsAnsweredExactlyOnceAndABadOneDoesNoHarm) {
  TempDir dirs;
  SimApp sim(dirs);
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  const Json counts = sim.page(R"js(
    const seen = new Map();
    const off = bridge.listen((text) => {
      const m = JSON.parse(text);
      if (m.id >= 10000) seen.set(m.id, (seen.get(m.id) || 0) + 1);
    });
    const n = 250;
    for (let i = 0; i < n; i++) {
      const id = 10000 + i;
      switch (i % 5) {
        case 0: bridge.post(JSON.stringify({id, kind: "invoke", cmd: "get_firmware_4k_version"})); break;
        case 1: bridge.post(JSON.stringify({id, kind: "invoke", cmd: "refresh_devices"})); break;
        case 2: bridge.post(JSON.stringify({id, kind: "invoke", cmd: "no_such_command"})); break;
        case 3: bridge.post(JSON.stringify({id, kind: "shell", op: "no_such_op"})); break;
        case 4: bridge.post('{"id":' + id + ',"kind":"invoke","cmd":'); break;
      }
    }
    const deep = '{"id":10999,"kind":"invoke","cmd":"set_key_config_4k","args":{"config":' +
                 '['.repeat(50000) + ']'.repeat(50000) + '}}';
    bridge.post(deep);
    const start = Date.now();
    while (seen.size < n + 1 && Date.now() - start < 45000) await new Promise((r) => setTimeout(r, 20));
    await new Promise((r) => setTimeout(r, 300));
    off();
    const twice = [...seen.values()].filter((c) => c !== 1).length;
    const deepAnswer = await new Promise((resolve) => resolve(seen.get(10999)));
    return {answered: seen.size, twice, deep: deepAnswer};
  )js");
  EXPECT_EQ(bare(counts), ok(Plain{{"answered", 251}, {"twice", 0}, {"deep", 1}})) << sim.process().err();
  EXPECT_EQ(bare(sim.page("return await call({id: 20000, kind: 'invoke', cmd: 'get_firmware_4k_version'})")),
            ok(Plain{{"id", 20000}, {"ok", "0.1.1"}}));
}

TEST(SimApp, AMessageLongerThanTheLimitIsAnsweredOnceWithItsRefusal) {
  TempDir dirs;
  SimApp sim(dirs);
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  const Json result = sim.page(R"js(
    const answers = [];
    const off = bridge.listen((text) => {
      const m = JSON.parse(text);
      if (m.id === 70000) answers.push(m);
    });
    bridge.post('{"id":70000,"kind":"invoke","cmd":"iap_start","args":{"data":[' + "255,".repeat(600000) + '1]}}');
    const after = await call({id: 70001, kind: "shell", op: "platform"});
    await new Promise((r) => setTimeout(r, 300));
    off();
    return {answers, after: after.ok};
  )js");
  EXPECT_EQ(
      bare(result),
      ok(Plain{{"answers",
                Plain::array({Plain{{"id", 70000}, {"err", "malformed bridge message: longer than 1048576 bytes"}}})},
               {"after", "linux"}}))
      << sim.process().err();
}

TEST(SimApp, DuringAnUploadProgressEventsArriveBeforeItsAnswerAndTheWindowStillAnswers) {
  TempDir dirs;
  SimApp sim(dirs);
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  ASSERT_EQ(bare(sim.ask({{"plug", "boot4k"}, {"id", "b"}})), ok("sim/b"));
  const Json result = sim.page(R"js(
    const order = [];
    const off = bridge.listen((text) => order.push(JSON.parse(text)));
    await call({id: 30000, kind: "invoke", cmd: "connect_iap"});
    const image = Array.from({length: 30000}, (_, i) => (i * 7 + 3) & 255);
    image[0x34] = 0x73; image[0x35] = 0; image[0x36] = 0x10; image[0x37] = 0;
    const started = await call({id: 30001, kind: "invoke", cmd: "iap_start", args: {data: image}});
    await call({id: 30002, kind: "shell", op: "listen", event: "iap_process"});
    order.length = 0;
    const flushed = call({id: 30003, kind: "invoke", cmd: "iap_flush"});
    let ping = 31000;
    let done = false;
    flushed.then(() => { done = true; });
    while (!done) {
      await call({id: ping++, kind: "invoke", cmd: "get_firmware_4k_version"});
    }
    off();
    const at = order.findIndex((m) => m.id === 30003);
    const events = order.filter((m) => m.event === "iap_process");
    const eventsAfter = order.slice(at + 1).filter((m) => m.event === "iap_process").length;
    const pingsBefore = order.slice(0, at).filter((m) => m.id >= 31000).length;
    return {started: started.ok, flush: order[at].ok === null, events: events.length > 0, eventsAfter,
            pingsBefore: pingsBefore > 0};
  )js");
  EXPECT_EQ(bare(result),
            ok(Plain{{"started", 30000}, {"flush", true}, {"events", true}, {"eventsAfter", 0}, {"pingsBefore", true}}))
      << sim.process().err();
}

TEST(SimApp, EveryProgressEventOfAnUploadArrivesInOrderBeforeItsAnswer) {
  // The window gathers events for up to a frame into one delivery; none is lost or reordered,
  // and the answer that follows them comes after the last.
  TempDir dirs;
  SimApp sim(dirs);
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  ASSERT_EQ(bare(sim.ask({{"plug", "boot4k"}, {"id", "b"}})), ok("sim/b"));
  const Json result = sim.page(R"js(
    const order = [];
    const off = bridge.listen((text) => order.push(JSON.parse(text)));
    await call({id: 40000, kind: "invoke", cmd: "connect_iap"});
    const image = Array.from({length: 3000}, (_, i) => (i * 7 + 3) & 255);
    image[0x34] = 0x73; image[0x35] = 0; image[0x36] = 0x10; image[0x37] = 0;
    await call({id: 40001, kind: "invoke", cmd: "iap_start", args: {data: image}});
    await call({id: 40002, kind: "shell", op: "listen", event: "iap_process"});
    order.length = 0;
    await call({id: 40003, kind: "invoke", cmd: "iap_flush"});
    off();
    const want = [];
    for (let done = 60; done <= 3000; done += 60) want.push([done, 1]);
    want.push([0, 1]);
    for (let done = 60; done <= 3000; done += 60) want.push([done, 2]);
    want.push([3000, 2]);
    const events = order.filter((m) => m.event === "iap_process").map((m) => m.payload);
    const answerAt = order.findIndex((m) => m.id === 40003);
    return {inOrder: JSON.stringify(events) === JSON.stringify(want), answerLast: answerAt === order.length - 1,
            count: events.length};
  )js");
  EXPECT_EQ(bare(result), ok(Plain{{"inOrder", true}, {"answerLast", true}, {"count", 102}})) << sim.process().err();
}

TEST(SimApp, NavigationElsewhereIsRefused) {
  TempDir dirs;
  SimApp sim(dirs);
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  const Json result = sim.page(R"js(
    const click = (href, target) => {
      const a = document.createElement("a");
      a.href = href;
      if (target) a.target = target;
      document.body.appendChild(a);
      a.click();
      a.remove();
    };
    location.href = "https://www.example.com/script-navigation";
    click("https://www.example.com/same-window");
    click("https://www.example.com/new-window", "_blank");
    click("file:///etc/hostname");
    window.open("https://www.example.com/window-open");
    await new Promise((r) => setTimeout(r, 500));
    return location.href;
  )js");
  EXPECT_EQ(bare(result), ok("kestrin://app/index.html"));
  // The control's script runs as a user gesture, but no real input of the user came
  // before it: its links stay shut too (the user's clicks are the next test's).
  EXPECT_EQ(bare(sim.ask({{"opened", true}})), ok(Plain::array()));
  EXPECT_EQ(bare(sim.page("return typeof window.__kestrinBridge.post")), ok("function"));
}

TEST(SimApp, OnlyALinkTheUserClicksGoesToTheBrowserNotOneAScriptClicks) {
  APP_TEST_NEED_TOOL("xdotool");
  TempDir dirs;
  SimApp sim(dirs);
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  ASSERT_EQ(bare(sim.ask({{"plug", "boot4k"}, {"id", "b"}})), ok("sim/b"));
  // A link over the window's top left corner, for the script's clicks and then the user's.
  const std::string link = R"js(
    const link = (href, target) => {
      const a = document.createElement("a");
      a.href = href;
      if (target) a.target = target;
      a.textContent = "link";
      a.style.cssText = "position:fixed;left:0;top:0;width:300px;height:300px;display:block;z-index:2147483647;background:#c00";
      document.body.appendChild(a);
      return a;
    };
    const later = (ms) => new Promise((r) => setTimeout(r, ms));
  )js";
  // The control's own script runs as a user gesture; the page's clicks below run later,
  // after a pause longer than the engine passes a gesture on to timers, so that they have
  // only the gestures of the bridge's deliveries.
  const Json scripted = sim.page(link + R"js(
    await later(1500);
    let a = link("https://www.example.com/scripted-click");
    a.click();
    a.remove();
    a = link("https://www.example.com/dispatched-click", "_blank");
    a.dispatchEvent(new MouseEvent("click", {bubbles: true, cancelable: true, view: window}));
    a.remove();
    await new Promise((r) => setTimeout(() => {
      const t = link("https://www.example.com/timer-click");
      t.click();
      t.remove();
      r();
    }, 2000));
    window.open("https://www.example.com/window-open");
    await later(500);
    return location.href;
  )js");
  EXPECT_EQ(bare(scripted), ok("kestrin://app/index.html"));
  EXPECT_EQ(bare(sim.ask({{"opened", true}})), ok(Plain::array()));

  // Clicks in the listener of an answer and of an event, and in timers shortly after each:
  // each runs inside a delivery of the bridge.
  const Json delivered = sim.page(link + R"js(
    const clicked = [];
    const click = (href, target) => {
      const a = link(href, target);
      a.click();
      a.remove();
      clicked.push(href);
    };
    let evented = false;
    const off = bridge.listen((text, m) => {
      if (m && m.id === 40000) {
        click("https://example.org/in-answer");
        setTimeout(() => click("https://example.org/after-answer"), 300);
      }
      if (m && m.event === "iap_process" && !evented) {
        evented = true;
        click("https://example.org/in-event", "_blank");
        setTimeout(() => click("https://example.org/after-event"), 300);
      }
    });
    await later(1500);
    bridge.post(JSON.stringify({id: 40000, kind: "shell", op: "platform"}));
    await call({id: 40001, kind: "invoke", cmd: "connect_iap"});
    const image = Array.from({length: 30000}, (_, i) => (i * 7 + 3) & 255);
    image[0x34] = 0x73; image[0x35] = 0; image[0x36] = 0x10; image[0x37] = 0;
    await call({id: 40002, kind: "invoke", cmd: "iap_start", args: {data: image}});
    await call({id: 40003, kind: "shell", op: "listen", event: "iap_process"});
    await call({id: 40004, kind: "invoke", cmd: "iap_flush"});
    const start = Date.now();
    while (clicked.length < 4 && Date.now() - start < 30000) await later(20);
    await later(500);
    off();
    return clicked.sort();
  )js");
  EXPECT_EQ(bare(delivered), ok(Plain::array({"https://example.org/after-answer", "https://example.org/after-event",
                                              "https://example.org/in-answer", "https://example.org/in-event"})));
  EXPECT_EQ(bare(sim.ask({{"opened", true}})), ok(Plain::array()));

  // The user's own clicks open their links, in the window and for a new one.
  const auto ids = windows(kMainTitle, true);
  ASSERT_EQ(ids.size(), 1u);
  for (const auto& [href, target] : {std::pair<std::string, std::string>{"https://www.example.com/user-click", ""},
                                     {"https://www.example.com/user-click-new-window", "_blank"}}) {
    ASSERT_EQ(bare(sim.page(link + "link(" + Plain(href).dump() + ", " + Plain(target).dump() + "); return null;")),
              ok(nullptr));
    run("xdotool mousemove --window " + ids[0] + " 100 100 click 1 2>/dev/null");
    Plain opened;
    EXPECT_TRUE(eventually(
        [&] {
          opened = bare(sim.ask({{"opened", true}}));
          return opened != ok(Plain::array());
        },
        20s));
    EXPECT_EQ(opened, ok(Plain::array({href}))) << href;
    // The click was taken by the link it opened: a script's click right after it opens
    // nothing, however soon it comes.
    ASSERT_EQ(bare(sim.page("document.querySelector('a[href=\"" + href + "\"]').remove(); " + link +
                            "const a = link('https://www.example.com/right-after'); a.click(); a.remove(); "
                            "await later(300); return null;")),
              ok(nullptr));
    EXPECT_EQ(bare(sim.ask({{"opened", true}})), ok(Plain::array())) << href;
  }
  EXPECT_EQ(bare(sim.page("return location.href")), ok("kestrin://app/index.html"));
}

TEST(SimApp, TheStoreKeepsItsTwoFilesAndRefusesOtherNames) {
  TempDir dirs;
  SimApp sim(dirs);
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  const Json result = sim.page(R"js(
    const out = [];
    out.push(await call({id: 40000, kind: "shell", op: "store.set", store: ".settings.dat", key: "language", value: "ja"}));
    out.push(await call({id: 40001, kind: "shell", op: "store.save", store: ".settings.dat"}));
    out.push(await call({id: 40002, kind: "shell", op: "store.set", store: ".device.presets.dat", key: "presets", value: []}));
    out.push(await call({id: 40003, kind: "shell", op: "store.save", store: ".device.presets.dat"}));
    out.push(await call({id: 40004, kind: "shell", op: "store.get", store: ".settings.dat", key: "language"}));
    out.push(await call({id: 40005, kind: "shell", op: "store.set", store: "../escape.dat", key: "k", value: 1}));
    out.push(await call({id: 40006, kind: "shell", op: "store.save", store: "other.dat"}));
    return out.map((m) => "ok" in m ? m.ok : {err: m.err});
  )js");
  EXPECT_EQ(bare(result),
            ok(Plain::array({nullptr, nullptr, nullptr, nullptr, "ja", Plain{{"err", "unknown store ../escape.dat"}},
                             Plain{{"err", "unknown store other.dat"}}})));
  const fs::path dir = dirs.data() / "kestrin.configurator.v2";
  // Compact JSON objects; the page itself keeps its own keys in the same files.
  const std::string settings = read_file(dir / ".settings.dat");
  EXPECT_EQ(settings.find_first_of(" \n"), std::string::npos) << settings;
  EXPECT_EQ(Plain::parse(settings).value("language", ""), "ja") << settings;
  EXPECT_EQ(Plain::parse(read_file(dir / ".device.presets.dat")).value("presets", Plain()), Plain::array());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".device.presets.dat", ".settings.dat"})) << "a temporary file was left";
  EXPECT_FALSE(fs::exists(dirs.data() / "escape.dat"));
}

TEST(SimApp, LogLevelSelectsTheLinesOfTheLogFileWrittenWithoutColourCodes) {
  const std::string info_line = "[INFO] ";
  const std::string debug_line = "[DEBUG] ";
  const struct {
    std::optional<std::string> level;
    bool info;
    bool debug;
  } cases[] = {
      // The reading of the value itself is the log library's (its tests hold every case).
      {std::nullopt, true, false},
      {"Debug", true, true},
      {"off", false, false},
  };
  for (const auto& c : cases) {
    TempDir dirs;
    std::map<std::string, std::string> env;
    if (c.level) env["LOG_LEVEL"] = *c.level;
    SimApp sim(dirs, {}, env);
    ASSERT_TRUE(sim.shown()) << sim.process().err();
    ASSERT_EQ(bare(sim.ask({{"plug", "4k"}, {"id", "a"}})), ok("sim/a"));
    ASSERT_EQ(bare(sim.page("return (await call({id: 50000, kind: 'invoke', cmd: 'connect_4k'})).ok")), ok(true));
    const std::string log = read_file(dirs.log_file());
    const std::string level = c.level.value_or("(unset)");
    EXPECT_EQ(log.find(info_line) != std::string::npos, c.info) << level << "\n" << log;
    EXPECT_EQ(log.find(debug_line) != std::string::npos, c.debug) << level;
    if (!c.info) {
      EXPECT_EQ(log, "") << level;
    }
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << level << ": a colour code in the log file";
    // Every line is a log line or, after one, a continuation line of its message.
    for (std::size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
      EXPECT_TRUE(log[at] == '[' || (at > 0 && log.compare(at, 4, "    ") == 0))
          << "a line that is not the log line format: " << log.substr(at, log.find('\n', at) - at);
      if (log.find('\n', at) == std::string::npos) break;
    }
    if (c.debug) {
      // A hex dump keeps its lines.
      EXPECT_NE(log.find("[DEBUG] 收到数据包: Length: 64 (0x40) bytes\n    0000"), std::string::npos) << log;
    }
    EXPECT_EQ(bare(sim.ask({{"close", true}})), ok(nullptr));
    EXPECT_EQ(sim.process().wait(), 0);
  }
}

TEST(SimApp, ADeviceNameCannotForgeALogLineOrColourTheLog) {
  TempDir dirs;
  SimApp sim(dirs, {}, {{"LOG_LEVEL", "debug"}});
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  ASSERT_EQ(bare(sim.ask({{"plug", "4k"}, {"id", "a"}, {"name", "pad\n[ERROR] forged\x1b[31m"}})), ok("sim/a"));
  ASSERT_EQ(bare(sim.page("return (await call({id: 51000, kind: 'invoke', cmd: 'connect_4k'})).ok")), ok(true));
  // The device information logs the name the device gave.
  ASSERT_EQ(bare(sim.page("return !!(await call({id: 51001, kind: 'invoke', cmd: 'get_device_info_4k'})).ok")),
            ok(true));
  const std::string log = read_file(dirs.log_file());
  EXPECT_NE(log.find("pad\\n[ERROR] forged\\x1b[31m"), std::string::npos) << log;
  EXPECT_EQ(log.find("\n[ERROR] forged"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
}

TEST(SimApp, AFifoOrALinkAtTheLogFilesPathIsReplacedAndTheWindowShows) {
  for (const char* what : {"fifo", "link"}) {
    TempDir dirs;
    fs::create_directories(dirs.log_dir());
    const fs::path outside = dirs.path() / "outside.txt";
    std::ofstream(outside, std::ios::binary) << "kept";
    if (std::string_view(what) == "fifo") {
      ASSERT_EQ(::mkfifo(dirs.log_file().c_str(), 0600), 0);
    } else {
      fs::create_symlink(outside, dirs.log_file());
    }
    SimApp sim(dirs);
    ASSERT_TRUE(sim.shown()) << what << ": " << sim.process().err();
    EXPECT_EQ(bare(sim.page("return (await call({id: 52000, kind: 'invoke', cmd: 'no_such_command'})).err")),
              ok("command no_such_command not found"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dirs.log_file()))) << what;
    EXPECT_EQ(read_file(outside), "kept") << what;
    EXPECT_EQ(bare(sim.ask({{"close", true}})), ok(nullptr));
    EXPECT_EQ(sim.process().wait(), 0);
  }
}

TEST(SimApp, TheCrashControlRefusesALineWithoutItsPlace) {
  TempDir dirs;
  SimApp sim(dirs);
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  const Plain refused = {{"err", "`where` must be main, thread, worker or both"}};
  for (const Plain& where : {Plain(), Plain("nowhere"), Plain(1)}) {
    Plain line = {{"crash", "SIGSEGV"}};
    if (!where.is_null()) line["where"] = where;
    EXPECT_EQ(bare(sim.ask(Json::parse(line.dump()))), refused) << line;
  }
  EXPECT_EQ(bare(sim.ask({{"window", true}})), ok(Plain{{"mapped", true}, {"width", 800}, {"height", 600}}));
  EXPECT_TRUE(sim.process().running());
}

TEST(SimApp, ClosingTheWindowEndsWithZeroWhileADeviceIsHeld) {
  TempDir dirs;
  SimApp sim(dirs);
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  ASSERT_EQ(bare(sim.ask({{"plug", "4k"}, {"id", "a"}})), ok("sim/a"));
  ASSERT_EQ(bare(sim.page("return (await call({id: 60000, kind: 'invoke', cmd: 'connect_4k'})).ok")), ok(true));
  EXPECT_EQ(bare(sim.ask({{"close", true}})), ok(nullptr));
  EXPECT_EQ(sim.process().wait(), 0);
}

TEST(SimApp, TheDesktopPortalsColourSchemeChangeReachesThePageAsThemeChanged) {
  TempDir dirs;
  SimApp sim(dirs);
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  ASSERT_EQ(bare(sim.page(R"js(
    window.themeChanges = [];
    bridge.listen((text) => { const m = JSON.parse(text); if (m.event === "theme-changed") window.themeChanges.push(m); });
    return typeof (await call({id: 80000, kind: "shell", op: "listen", event: "theme-changed"})).ok;
  )js")),
            ok("number"));

  // The test sends the portal's signal on the session bus: another setting first (no
  // event), then the colour scheme.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  for (const char* key : {"accent-color", "color-scheme"}) {
    g_dbus_connection_emit_signal(
        bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", key, g_variant_new_uint32(1)), nullptr);
  }
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  Plain changes;
  EXPECT_TRUE(eventually([&] {
    changes = bare(sim.page("return window.themeChanges"));
    return changes != ok(Plain::array());
  }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(bare(sim.page("return window.themeChanges")),
            ok(Plain::array({Plain{{"event", "theme-changed"}, {"payload", nullptr}}})));
  g_object_unref(bus);
}

// The status pill in the window's own font, wider than the browser tests' one: the keypad
// page in Japanese and developer mode in English leave the pill the least room beside the
// header's buttons at 800 x 600. Its text stays on one line, inside the pill, and no smaller
// than 10 px.
TEST(SimApp, TheStatusPillKeepsItsTextOnOneLineInsideThePill) {
  const struct {
    const char* language;
    bool developer;
    const char* view;  // shown once connected
  } cases[] = {
      {"ja", false, ".key-cap[data-key=\"0\"]"},
      {"en", true, "[data-test=raw-config]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    TempDir dirs;
    const fs::path store = dirs.data() / "kestrin.configurator.v2";
    fs::create_directories(store);
    std::ofstream(store / ".settings.dat") << Plain{{"language", c.language}}.dump();
    SimApp sim(dirs);
    ASSERT_TRUE(sim.shown()) << sim.process().err();
    ASSERT_EQ(bare(sim.ask({{"plug", "4k"}, {"id", "a"}})), ok("sim/a"));
    const std::string button = c.developer ? "[data-test=developer]" : "[data-test=connect]";
    ASSERT_TRUE(eventually([&] {
      return bare(sim.page("const b = document.querySelector('" + button + "'); b?.click(); return !!b")) == ok(true);
    }));
    if (c.developer) {
      // The question before developer mode.
      ASSERT_TRUE(eventually([&] {
        return bare(sim.page("const b = document.querySelector('.n-dialog .n-button--warning-type'); b?.click(); "
                             "return !!b")) == ok(true);
      }));
    }
    ASSERT_TRUE(eventually([&] {
      return bare(sim.page(std::string("return !!document.querySelector('") + c.view +
                           "') && document.querySelector('[data-test=pill]').textContent.includes('0.1.1')")) ==
             ok(true);
    })) << sim.page("return document.querySelector('[data-test=pill]').textContent");
    // Once the header's buttons for the page are in place (and any transition has ended).
    std::this_thread::sleep_for(500ms);
    const Json pill = sim.page(R"js(
      const pill = document.querySelector("[data-test=pill]");
      const text = pill.querySelector(".pill-text") ?? pill;
      const range = document.createRange();
      range.selectNodeContents(text);
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      const p = pill.getBoundingClientRect();
      const t = range.getBoundingClientRect();
      const scale = text.offsetWidth > 0 ? text.getBoundingClientRect().width / text.offsetWidth : 1;
      return {
        lines: lines.size,
        inside: t.left >= p.left - 1 && t.right <= p.right + 1 && t.top >= p.top - 1 && t.bottom <= p.bottom + 1,
        readable: parseFloat(getComputedStyle(text).fontSize) * scale >= 10,
        height: Math.round(p.height),
        text: pill.textContent.trim(),
        box: [Math.round(p.left), Math.round(p.right), Math.round(t.left), Math.round(t.right)],
      };
    )js");
    const Plain got = bare(pill)["ok"];
    ASSERT_TRUE(got.is_object()) << pill;
    EXPECT_EQ(got["lines"], 1) << got;
    EXPECT_EQ(got["inside"], true) << got;
    EXPECT_EQ(got["readable"], true) << got;
    EXPECT_EQ(got["height"], 34) << got;
  }
}

/// Waits for the fatal dialog, checks that the program waits for it, dismisses it with
/// its button and returns the exit status.
int dismiss_fatal_dialog(SimApp& sim) {
  std::vector<std::string> ids;
  EXPECT_TRUE(eventually(
      [&] {
        ids = windows(kFatalTitle, true);
        return !ids.empty() || !sim.process().running();
      },
      60s));
  if (ids.empty()) return -3;
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(sim.process().running()) << "the program ended before the dialog was closed";
  run("xdotool windowfocus --sync " + ids[0] + " key --clearmodifiers Return 2>/dev/null");
  return sim.process().wait(60s);
}

/// The text the fatal dialog showed, from the line its process writes to standard error.
std::optional<std::string> fatal_dialog_text(SimApp& sim) {
  const std::string err = sim.process().err();
  const std::size_t at = err.find("{\"fatal_dialog\":");
  if (at == std::string::npos) return std::nullopt;
  const Plain line = Plain::parse(err.substr(at, err.find('\n', at) - at), nullptr, false);
  if (!line.is_object() || !line["fatal_dialog"].is_string()) return std::nullopt;
  return line["fatal_dialog"].get<std::string>();
}

/// How often `in` names `function` as a frame: `before`, the name, then `after`. An optimised
/// build may name a copy the compiler made of the function after its name
/// (" [clone .isra.0]"), which counts as the function.
std::size_t count_frames_named(const std::string& in, const std::string& before, const std::string& function,
                               const std::string& after) {
  const std::string named = before + function;
  const std::string clone = " [clone .";
  std::size_t n = 0;
  for (std::size_t at = in.find(named); at != std::string::npos; at = in.find(named, at + 1)) {
    std::size_t end = at + named.size();
    while (in.compare(end, clone.size(), clone) == 0) {
      const std::size_t close = in.find(']', end);
      if (close == std::string::npos || in.find('\n', end) < close) break;
      end = close + 1;
    }
    if (in.compare(end, after.size(), after) == 0) ++n;
  }
  return n;
}

TEST(SimApp, AFailureShowsTheFatalDialogAndEndsWithOneOnceItIsClosed) {
  APP_TEST_NEED_TOOL("xdotool");
  for (const char* where : {"main", "thread", "blocked"}) {
    TempDir dirs;
    SimApp sim(dirs, {"--fatal-handoff-ms", "300"});
    ASSERT_TRUE(sim.shown()) << sim.process().err();
    EXPECT_EQ(bare(sim.ask({{"fail", where}})), ok(nullptr));
    EXPECT_EQ(dismiss_fatal_dialog(sim), 1) << where;
    const std::string err = sim.process().err();
    EXPECT_NE(err.find("Backtrace (most recent call last):"), std::string::npos) << where << err;
    EXPECT_NE(err.find("a failure on"), std::string::npos) << where;
    // The report in the log file too, as a crash's: one error line, its further lines continued.
    const std::string log = read_file(dirs.log_file());
    const std::size_t logged = log.find("[ERROR] Backtrace (most recent call last):\n");
    EXPECT_NE(logged, std::string::npos) << where << log;
    const std::size_t failure = log.find("\n    The application failed unexpectedly:\n      ", logged);
    EXPECT_NE(failure, std::string::npos) << where << log;
    EXPECT_NE(log.find(": a failure on", failure), std::string::npos) << where << log;
  }
}

TEST(SimApp, ACrashBySignalIsReportedShowsTheFatalDialogAndEndsWithOne) {
  APP_TEST_NEED_TOOL("xdotool");
  struct Case {
    const char* signal;
    const char* where;
    const char* description;
    const char* function;  // the crashing function, named in the dialog and the log
    bool first;            // a fault: the function is frame 0, whichever handler ran first
  };
  const Case cases[] = {
      {"SIGSEGV", "main", "fatal signal SIGSEGV (segmentation fault) at address 0x0\n",
       "support::crash_by_null_write()", true},
      {"SIGBUS", "thread", "fatal signal SIGBUS (bus error) at address 0x", "support::crash_by_bus_error()", true},
      {"SIGILL", "main", "fatal signal SIGILL (illegal instruction) at address 0x",
       "support::crash_by_illegal_instruction()", true},
      {"SIGFPE", "thread", "fatal signal SIGFPE (floating-point exception) at address 0x",
       "support::crash_by_division_by_zero()", true},
      {"SIGABRT", "thread", "fatal signal SIGABRT (aborted)\n", "support::crash_by_abort()", false},
      {"SIGTRAP", "main", "fatal signal SIGTRAP (trace/breakpoint trap)\n", "crash_by_g_error()", false},
      // A stack overflow, where the web engine's handler of the fault runs before ours, and
      // on a thread of the command pool.
      {"recursion", "main", "fatal signal SIGSEGV (segmentation fault) at address 0x",
       "support::recurse_without_end(char volatile*)", true},
      {"recursion", "worker", "fatal signal SIGSEGV (segmentation fault) at address 0x",
       "support::recurse_without_end(char volatile*)", true},
  };
  for (const Case& c : cases) {
    TempDir dirs;
    SimApp sim(dirs);
    ASSERT_TRUE(sim.shown()) << sim.process().err();
    EXPECT_EQ(bare(sim.ask({{"crash", c.signal}, {"where", c.where}})), ok(nullptr));
    EXPECT_EQ(dismiss_fatal_dialog(sim), 1) << c.signal << "\n" << sim.process().err();
    // The report on standard error and, as one error line, in the log file: every frame
    // named by its file and offset, most recent call last, then the failure.
    const std::string report = std::string("The application failed unexpectedly:\n  ") + c.description;
    const std::string err = sim.process().err();
    const std::size_t backtrace = err.find("Backtrace (most recent call last):\n");
    EXPECT_NE(backtrace, std::string::npos) << c.signal << err;
    EXPECT_NE(err.find("kestrin-configurator-sim+0x", backtrace), std::string::npos) << c.signal << err;
    EXPECT_NE(err.find(report, backtrace), std::string::npos) << c.signal << err;
    // In the log file in its own form: no colour codes, the further lines continued.
    const std::string log = read_file(dirs.log_file());
    const std::size_t logged = log.find("[ERROR] Backtrace (most recent call last):\n");
    EXPECT_NE(logged, std::string::npos) << c.signal << log;
    EXPECT_NE(log.find(std::string("\n    The application failed unexpectedly:\n      ") + c.description, logged),
              std::string::npos)
        << c.signal << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << c.signal << log;
    // Its frames named, in the log and in the dialog, which also keeps their files and offsets.
    EXPECT_GE(count_frames_named(log.substr(std::min(logged, log.size())), "", c.function, ""), 1u) << c.signal << log;
    const std::string text = fatal_dialog_text(sim).value_or("");
    EXPECT_GE(count_frames_named(text, c.first ? "\n 0# " : "", c.function, ""), 1u)
        << c.signal << " " << c.where << "\n"
        << text;
    EXPECT_NE(text.find("kestrin-configurator-sim+0x"), std::string::npos) << text;
  }
}

TEST(SimApp, ACrashOnPipesOfOnePageIsReportedInTheLogAndTheDialogWithItsFramesNamed) {
  APP_TEST_NEED_TOOL("xdotool");
  // As a user over its allowance of pipe buffers has them: the namer's input and the dialog's
  // text are longer than such a pipe holds.
  const long page = ::sysconf(_SC_PAGESIZE);
  TempDir dirs;
  SimApp sim(dirs, {"--crash-pipe-bytes", std::to_string(page)});
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  EXPECT_EQ(bare(sim.ask({{"crash", "recursion"}, {"where", "worker"}})), ok(nullptr));
  EXPECT_EQ(dismiss_fatal_dialog(sim), 1) << sim.process().err();
  const std::string function = "support::recurse_without_end(char volatile*)";
  const std::string text = fatal_dialog_text(sim).value_or("");
  EXPECT_GT(text.size(), static_cast<std::size_t>(page)) << text;
  EXPECT_GE(count_frames_named(text, "\n 0# ", function, ""), 1u) << text;
  // The recursion's frames are named, in the dialog and in the log.
  EXPECT_GE(count_frames_named(text, "# ", function, " "), 48u) << text;
  const std::string log = read_file(dirs.log_file());
  EXPECT_NE(log.find("[ERROR] Backtrace (most recent call last):\n"), std::string::npos) << log;
  EXPECT_GE(count_frames_named(log, ": ", function, "\n"), 48u) << log;
}

TEST(SimApp, ACrashOnTheMainLoopDuringAnotherThreadsReportWaitsForItsDialog) {
  APP_TEST_NEED_TOOL("xdotool");
  TempDir dirs;
  SimApp sim(dirs);
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  EXPECT_EQ(bare(sim.ask({{"crash", "SIGSEGV"}, {"where", "both"}})), ok(nullptr));
  EXPECT_EQ(dismiss_fatal_dialog(sim), 1) << sim.process().err();
  const std::string err = sim.process().err();
  const std::string heading = "Backtrace (most recent call last):";
  const std::size_t first = err.find(heading);
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find(heading, first + 1), std::string::npos) << "a second report\n" << err;
  EXPECT_EQ(err.find("while reporting"), std::string::npos) << err;
}

TEST(SimApp, ACrashOnAWorkerShowsItsReportInTheDialogAndLeavesTheControlInputAlone) {
  APP_TEST_NEED_TOOL("xdotool");
  TempDir dirs;
  SimApp sim(dirs);
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  EXPECT_EQ(bare(sim.ask({{"crash", "SIGSEGV"}, {"where", "worker"}})), ok(nullptr));
  EXPECT_EQ(dismiss_fatal_dialog(sim), 1) << sim.process().err();
  const std::optional<std::string> text = fatal_dialog_text(sim);
  ASSERT_TRUE(text.has_value()) << sim.process().err();
  EXPECT_EQ(
      text->rfind("Unexcepted Error\xef\xbc\x9a\nfatal signal SIGSEGV (segmentation fault) at address 0x0\n 0# ", 0),
      0u)
      << *text;
  EXPECT_NE(text->find("kestrin-configurator-sim+0x"), std::string::npos) << *text;
  // The worker's own frames, named with their source files and lines.
  EXPECT_NE(text->find(" 0# support::crash_by_null_write() "), std::string::npos) << *text;
  // The worker's loop, named with its source file and line (an optimised build inlines it
  // into the thread's start, whose file is then the standard library's).
  EXPECT_TRUE(std::regex_search(*text, std::regex("# [^\n]*WorkerPool[^\n]* at [^\n]+\\.(cpp|h):[0-9]+ \\("))) << *text;
  // Nothing of the dialog's text reached the window's own control input.
  const std::string out = sim.process().out();
  EXPECT_EQ(out.find("malformed"), std::string::npos) << out;
  EXPECT_EQ(out.find("\"err\""), std::string::npos) << out;
}

TEST(SimApp, AFailureOnTheMainLoopRunsNoPageCallWhileItsDialogIsUp) {
  APP_TEST_NEED_TOOL("xdotool");
  TempDir dirs;
  SimApp sim(dirs);
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  EXPECT_EQ(bare(sim.ask({{"fail", "locked"}})), ok(nullptr));
  EXPECT_TRUE(eventually([&] { return !windows(kFatalTitle, true).empty() || !sim.process().running(); }, 15s));
  // A call that takes the slot the failed command still holds: run, it would wait for it
  // for ever, and with it the dialog's loop.
  EXPECT_EQ(bare(sim.page(R"js(
    window.answers = [];
    bridge.listen((text) => { const m = JSON.parse(text); if (m.id === 1 || m.id === 2) window.answers.push(m); });
    bridge.post(JSON.stringify({id: 1, kind: "invoke", cmd: "get_light_config_4k"}));
    bridge.post(JSON.stringify({id: 2, kind: "shell", op: "platform"}));
    return true)js")),
            ok(true));
  EXPECT_EQ(bare(sim.page("return window.answers")), ok(Plain::array()));
  EXPECT_EQ(dismiss_fatal_dialog(sim), 1) << sim.process().err();
  EXPECT_NE(sim.process().err().find("a failure on the main loop while the 4-key slot is held"), std::string::npos);
}

// The desktop tests: a 1024 x 700 screen (or Wayland output) and the fake portal, which
// takes the portal's name before any window starts.
constexpr int kSmallWidth = 1024;
constexpr int kSmallHeight = 700;

class SimDesktop : public ::testing::Test {
protected:
  void SetUp() override {
    portal_ = FakePortal::instance();
    ASSERT_NE(portal_, nullptr) << "the portal's bus name was taken: the desktop tests need a session bus of their own";
    portal_->set_color_scheme(0, false);
  }

  /// Skips, or fails in CI, where the X screen is not the small one.
  bool small_screen() {
    const auto out = run("xdotool getdisplaygeometry 2>/dev/null");
    return out && *out == std::to_string(kSmallWidth) + " " + std::to_string(kSmallHeight) + "\n";
  }

  FakePortal* portal_ = nullptr;
};

/// An X window's position and size, as the X server has them.
std::optional<std::array<int, 4>> geometry_of(const std::string& id) {
  const auto out = run("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
  if (!out) return std::nullopt;
  std::array<int, 4> g{-1, -1, -1, -1};
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g[0] = value;
    if (key == "Y") g[1] = value;
    if (key == "WIDTH") g[2] = value;
    if (key == "HEIGHT") g[3] = value;
  }
  return g;
}

std::string set_size_call(int id, int width, int height) {
  return "return (await call({id: " + std::to_string(id) +
         ", kind: 'shell', op: 'window.setSize', width: " + std::to_string(width) +
         ", height: " + std::to_string(height) + "})).ok";
}

TEST_F(SimDesktop, UnderX11ThePagesSizeIsKeptInsideTheScreenAndTheWindowMovedBackInside) {
  APP_TEST_NEED_TOOL("xdotool");
  if (!small_screen()) {
    if (std::getenv("CI") != nullptr) FAIL() << "the screen is not 1024 x 700";
    GTEST_SKIP() << "the screen is not 1024 x 700 (KESTRIN_TEST_SCREEN=1024x700x24)";
  }
  TempDir dirs;
  SimApp sim(dirs);
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  const auto ids = windows(kMainTitle, true);
  ASSERT_EQ(ids.size(), 1u);
  // The window (no window manager, so no frame) moved to a place, then the page's size.
  const struct {
    std::array<int, 2> at;
    std::array<int, 2> asked;
    std::array<int, 4> geometry;
  } cases[] = {
      {{300, 200}, {1200, 750}, {0, 0, 1024, 700}},    // too large: the whole screen
      {{300, 200}, {800, 600}, {224, 100, 800, 600}},  // fits, once moved back inside
      {{100, 50}, {640, 480}, {100, 50, 640, 480}},    // fits where it is: left there
      {{0, 0}, {1200, 600}, {0, 0, 1024, 600}},        // too wide only
  };
  int id = 90000;
  for (const auto& c : cases) {
    run("xdotool windowmove " + ids[0] + " " + std::to_string(c.at[0]) + " " + std::to_string(c.at[1]) +
        " 2>/dev/null");
    ASSERT_TRUE(eventually([&] {
      const auto g = geometry_of(ids[0]);
      return g && (*g)[0] == c.at[0] && (*g)[1] == c.at[1];
    })) << "the window was not moved to "
        << c.at[0] << "," << c.at[1];
    ASSERT_EQ(bare(sim.page(set_size_call(id++, c.asked[0], c.asked[1]))), ok(nullptr));
    std::optional<std::array<int, 4>> g;
    EXPECT_TRUE(eventually([&] {
      g = geometry_of(ids[0]);
      return g == c.geometry;
    })) << c.asked[0]
        << "x" << c.asked[1] << " from " << c.at[0] << "," << c.at[1] << ": " << (g ? (*g)[0] : -1) << ","
        << (g ? (*g)[1] : -1) << " " << (g ? (*g)[2] : -1) << "x" << (g ? (*g)[3] : -1);
    EXPECT_EQ(bare(sim.ask({{"window", true}})),
              ok(Plain{{"mapped", true}, {"width", c.geometry[2]}, {"height", c.geometry[3]}}));
    // The page is laid out in what it got.
    EXPECT_TRUE(eventually([&] {
      return bare(sim.page("return [innerWidth, innerHeight]")) == ok(Plain::array({c.geometry[2], c.geometry[3]}));
    }));
  }
}

/// The decorations control's answer once `done` holds for it (or the last one).
Plain decorations_when(SimApp& sim, const std::function<bool(const Plain&)>& done) {
  Plain d;
  eventually([&] {
    d = bare(sim.ask({{"decorations", true}}))["ok"];
    return done(d);
  });
  return d;
}

std::string page_theme(SimApp& sim) {
  const Plain theme = bare(sim.page("return document.documentElement.dataset.theme ?? null"))["ok"];
  return theme.is_string() ? theme.get<std::string>() : "";
}

TEST_F(SimDesktop, UnderX11TheWindowsDecorationsFollowTheSchemeOfThePageAtStartAndOnEveryChange) {
  // 1 prefer dark, 2 prefer light: the start's scheme, then the desktop turns to the other
  // and back.
  for (const std::uint32_t start : {2u, 1u}) {
    const std::uint32_t other = start == 1 ? 2 : 1;
    portal_->set_color_scheme(start, false);
    TempDir dirs;
    SimApp sim(dirs);
    ASSERT_TRUE(sim.shown()) << sim.process().err();
    const std::uint32_t schemes[] = {start, other, start};
    for (std::size_t i = 0; i < std::size(schemes); ++i) {
      const std::uint32_t scheme = schemes[i];
      if (i > 0) portal_->set_color_scheme(scheme);  // the desktop changes: SettingChanged
      const bool dark = scheme == 1;
      const std::string theme = dark ? "dark" : "light";
      EXPECT_TRUE(eventually([&] { return page_theme(sim) == theme; })) << "the page did not turn " << theme;
      EXPECT_EQ(decorations_when(sim, [&](const Plain& d) { return d["dark"] == dark; })["dark"], dark)
          << "scheme " << scheme << " from " << start;
    }
  }
}

/// Our window as the compositor shows it, once `done` holds for it (or the last one seen).
std::optional<Scene::Window> shown_window(const Compositor& wayland,
                                          const std::function<bool(const Scene::Window&)>& done) {
  std::optional<Scene::Window> seen;
  eventually([&] {
    const auto scene = wayland.scene();
    if (!scene) return false;
    for (const auto& w : scene->windows) {
      if (w.title == "Kestrin Configurator for v2") seen = w;
    }
    return seen && done(*seen);
  });
  return seen;
}

TEST_F(SimDesktop, UnderWaylandTheWindowStaysWholeOnTheOutputWhereverTheCompositorPlacedIt) {
  APP_TEST_NEED_TOOL("weston");
  APP_TEST_NEED_TOOL("weston-debug");
  // weston places a new window at a random place of its work area (below its 32 px panel),
  // from an unseeded sequence: the same place in every fresh compositor, the first window at
  // x 197, y 65 on 1280 x 800 and at x 121, y 55 on 1024 x 700, away from the corner.
  //
  // The page's sizes, one after the other: the keyboard's (maximized: it would pass the right
  // end), the start's (back at its place), and one that fits from a centred place on the
  // larger output (grown where it is) but not on the smaller one (maximized).
  const struct {
    int width;
    int height;
    std::vector<std::pair<std::array<int, 2>, bool>> sizes;  // asked, and whether maximized
  } outputs[] = {
      {1280, 800, {{{1200, 750}, true}, {{800, 600}, false}, {{1000, 650}, false}}},
      {1024, 700, {{{1200, 750}, true}, {{800, 600}, false}, {{1000, 650}, true}}},
  };
  for (const auto& o : outputs) {
    const std::string output = std::to_string(o.width) + "x" + std::to_string(o.height);
    TempDir dirs;
    Compositor wayland(dirs, o.width, o.height);
    ASSERT_TRUE(wayland.up()) << wayland.process().err();
    SimApp sim(dirs, {}, wayland.env());
    ASSERT_TRUE(sim.shown()) << sim.process().err();
    const Plain bar_of = decorations_when(sim, [](const Plain& d) { return d["titlebar"].is_object(); });
    ASSERT_TRUE(bar_of["titlebar"].is_object()) << bar_of;
    const int bar = bar_of["titlebar"]["height"].get<int>();
    const auto placed = shown_window(
        wayland, [&](const Scene::Window& w) { return w.box.width() == 800 && w.box.height() == 600 + bar; });
    ASSERT_TRUE(placed) << output;
    // The desktop finds the entry and the icon by this id.
    EXPECT_EQ(placed->app_id, "kestrin.configurator.v2") << output;
    const Box area = wayland.scene()->work_area;
    ASSERT_EQ(area, (Box{0, 32, o.width, o.height})) << output;
    EXPECT_GT(placed->box.x1, 0) << output << ": placed at the corner " << placed->box;
    EXPECT_TRUE(placed->box.inside(area)) << output << ": " << placed->box;

    int id = 92000;
    for (const auto& [asked, maximized] : o.sizes) {
      const std::string what = output + ", " + std::to_string(asked[0]) + "x" + std::to_string(asked[1]);
      ASSERT_EQ(bare(sim.page(set_size_call(id++, asked[0], asked[1]))), ok(nullptr));
      // Maximized: the whole work area; else the size asked for, grown from its place.
      const Box expected =
          maximized ? area
                    : Box{placed->box.x1, placed->box.y1, placed->box.x1 + asked[0], placed->box.y1 + asked[1] + bar};
      const auto shown = shown_window(wayland, [&](const Scene::Window& w) { return w.box == expected; });
      ASSERT_TRUE(shown) << what;
      EXPECT_EQ(shown->box, expected) << what;
      EXPECT_TRUE(shown->box.inside(area)) << what << ": " << shown->box << " leaves " << area;
      // The page is laid out in what the window got.
      Plain inner;
      EXPECT_TRUE(eventually([&] {
        inner = bare(sim.page("return [innerWidth, innerHeight]"));
        return inner == ok(Plain::array({shown->box.width(), shown->box.height() - bar}));
      })) << what
          << ": " << inner;
    }
  }
}

TEST_F(SimDesktop, UnderWaylandTheTitleBarTurnsDarkWithTheDesktopAndLightAgain) {
  APP_TEST_NEED_TOOL("weston");
  portal_->set_color_scheme(2, false);
  TempDir dirs;
  Compositor wayland(dirs, kSmallWidth, kSmallHeight);
  ASSERT_TRUE(wayland.up()) << wayland.process().err();
  SimApp sim(dirs, {}, wayland.env());
  ASSERT_TRUE(sim.shown()) << sim.process().err();
  // The picture of the title bar: light (Adwaita's is near white) or dark (near black).
  const auto light = [](const Plain& d) {
    return d["titlebar"].is_object() && d["titlebar"]["lightness"].get<double>() > 160 && d["dark"] == false;
  };
  const auto dark = [](const Plain& d) {
    return d["titlebar"].is_object() && d["titlebar"]["lightness"].get<double>() < 96 && d["dark"] == true;
  };
  for (const std::uint32_t scheme : {2u, 1u, 2u}) {
    portal_->set_color_scheme(scheme);
    const bool to_dark = scheme == 1;
    EXPECT_TRUE(eventually([&] { return page_theme(sim) == (to_dark ? "dark" : "light"); })) << scheme;
    const Plain d = decorations_when(sim, to_dark ? std::function<bool(const Plain&)>(dark) : light);
    EXPECT_TRUE(to_dark ? dark(d) : light(d)) << "scheme " << scheme << ": " << d;
  }
}

}  // namespace

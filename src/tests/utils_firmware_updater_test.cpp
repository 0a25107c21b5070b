/*
 * Checks the path from a picked firmware file to a started updater program, first with fakes and
 * then with real processes. A Recorder notes what the fake services are asked for, and a captured
 * log shows what is reported, since run_firmware_updater returns nothing that the tests could
 * check. Single services are replaced to make one step fail. The last tests call spawn_detached
 * itself and look at the files and child processes it leaves.
 */
#include "utils/firmware_updater.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kestrin/log.hpp"

namespace {

namespace fs = std::filesystem;
using kestrin_configurator::update_firmware_call;
using kestrin_configurator::utils::FileFilter;
using kestrin_configurator::utils::path_debug_text;
using kestrin_configurator::utils::run_firmware_updater;
using kestrin_configurator::utils::spawn_detached;
using kestrin_configurator::utils::UpdaterServices;

struct Recorder {
  std::vector<std::vector<FileFilter>> dialogs;
  std::vector<std::string> resources;
  std::vector<std::vector<std::string>> started;
};

// The lambdas hold `rec` by reference, so the recorder must outlive the services and any task made
// from them. `picked` is copied; nullopt plays a cancelled dialog.
UpdaterServices services(Recorder& rec, std::optional<fs::path> picked) {
  UpdaterServices s;
  s.pick_file = [&rec, picked](const std::vector<FileFilter>& filters) {
    rec.dialogs.push_back(filters);
    return picked;
  };
  s.resource_path = [&rec](const std::string& rel) -> kestrin::Result<fs::path, std::string> {
    rec.resources.push_back(rel);
    return fs::path("/opt/kestrin") / rel;
  };
  s.spawn = [&rec](const std::vector<std::string>& argv) -> kestrin::Result<void, std::string> {
    rec.started.push_back(argv);
    return kestrin::Ok{};
  };
  return s;
}

// The filter is at Trace so that a test expecting no lines would see even the lowest level. The
// sink is removed in TearDown, before capture_ is destroyed.
class FirmwareUpdater : public ::testing::Test {
protected:
  void SetUp() override {
    kestrin::log::set_level_filter(kestrin::log::LevelFilter::Trace);
    kestrin::log::set_sinks({capture_.sink()});
  }
  void TearDown() override { kestrin::log::set_sinks({}); }
  kestrin::log::CaptureSink capture_;
};

TEST_F(FirmwareUpdater, CancelStartsNothingAndLogsNothing) {
  Recorder rec;
  run_firmware_updater(services(rec, std::nullopt));
  ASSERT_EQ(rec.dialogs.size(), 1u);
  ASSERT_EQ(rec.dialogs[0].size(), 1u);
  EXPECT_EQ(rec.dialogs[0][0].label, "Firmware File");
  EXPECT_EQ(rec.dialogs[0][0].extensions, std::vector<std::string>{"hex"});
  // The program's path is looked up only after a file is picked.
  EXPECT_TRUE(rec.resources.empty());
  EXPECT_TRUE(rec.started.empty());
  EXPECT_TRUE(capture_.lines().empty());
}

TEST_F(FirmwareUpdater, StartsTheUpdaterOnThePickedFile) {
  Recorder rec;
  run_firmware_updater(services(rec, fs::path("/home/u/fw 1.hex")));
  EXPECT_EQ(rec.resources, std::vector<std::string>{"resources/FirmwareUpdater.exe"});
  ASSERT_EQ(rec.started.size(), 1u);
  // The blank in `fw 1.hex` does not split it: the path stays one element of argv.
  EXPECT_EQ(rec.started[0],
            (std::vector<std::string>{"/opt/kestrin/resources/FirmwareUpdater.exe", "/home/u/fw 1.hex"}));
  const std::vector<kestrin::log::CapturedLine> want{{kestrin::log::Level::Warn, "kestrin_configurator",
                                                      "resource_path: \"/opt/kestrin/resources/FirmwareUpdater.exe\""}};
  // The whole list is compared, so a successful start logs this warning and nothing more.
  EXPECT_EQ(capture_.lines(), want);
}

TEST_F(FirmwareUpdater, FailuresAreLoggedOnly) {
  Recorder rec;
  UpdaterServices s = services(rec, fs::path("/f.hex"));
  s.spawn = [](const std::vector<std::string>&) -> kestrin::Result<void, std::string> {
    return kestrin::Err(std::string("no such file"));
  };
  run_firmware_updater(s);
  auto lines = capture_.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].level, kestrin::log::Level::Error);
  EXPECT_NE(lines[1].text.find("no such file"), std::string::npos);

  s.resource_path = [](const std::string&) -> kestrin::Result<fs::path, std::string> {
    return kestrin::Err(std::string("no resource directory"));
  };
  // Without this the two lines of the first run would be counted again.
  capture_.clear();
  run_firmware_updater(s);
  lines = capture_.lines();
  // The failing spawn is still in place and would add a line of its own, so a single line shows
  // that it is not reached.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, kestrin::log::Level::Error);
}

TEST_F(FirmwareUpdater, CommandOnlyHandsTheTaskOver) {
  Recorder rec;
  std::vector<std::function<void()>> queued;
  // Stands in for the pool: it keeps the task so that the test decides when it runs.
  update_firmware_call([&](std::function<void()> task) { queued.push_back(std::move(task)); },
                       services(rec, fs::path("/f.hex")));
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_TRUE(rec.dialogs.empty());  // nothing runs until the pool runs the task
  queued[0]();
  EXPECT_EQ(rec.started.size(), 1u);
}

TEST(PathDebugText, QuotesAndEscapes) {
  struct Case {
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {"/a/b.exe", "\"/a/b.exe\""},
      {"/a \"q\"/b\\c", "\"/a \\\"q\\\"/b\\\\c\""},
      {"/a\nb\tc\x1b", "\"/a\\nb\\tc\\u{1b}\""},
      {"/固件/x", "\"/固件/x\""},
  };
  for (const Case& c : cases) EXPECT_EQ(path_debug_text(c.path), c.want);
}

TEST(SpawnDetached, RunsTheProgramWithItsArgumentsAndLeavesNoChild) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("kestrin-spawn-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // A blank and a shell character in the argument: passed as one argument, never through a shell.
  const fs::path marker = dir / "made by; touch";
  ASSERT_TRUE(spawn_detached({"/usr/bin/touch", marker.string()}));
  // spawn_detached does not wait for the program to finish, so the file is polled for, at most
  // 3000 times 10 ms, about 30 seconds.
  for (int i = 0; i < 3000 && !fs::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(fs::exists(marker));
  // Exactly one entry: a split argument would have left a file such as `made` here.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // The program was started from an intermediate child that is already reaped.
  errno = 0;
  // waitpid with -1 asks for any child; ECHILD means there is none, neither running nor waiting to
  // be reaped.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  fs::remove_all(dir);
}

TEST(SpawnDetached, MissingProgramFails) {
  // A program that cannot be started is reported to the caller as an error with a text, not lost
  // in the child.
  auto r = spawn_detached({"/nonexistent/FirmwareUpdater.exe", "/f.hex"});
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  // An empty argv names no program and is an error too.
  EXPECT_FALSE(spawn_detached({}));
}

}  // namespace

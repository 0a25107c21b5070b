// The page's key-value files: names, reading, compact atomic saving, failed saves.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bridge/store.hpp"
#include "tests/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kestrin_configurator::bridge::Store;
using Json = Store::Json;
using test_support::read_all;
using test_support::TempDir;
using test_support::write_raw;

TEST(BridgeStore, OnlyTheTwoNames) {
  EXPECT_TRUE(Store::allowed(".settings.dat"));
  EXPECT_TRUE(Store::allowed(".device.presets.dat"));
  TempDir dir;
  Store store(dir.path());
  for (const std::string name : {"settings.dat", ".settings.dat ", ".Settings.dat", "", "../.settings.dat",
                                 "sub/.settings.dat", ".settings.json", "/etc/passwd"}) {
    EXPECT_FALSE(Store::allowed(name)) << name;
    EXPECT_EQ(store.get(name, "a").error(), "unknown store " + name);
    EXPECT_EQ(store.set(name, "a", 1).error(), "unknown store " + name);
    EXPECT_EQ(store.save(name).error(), "unknown store " + name);
  }
  EXPECT_TRUE(dir.entries().empty());
}

TEST(BridgeStore, DefaultDirectoryIsTheDataHome) {
  // The data home is read once per process, so compare with what the process sees.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const fs::path dir = Store::default_directory();
  EXPECT_EQ(dir.filename(), "kestrin.configurator.v2");
  if (data_home != nullptr && *data_home == '/') {
    EXPECT_EQ(dir.parent_path(), fs::path(data_home));
  }
}

TEST(BridgeStore, SavesCompactObjectsAndReadsThemBack) {
  TempDir dir;
  const fs::path data = dir / "data";  // created by the first save
  {
    Store store(data);
    EXPECT_EQ(*store.get(".settings.dat", "language"), Json());
    ASSERT_TRUE(store.set(".settings.dat", "language", "zh"));
    ASSERT_TRUE(store.set(".settings.dat", "bottom_dz_available", false));
    ASSERT_TRUE(store.set(".settings.dat", "language", "ko"));  // keeps its place
    ASSERT_TRUE(store.set(".device.presets.dat", "presets", Json::parse(R"([{"name":"a b","n":[1,2]}])")));
    EXPECT_FALSE(fs::exists(data));  // set changes memory only
    ASSERT_TRUE(store.save(".settings.dat"));
    ASSERT_TRUE(store.save(".device.presets.dat"));
  }
  EXPECT_EQ(read_all(data / ".settings.dat"), R"({"language":"ko","bottom_dz_available":false})");
  EXPECT_EQ(read_all(data / ".device.presets.dat"), R"({"presets":[{"name":"a b","n":[1,2]}]})");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"data"});

  Store again(data);
  EXPECT_EQ(*again.get(".settings.dat", "language"), Json("ko"));
  EXPECT_EQ(*again.get(".device.presets.dat", "presets"), Json::parse(R"([{"name":"a b","n":[1,2]}])"));
  // Saving an untouched store writes back what it read.
  ASSERT_TRUE(again.save(".settings.dat"));
  EXPECT_EQ(read_all(data / ".settings.dat"), R"({"language":"ko","bottom_dz_available":false})");
}

TEST(BridgeStore, ASaveThatChangesNothingLeavesTheFileAlone) {
  TempDir dir;
  const auto inode = [&](const char* name) {
    struct stat st {};
    return ::stat((dir / name).c_str(), &st) == 0 ? st.st_ino : 0;
  };
  write_raw(dir / ".settings.dat", R"({"language":"ja","bottom_dz_available":false})");
  write_raw(dir / ".device.presets.dat", R"({ "presets": [] })");  // not in the compact form
  const auto settings = inode(".settings.dat");
  const auto presets = inode(".device.presets.dat");
  Store store(dir.path());
  ASSERT_TRUE(store.set(".settings.dat", "language", "ja"));
  ASSERT_TRUE(store.save(".settings.dat"));
  ASSERT_TRUE(store.save(".device.presets.dat"));
  // The same text: not rewritten. Another text: replaced by a new file.
  EXPECT_EQ(inode(".settings.dat"), settings);
  EXPECT_NE(inode(".device.presets.dat"), presets);
  EXPECT_EQ(read_all(dir / ".device.presets.dat"), R"({"presets":[]})");
  // A file changed or removed since it was read is written again.
  write_raw(dir / ".settings.dat", R"({"language":"ko"})");
  ASSERT_TRUE(store.save(".settings.dat"));
  EXPECT_EQ(read_all(dir / ".settings.dat"), R"({"language":"ja","bottom_dz_available":false})");
  fs::remove(dir / ".settings.dat");
  ASSERT_TRUE(store.save(".settings.dat"));
  EXPECT_EQ(read_all(dir / ".settings.dat"), R"({"language":"ja","bottom_dz_available":false})");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{".device.presets.dat", ".settings.dat"}));
}

TEST(BridgeStore, UnreadableFilesReadAsEmpty) {
  const std::string deep = std::string(50000, '[') + std::string(50000, ']');
  struct Case {
    std::string what, content;
  };
  const Case cases[] = {
      {"not JSON", "{\"language\":"},
      {"an array", "[\"language\",\"ja\"]"},
      {"a text", "\"ja\""},
      {"empty", ""},
      {"nested too deep", "{\"language\":" + deep + "}"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_raw(dir / ".settings.dat", c.content);
    Store store(dir.path());
    EXPECT_EQ(*store.get(".settings.dat", "language"), Json()) << c.what;
    ASSERT_TRUE(store.set(".settings.dat", "language", "en")) << c.what;
    ASSERT_TRUE(store.save(".settings.dat")) << c.what;
    EXPECT_EQ(read_all(dir / ".settings.dat"), R"({"language":"en"})") << c.what;
  }
  // A folder in the file's place reads as empty; saving over it fails and leaves it.
  TempDir dir;
  fs::create_directory(dir / ".settings.dat");
  Store store(dir.path());
  EXPECT_EQ(*store.get(".settings.dat", "language"), Json());
  auto saved = store.save(".settings.dat");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Is a directory");
  EXPECT_TRUE(fs::is_directory(dir / ".settings.dat"));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{".settings.dat"});
}

TEST(BridgeStore, FailedSaveKeepsTheOldFile) {
  TempDir dir;
  write_raw(dir / ".device.presets.dat", R"({"presets":[]})");
  Store store(dir.path());
  ASSERT_TRUE(store.set(".device.presets.dat", "presets", Json::array({std::string(1000, 'x')})));

  // A file size limit makes the write fail part way, as a full disk would.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = store.save(".device.presets.dat");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "File too large");
  EXPECT_EQ(read_all(dir / ".device.presets.dat"), R"({"presets":[]})");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{".device.presets.dat"});
  // The value stays in memory, and a later save succeeds.
  ASSERT_TRUE(store.save(".device.presets.dat"));
  EXPECT_EQ(read_all(dir / ".device.presets.dat"), R"({"presets":[")" + std::string(1000, 'x') + R"("]})");

  // A data directory that cannot be made: the system's text.
  write_raw(dir / "file", "");
  Store blocked(dir / "file" / "data");
  auto r2 = blocked.save(".settings.dat");
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error(), "Not a directory");
}

}  // namespace

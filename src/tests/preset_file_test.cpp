// Preset files: export and import behind the dialog seam, atomic writes and refused files.

#include <gtest/gtest.h>

#include <fnmatch.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cmdpreset/cmdpreset.hpp"
#include "cmdpreset/preset_file.hpp"
#include "files/atomic_file.hpp"
#include "tests/queued_desktop.hpp"
#include "tests/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace dp = kestrin_configurator::device_preset;
namespace cp = kestrin_configurator::cmdpreset;
using Json = nlohmann::ordered_json;
using test_support::QueuedDesktop;
using test_support::read_all;
using test_support::TempDir;
using test_support::write_raw;

// A preset made from the default configuration by the program's own function, so it has the shape
// of a real export.
dp::DevicePreset sample_preset(std::string name = "Gaming") {
  return cp::gen_preset_kb(std::move(name), *tallowmir::config::Device::try_from(tallowmir::cbor::Device{}));
}

// Both dialogs are expected to send this same filter list. The extension is given without a dot.
const Json kFilters = Json::parse(R"([{"label":"Kestrin Config File","extensions":["pcf"]}])");

// Saves a preset, loads it and saves it again. Comparing the bytes of the two exports shows more
// than comparing the presets: nothing is lost or reordered on the way, and the id is kept and not
// made anew.
TEST(PresetFile, RoundTrip) {
  TempDir dir;
  QueuedDesktop desktop;
  const dp::DevicePreset preset = sample_preset("Gaming");
  const fs::path file = dir / "Gaming";

  desktop.answers.push_back(file.string());
  ASSERT_TRUE(cp::save_preset_to_file(preset, &desktop).has_value());
  ASSERT_EQ(desktop.requests.size(), 1u);
  EXPECT_EQ(
      desktop.requests[0],
      (Json{{"kind", "save_file"}, {"file_name", "Gaming.pcf"}, {"filters", kFilters}, {"confirm_overwrite", true}}));
  // Written where the dialog said (a path without an extension here), in the compact form.
  const std::string bytes = read_all(file);
  EXPECT_EQ(bytes, dp::to_file_text(preset));
  // rfind with position 0 can match only at the start, so this tests that the text begins with the
  // id.
  EXPECT_EQ(bytes.rfind(R"({"id":")", 0), 0u);
  EXPECT_NE(bytes.find(R"("device":{"device_name":"Zendra","serial_number":null})"), std::string::npos);
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  // The folder holds the target and nothing else, so the temporary file used for writing is gone.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"Gaming"});

  desktop.answers.push_back(file.string());
  // The result has two levels: the outer one is empty on an error, the inner one if the dialog was
  // cancelled. Both must be checked before the preset is reached with a double dereference.
  const auto loaded = cp::load_preset_from_file(&desktop);
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  EXPECT_EQ(**loaded, preset);
  EXPECT_EQ(desktop.requests.back(), (Json{{"kind", "open_file"}, {"filters", kFilters}}));

  // Exporting the loaded preset again gives the same bytes.
  const fs::path again = dir / "again.pcf";
  desktop.answers.push_back(again.string());
  ASSERT_TRUE(cp::save_preset_to_file(**loaded, &desktop).has_value());
  EXPECT_EQ(read_all(again), bytes);
}

// The folder is kept in an object that the caller passes to each export, and it changes only once
// a file has been written.
TEST(PresetFile, TheSaveDialogOpensWhereTheLastExportWent) {
  TempDir dir;
  fs::create_directory(dir / "kept");
  QueuedDesktop desktop;
  cp::ExportFolder last;
  const dp::DevicePreset preset = sample_preset("Gaming");
  // Without an answer nothing is queued, which the desktop treats as a cancel. The returned true
  // therefore means that there was no error, not that a file was written.
  const auto save = [&](std::optional<fs::path> answer) {
    if (answer) desktop.answers.push_back(answer->string());
    return cp::save_preset_to_file(preset, &desktop, &last).has_value();
  };

  ASSERT_TRUE(save(dir / "kept" / "a.pcf"));
  EXPECT_FALSE(desktop.requests.back().contains("folder"));
  // A cancelled and a failed export leave the folder of the last file written.
  ASSERT_TRUE(save(std::nullopt));
  ASSERT_FALSE(save(dir / "missing" / "b.pcf"));
  ASSERT_TRUE(save(dir / "c.pcf"));
  ASSERT_TRUE(save(std::nullopt));
  ASSERT_EQ(desktop.requests.size(), 5u);
  // Requests 1, 2 and 3 are the cancelled export, the failed one and the one to c.pcf. All three
  // were opened in "kept", since the new folder is known only after c.pcf has been written.
  // Request 4 is the first to show it.
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(desktop.requests[i]["folder"], (dir / "kept").string()) << i;
  EXPECT_EQ(desktop.requests[4], (Json{{"kind", "save_file"},
                                       {"file_name", "Gaming.pcf"},
                                       {"filters", kFilters},
                                       {"confirm_overwrite", true},
                                       {"folder", dir.path().string()}}));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"c.pcf", "kept"}));
}

// The old content is much longer than the new one, so any part of it left behind would be seen.
TEST(PresetFile, ExportReplacesExistingFileAndKeepsItsMode) {
  TempDir dir;
  const fs::path file = dir / "old.pcf";
  write_raw(file, std::string(5000, 'x'));
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(kestrin_configurator::files::write_file_atomically(file, "{}").has_value());
  EXPECT_EQ(read_all(file), "{}");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the bits for the file type and keeps the permission bits. Writing through a new
  // temporary file would otherwise give the target the mode of that file, so 0640 has to be
  // carried over.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.pcf"});
}

// An export over a symbolic link replaces the file it points at and keeps the link.
TEST(PresetFile, ExportOverALinkReplacesItsTarget) {
  // All four links end in the folder "real", by an absolute path, a relative path, a link to
  // another link and a link whose target does not exist yet. Relative paths count from the folder
  // of the link, not from the working directory.
  TempDir dir;
  fs::create_directory(dir / "real");
  fs::create_directory(dir / "links");
  write_raw(dir / "real" / "kept.pcf", "old");
  fs::create_symlink(dir / "real" / "kept.pcf", dir / "links" / "absolute.pcf");
  fs::create_symlink("../real/kept.pcf", dir / "links" / "relative.pcf");
  fs::create_symlink("relative.pcf", dir / "links" / "chain.pcf");
  fs::create_symlink("../real/new.pcf", dir / "links" / "dangling.pcf");
  struct Case {
    const char* link;
    const char* content;
    const char* target;
  } cases[] = {
      {"absolute.pcf", "{1}", "kept.pcf"},
      {"relative.pcf", "{2}", "kept.pcf"},
      {"chain.pcf", "{3}", "kept.pcf"},
      {"dangling.pcf", "{4}", "new.pcf"},
  };
  // Each round writes different content, so finding it in kept.pcf proves that this very write
  // went through the link, not an earlier one.
  for (const auto& c : cases) {
    const fs::path link = dir / "links" / c.link;
    ASSERT_TRUE(kestrin_configurator::files::write_file_atomically(link, c.content).has_value()) << c.link;
    // symlink_status looks at the link itself. A plain status would follow it and could not tell
    // whether the link had been replaced by a file.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << c.link;
    EXPECT_EQ(read_all(dir / "real" / c.target), c.content) << c.link;
  }
  // The temporary files went to the target's folder and are gone.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"links", "real"}));
  // Lists the target's folder, where a temporary file left behind would appear. Directory
  // iteration has no fixed order, hence the sort.
  std::vector<std::string> real;
  for (const auto& e : fs::directory_iterator(dir / "real")) real.push_back(e.path().filename().string());
  std::sort(real.begin(), real.end());
  EXPECT_EQ(real, (std::vector<std::string>{"kept.pcf", "new.pcf"}));

  // A link to itself never reaches a file. Following it has to end in an error and not go on for
  // ever.
  fs::create_symlink("loop.pcf", dir / "links" / "loop.pcf");
  EXPECT_FALSE(kestrin_configurator::files::write_file_atomically(dir / "links" / "loop.pcf", "{}").has_value());
}

// Null, an empty string, false and an object are all taken as a cancel: any answer that is not a
// usable path ends the command without an error and without touching a file.
TEST(PresetFile, CancelledDialogs) {
  TempDir dir;
  const fs::path file = dir / "keep.pcf";
  write_raw(file, "old");
  for (const Json& answer : {Json(nullptr), Json(""), Json(false), Json::object()}) {
    QueuedDesktop desktop;
    // One answer for the save dialog and one for the open dialog; the count of requests below
    // confirms that both were asked.
    desktop.answers = {answer, answer};
    EXPECT_TRUE(cp::save_preset_to_file(sample_preset(), &desktop).has_value()) << answer;
    const auto loaded = cp::load_preset_from_file(&desktop);
    ASSERT_TRUE(loaded.has_value()) << answer;
    EXPECT_FALSE(loaded->has_value()) << answer;
    EXPECT_EQ(desktop.requests.size(), 2u);
  }
  // Without a desktop nothing can be asked: as if cancelled.
  EXPECT_TRUE(cp::save_preset_to_file(sample_preset(), nullptr).has_value());
  const auto loaded = cp::load_preset_from_file(nullptr);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_FALSE(loaded->has_value());
  EXPECT_EQ(read_all(file), "old");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.pcf"});
}

// Each file differs from a good preset in one respect, and the table below names the error text
// that must result.
TEST(PresetFile, RefusedImports) {
  TempDir dir;
  const std::string good = dp::to_file_text(sample_preset());
  // Spaces after the JSON text are allowed, so the file is a valid preset of exactly the largest
  // size. One more space takes it over the limit, and size is then the only reason to refuse it.
  const std::string padded = good + std::string(cp::kMaxPresetFileSize - good.size(), ' ');

  write_raw(dir / "limit.pcf", padded);
  write_raw(dir / "over.pcf", padded + " ");
  write_raw(dir / "empty.pcf", "");
  write_raw(dir / "bom.pcf", "\xEF\xBB\xBF" + good);
  write_raw(dir / "two.pcf", good + good);
  // The byte E9 is Latin-1 and not valid UTF-8 in this place. It stands in an ordinary literal
  // between two raw ones, as a raw literal would not turn the escape into a byte.
  write_raw(dir / "latin1.pcf", R"({"id":"i","name":")"
                                "\xE9"
                                R"(","device":{"device_name":"Z"},"config":{}})");
  write_raw(dir / "no-id.pcf", R"({"name":"n","device":{"device_name":"Z"},"config":{}})");
  // The key "name" appears twice. Such a file is refused as a whole; neither of the two values is
  // picked.
  write_raw(dir / "twice.pcf", R"({"id":"a","name":"n","name":"m","device":{"device_name":"Z"},"config":{}})");
  write_raw(dir / "pretty.pcf",
            "{\n  \"id\": \"i\",\n  \"name\": \"n\",\n  \"device\": {\"device_name\": \"Kestrin\"},\n  \"config\": "
            "{},\n  \"x\": 1\n}\n");
  fs::create_directory(dir / "folder.pcf");
  // Opening a FIFO for reading normally waits for a writer, and there is none here. An import that
  // simply opened it would hang instead of failing.
  ASSERT_EQ(::mkfifo((dir / "fifo.pcf").c_str(), 0600), 0);
  fs::create_symlink(dir / "pretty.pcf", dir / "link.pcf");

  // A file that yields no preset rejects with an Io error saying why; "" means it loads.
  struct Case {
    fs::path file;
    std::string error;
  };
  const std::string not_preset = "not_preset_file";
  const Case cases[] = {
      {dir / "limit.pcf", ""},
      {dir / "over.pcf", "File too large"},
      {dir / "empty.pcf", not_preset},
      {dir / "bom.pcf", not_preset},
      {dir / "two.pcf", not_preset},
      {dir / "latin1.pcf", not_preset},
      {dir / "no-id.pcf", not_preset},
      {dir / "twice.pcf", not_preset},
      {dir / "pretty.pcf", ""},
      {dir / "folder.pcf", "Is a directory"},
      {dir / "fifo.pcf", "not_regular_file"},
      {"/dev/null", "not_regular_file"},
      {dir / "missing.pcf", "No such file or directory"},
      {dir / "link.pcf", ""},
  };
  for (const Case& c : cases) {
    QueuedDesktop desktop;
    desktop.answers.push_back(c.file.string());
    auto loaded = cp::load_preset_from_file(&desktop);
    // For a good file both levels of the result are checked, as a cancel would also come back
    // without an error.
    if (c.error.empty()) {
      ASSERT_TRUE(loaded.has_value()) << c.file;
      EXPECT_TRUE(loaded->has_value()) << c.file;
    } else {
      ASSERT_FALSE(loaded.has_value()) << c.file;
      EXPECT_EQ(kestrin_configurator::error::to_ipc_error(std::move(loaded).error()),
                (Json{{"type", "io"}, {"data", c.error}}))
          << c.file;
    }
  }

  // Extra members are dropped; absent optional members come back as null.
  const auto pretty = cp::read_preset_file(dir / "pretty.pcf");
  ASSERT_TRUE(pretty.has_value());
  EXPECT_EQ(dp::to_file_text(*pretty),
            R"({"id":"i","name":"n","device":{"device_name":"Kestrin","serial_number":null},)"
            R"("config":{"key_layers":null,"key_configs":null}})");
}

TEST(PresetFile, UnreadableFile) {
  // Root can read a file whatever its mode, so the refusal expected below would not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind this user";
  TempDir dir;
  const fs::path file = dir / "locked.pcf";
  write_raw(file, dp::to_file_text(sample_preset()));
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  auto read = cp::read_preset_file(file);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(kestrin_configurator::error::to_ipc_error(std::move(read).error()),
            (Json{{"type", "io"}, {"data", "Permission denied"}}));
}

// Covers a folder that does not exist and a target that is itself a folder. Each has to end in an
// io error with the system's text, and no temporary file may remain.
TEST(PresetFile, FailedExportRejectsAndLeavesNoFile) {
  TempDir dir;
  fs::create_directory(dir / "taken");
  struct Case {
    fs::path target;
    std::string data;
  };
  // Joining a path with an empty name adds a trailing slash. The third target is thus the test
  // folder itself with no file name at the end.
  const Case cases[] = {
      {dir / "no-such-folder" / "p.pcf", "No such file or directory"},
      {dir / "taken", "Is a directory"},
      {dir.path() / "", "Is a directory"},
  };
  for (const Case& c : cases) {
    QueuedDesktop desktop;
    desktop.answers.push_back(c.target.string());
    auto r = cp::save_preset_to_file(sample_preset(), &desktop);
    ASSERT_FALSE(r.has_value()) << c.target;
    EXPECT_EQ(kestrin_configurator::error::to_ipc_error(std::move(r).error()),
              (Json{{"type", "io"}, {"data", c.data}}));
  }
  // Both folders are checked, because an attempt to write to "taken" could have left something
  // beside it or inside it.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"taken"});
  EXPECT_TRUE(fs::is_empty(dir / "taken"));
}

// Only a regular file is replaced: a FIFO, a socket, or a link to one, is refused and stays.
TEST(PresetFile, ExportRefusesWhatIsNotARegularFile) {
  // Replacing one of these by rename would work as far as the system is concerned, but would
  // remove the FIFO or socket that other programs may be using. The export therefore has to look
  // at the type of the target first.
  TempDir dir;
  const fs::path fifo = dir / "fifo.pcf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path socket = dir / "socket.pcf";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be shorter than sun_path so that a terminating zero is left. The structure was
  // zeroed above and only the characters are copied into it.
  ASSERT_LT(socket.string().size(), sizeof address.sun_path);
  std::copy_n(socket.c_str(), socket.string().size(), address.sun_path);
  // Binding creates the socket's entry in the folder. It stays there after the descriptor is
  // closed, which is why it can still be checked at the end.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("fifo.pcf", dir / "link.pcf");

  // The link leads to the FIFO and is refused for what it points at, with the same text as the
  // other two.
  for (const fs::path& target : {fifo, socket, dir / "link.pcf"}) {
    QueuedDesktop desktop;
    desktop.answers.push_back(target.string());
    auto r = cp::save_preset_to_file(sample_preset(), &desktop);
    ASSERT_FALSE(r.has_value()) << target;
    EXPECT_EQ(kestrin_configurator::error::to_ipc_error(std::move(r).error()),
              (Json{{"type", "io"}, {"data", "not_regular_file"}}))
        << target;
  }
  ::close(sock);
  // These look at the entries themselves without following links, so they show that none of the
  // three was replaced by a regular file.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(socket)));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.pcf")));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fifo.pcf", "link.pcf", "socket.pcf"}));
}

TEST(PresetFile, WriteCutShortLeavesTargetUntouched) {
  // A file size limit makes the write fail part way, as a full disk would.
  TempDir dir;
  // The old content must survive a failed export, which works only if the new text goes to another
  // file first and the target is replaced after a complete write.
  const fs::path file = dir / "p.pcf";
  write_raw(file, "old");
  // Exceeding the file size limit raises SIGXFSZ, which by default ends the process. With the
  // signal ignored, the write returns an error instead, and that is the error being tested.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // The preset's text is longer than 100 bytes, so it cannot be written in full. Only the soft
  // limit is lowered; it can be raised again up to the unchanged hard limit without special
  // rights.
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  QueuedDesktop desktop;
  desktop.answers.push_back(file.string());
  auto r = cp::save_preset_to_file(sample_preset(), &desktop);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  // The assertions come after the limit and the signal handler are restored. Both apply to the
  // whole process, and an early return would have left them in force for the tests that follow.
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(kestrin_configurator::error::to_ipc_error(std::move(r).error()),
            (Json{{"type", "io"}, {"data", "File too large"}}));
  EXPECT_EQ(read_all(file), "old");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"p.pcf"});
}

// Slashes, backslashes and control characters each become one underscore, counted by character and
// not by byte: U+0085 takes two bytes and gives a single underscore. Dots, spaces and other
// non-ASCII letters stay.
TEST(PresetFile, SuggestedNameIsSanitised) {
  struct Case {
    std::string name, suggested;
  };
  // The ending .pcf is added unless the name already ends in exactly that, in lower case and with
  // the dot. So "x.PCF" becomes "x.PCF.pcf" and "pcf" becomes "pcf.pcf", while an empty name
  // leaves just ".pcf".
  const Case cases[] = {
      {"Gaming", "Gaming.pcf"},
      {"", ".pcf"},
      {"../../etc/passwd", ".._.._etc_passwd.pcf"},
      {"a\\b", "a_b.pcf"},
      {"tab\there\nand\r", "tab_here_and_.pcf"},
      {std::string("nul\0x", 5), "nul_x.pcf"},
      {"del\x7f", "del_.pcf"},
      {"c1\xc2\x85"
       "end",
       "c1_end.pcf"},
      {"键盘 预设.pcf", "键盘 预设.pcf"},
      {"café", "café.pcf"},
      {"x.PCF", "x.PCF.pcf"},
      {"x.pcf.bak", "x.pcf.bak.pcf"},
      {"pcf", "pcf.pcf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp::suggested_file_name(c.name), c.suggested) << c.name;
    // Checks that the save dialog really receives the suggestion. No answer is queued, so the
    // export ends as cancelled and writes nothing.
    QueuedDesktop desktop;
    EXPECT_TRUE(cp::save_preset_to_file(sample_preset(c.name), &desktop).has_value());
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_EQ(desktop.requests[0]["file_name"], c.suggested);
  }
}

/// A user who keeps every suggestion, in one folder: the save dialog answers the folder and
/// the suggested name; the open dialog lists the folder's files that pass its filters (each
/// extension as the pattern "*.<ext>", matched as the desktop's file chooser matches it) and
/// picks the only one, or is cancelled when it lists none.
class KeepingDesktop : public kestrin_configurator::dispatcher::Desktop {
public:
  explicit KeepingDesktop(fs::path folder) : folder_(std::move(folder)) {}
  // The names offered by the last open dialog. It is public so that the test can compare it after
  // the import.
  std::vector<std::string> listed;

  Json dialog(const Json& request) override {
    if (request["kind"] == "save_file") return (folder_ / request["file_name"].get<std::string>()).string();
    // Emptied for each open dialog, so that names from an earlier one do not add to the count that
    // decides below.
    listed.clear();
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      // With flags 0 the match is case-sensitive, so "x.PCF" would not pass "*.pcf". That is why
      // the suggested name needs the lower-case ending.
      for (const Json& filter : request["filters"])
        for (const Json& ext : filter["extensions"])
          if (::fnmatch(("*." + ext.get<std::string>()).c_str(), name.c_str(), 0) == 0) listed.push_back(name);
    }
    // More than one match also counts as a cancel, since there would be no telling which file to
    // pick.
    if (listed.size() != 1) return nullptr;
    return (folder_ / listed[0]).string();
  }
  void open(const std::string&) override {}

private:
  fs::path folder_;
};

// Ties the two sides together: a file saved under the suggested name must pass the filter of the
// open dialog, or users could not see their own exports.
TEST(PresetFile, FileKeptUnderSuggestedNameIsListedByImport) {
  for (const std::string name : {"Gaming", "preset-2024-5-7-9-3", "a/b", "x.pcf", "x.PCF", "键盘 预设"}) {
    // A new folder for each name, as a second file in it would make the desktop cancel.
    TempDir dir;
    KeepingDesktop desktop(dir.path());
    const dp::DevicePreset preset = sample_preset(name);
    ASSERT_TRUE(cp::save_preset_to_file(preset, &desktop).has_value()) << name;
    const auto loaded = cp::load_preset_from_file(&desktop);
    EXPECT_EQ(desktop.listed, std::vector<std::string>{cp::suggested_file_name(name)}) << name;
    ASSERT_TRUE(loaded.has_value() && loaded->has_value()) << name;
    // The preset keeps its original name, for example "a/b", although the file is called a_b.pcf:
    // the name is read from the content and not from the file name.
    EXPECT_EQ(**loaded, preset) << name;
  }
}

}  // namespace

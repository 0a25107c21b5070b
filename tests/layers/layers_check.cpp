// The layering of the source tree: every program file may include only files of its own
// folder and of lower layers, never of a higher layer or of another folder of its own layer.
// Tests, fuzz targets and benchmarks are above everything and are not checked.
//
//   layers_check SOURCE_ROOT      prints each offending include line, exits 1 if there is one
//
// A file's layer is that of the longest entry of kLayers that begins its path (relative to
// the source root); an include "dir/file.hpp" names the folder of its first component
// (kIncludeRoots), or the same folder when it has none.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Lowest first. Entries of one layer do not include each other.
const std::vector<std::vector<std::string_view>> kLayers{
    {"kestrin/"},
    {"hid/"},
    {"keypad/"},
    {"kestrin4k/", "kestrin3k/", "tallowmir/", "hid-iap/"},
    {"src/error/"},
    {"src/device/", "src/utils/", "src/device_preset/"},
    {"src/files/"},
    {"src/state/"},
    {"src/dispatcher/", "src/families/"},
    {"src/devices/", "src/bridge/"},
    {"src/cmdfamily/"},
    {"src/cmd4k/", "src/cmd3k/", "src/cmdkbd/", "src/cmdiap/", "src/cmdpreset/", "src/utils/rows"},
    {"src/commands/"},
    {"src/shell/"},
    {"src/main.cpp", "src/tools/"},
};

// The folder of an include's first component where it is not src/<component>/.
struct IncludeRoot {
  std::string_view component;
  std::string_view folder;
};
const std::vector<IncludeRoot> kIncludeRoots{
    {"kestrin", "kestrin/"},       {"hid", "hid/"},
    {"keypad", "keypad/"},         {"kestrin4k", "kestrin4k/"},
    {"kestrin3k", "kestrin3k/"},   {"tallowmir", "tallowmir/"},
    {"hid_iap", "hid-iap/"},       {"sim", "tests/sim/"},
    {"support", "tests/support/"},
};

struct Place {
  std::size_t layer;
  std::string_view entry;
};

// The layer of a path relative to the root; none for test code and unlisted folders.
std::optional<Place> place_of(const std::string& path) {
  std::optional<Place> best;
  for (std::size_t i = 0; i < kLayers.size(); ++i) {
    for (std::string_view e : kLayers[i]) {
      if (path.rfind(e, 0) == 0 && (!best || e.size() > best->entry.size())) best = Place{i, e};
    }
  }
  return best;
}

bool is_program_file(const std::string& path) {
  if (path.rfind("tests/", 0) == 0) return false;
  for (std::string_view part : {"/tests/", "/fuzz/", "/bench/", "/embed/"})
    if (path.find(part) != std::string::npos) return false;
  const std::string ext = fs::path(path).extension().string();
  return ext == ".cpp" || ext == ".hpp" || ext == ".in";
}

// The path (relative to the root) that an include of `file` names, for placing it.
std::string target_of(const std::string& file, const std::string& include) {
  const auto slash = include.find('/');
  if (slash == std::string::npos) return fs::path(file).parent_path().string() + "/" + include;
  const std::string_view first(include.data(), slash);
  for (const IncludeRoot& r : kIncludeRoots)
    if (first == r.component) return std::string(r.folder) + include.substr(slash + 1);
  return "src/" + include;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: layers_check SOURCE_ROOT\n");
    return 2;
  }
  const fs::path root(argv[1]);
  const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  int faults = 0;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = fs::relative(entry.path(), root).generic_string();
    if (path.find("node_modules") != std::string::npos || path.rfind("build", 0) == 0 || path.rfind("ui/", 0) == 0)
      continue;
    if (!is_program_file(path)) continue;
    const auto from = place_of(path);
    if (!from) continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch m;
      if (!std::regex_search(line, m, include_line)) continue;
      const std::string target = target_of(path, m[1].str());
      const auto to = place_of(target);
      const bool own_folder = to && to->entry == from->entry;
      const bool lower = to && to->layer < from->layer;
      if (own_folder || lower) continue;
      std::printf("%s:%d: includes \"%s\" (%s) from layer %zu (%s)\n", path.c_str(), number, m[1].str().c_str(),
                  to ? (std::string(to->entry) + ", layer " + std::to_string(to->layer)).c_str() : "no program layer",
                  from->layer, std::string(from->entry).c_str());
      ++faults;
    }
  }
  if (files == 0) {
    std::printf("no program file found under %s\n", root.string().c_str());
    return 1;
  }
  std::printf("%zu files checked, %d includes out of order\n", files, faults);
  return faults == 0 ? 0 : 1;
}

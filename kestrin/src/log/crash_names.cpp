// Naming the frames of a crash report, in the program the crash handler starts for it.
//
// The handler itself can only say which file is mapped at each return address and where in
// that file; this program is the same one, so the files are mapped here too (at other
// addresses): each frame's place in its file is turned into an address of this process and
// named there, by function, source file and line where the build has them.

#define BOOST_STACKTRACE_LINK
#include <boost/stacktrace/frame.hpp>

#include <cstdint>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/fatal.hpp"

namespace kestrin::fatal {

namespace {

constexpr std::size_t kMaxFunctionChars = 1000;
constexpr std::size_t kMaxFileChars = 500;

struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::uintptr_t offset = 0;
  std::string file;
};

std::vector<Mapping> own_mappings() {
  std::vector<Mapping> mappings;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // "start-end perms offset dev inode path"
    std::istringstream fields(line);
    Mapping m;
    std::string range;
    std::string perms;
    std::string dev;
    std::string inode;
    fields >> range >> perms >> std::hex >> m.offset >> dev >> inode;
    const std::size_t dash = range.find('-');
    if (!fields || dash == std::string::npos) continue;
    m.start = std::stoull(range.substr(0, dash), nullptr, 16);
    m.end = std::stoull(range.substr(dash + 1), nullptr, 16);
    std::getline(fields >> std::ws, m.file);
    if (m.file.empty() || m.file.front() != '/') continue;
    mappings.push_back(std::move(m));
  }
  return mappings;
}

/// `text` on one line without tabs, at most `limit` bytes.
std::string one_field(std::string text, std::size_t limit) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  if (text.size() > limit) text.resize(limit);
  return text;
}

}  // namespace

int name_crash_frames(std::istream& in, std::ostream& out) {
  const std::vector<Mapping> mappings = own_mappings();
  std::string line;
  while (std::getline(in, line)) {
    // "<offset in the file, hexadecimal> <f: the interrupted instruction | r: a return address> <file>"
    std::istringstream fields(line);
    std::uintptr_t offset = 0;
    std::string kind;
    std::string file;
    fields >> std::hex >> offset >> kind;
    std::getline(fields >> std::ws, file);
    std::string function;
    std::string source;
    std::size_t source_line = 0;
    for (const Mapping& m : mappings) {
      if (m.file != file || offset < m.offset || offset - m.offset >= m.end - m.start) continue;
      std::uintptr_t address = m.start + (offset - m.offset);
      // A return address is the instruction after the call: the call is one byte before it.
      if (kind == "r" && address > m.start) --address;
      const boost::stacktrace::frame frame(reinterpret_cast<boost::stacktrace::frame::native_frame_ptr_t>(address));
      function = frame.name();
      source = frame.source_file();
      source_line = source.empty() ? 0 : frame.source_line();
      break;
    }
    out << one_field(function, kMaxFunctionChars) << '\t' << one_field(source, kMaxFileChars) << '\t';
    if (source_line != 0) out << std::dec << source_line;
    out << '\n';
  }
  out.flush();
  return 0;
}

}  // namespace kestrin::fatal

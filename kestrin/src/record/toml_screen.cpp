// The screening of TOML text before toml++ parses it.
//
// toml++ builds, checks and destroys its tree recursively, and a dotted key or a table header
// of a hundred thousand parts overflows the stack inside the parser, before any reader could
// refuse it. This scan follows the TOML grammar just far enough to tell keys from values and
// structure from text (strings, comments), and counts the tables and arrays that each key,
// header and bracket opens. It runs once over the text, keeps one entry per open array or
// inline table (never more than the limit) and stops at the first place that goes too deep.
//
// The level it finds is never more than the level of the parsed tree: every key part is at
// least one table, `[[a]]` at least an array and its element, every bracket one array or
// inline table. It is less where a header runs through an array of tables (`[[a]]` then
// `[a.b]` reaches b through a's last element): at most one level per header part, which the
// conversion of the parsed tree then counts exactly. Text that is not TOML is scanned on
// without complaint, to be refused by the parser: the parser stops at the first fault, and
// everything before it is TOML that the scan has read as the parser does.

#include "toml_screen.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace kestrin::record {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

/// Ends a bare key, a scalar value or a run of anything that is neither.
bool delimiter(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '.':
    case '=':
    case ',':
    case '[':
    case ']':
    case '{':
    case '}':
    case '#':
    case '"':
    case '\'': return true;
    default: return false;
  }
}

class Scan {
public:
  Scan(std::string_view text, std::size_t limit) : s_(text), limit_(limit) {}

  /// The offset where the text first nests deeper than the limit, if it does.
  std::optional<std::size_t> run();

private:
  enum class Expect { statement, key, value, after };
  struct Open {
    bool table;         // an inline table; else an array
    std::size_t level;  // its own level
  };

  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  void skip_blanks() {
    while (i_ < s_.size() && blank(s_[i_])) ++i_;
  }
  void skip_comment() {
    while (i_ < s_.size() && s_[i_] != '\n') ++i_;
  }
  void skip_string();
  std::size_t read_key();
  // Reads the key of `key = value` in a table at level `table`; false when the value's
  // container would nest deeper than the limit.
  bool read_assignment_key(std::size_t table);

  void open(bool table, std::size_t level) {
    open_.push_back(Open{table, level});
    parent_ = level;
    expect_ = table ? Expect::key : Expect::value;
  }
  void close() {
    open_.pop_back();
    expect_ = Expect::after;
  }

  std::string_view s_;
  std::size_t limit_;
  std::size_t i_ = 0;
  Expect expect_ = Expect::statement;
  std::size_t table_ = 1;   // level of the table that key/value lines go into; the root is 1
  std::size_t parent_ = 1;  // level of the container of the value about to be read
  std::vector<Open> open_;  // arrays and inline tables around the current place
};

// A string of any of the four kinds, from its opening quote to just after its closing one.
// Single-line strings also end at a line break (an error the parser reports).
void Scan::skip_string() {
  const char q = s_[i_];
  const bool basic = q == '"';
  if (s_.substr(i_, 3) == std::string_view(basic ? "\"\"\"" : "'''")) {
    i_ += 3;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (basic && c == '\\') {
        i_ += 2;
      } else if (c == q) {
        // Up to two quotes may stand just before the closing three.
        std::size_t run = 0;
        while (i_ < s_.size() && s_[i_] == q) ++i_, ++run;
        if (run >= 3) return;
      } else {
        ++i_;
      }
    }
    i_ = s_.size();
    return;
  }
  ++i_;
  while (i_ < s_.size()) {
    const char c = s_[i_];
    if (c == '\n') return;
    ++i_;
    if (c == q) return;
    if (basic && c == '\\' && i_ < s_.size() && s_[i_] != '\n') ++i_;
  }
}

// A key, bare or quoted parts joined by dots with blanks around them; the number of parts.
// Stops at the first character that continues no key, blanks after the key skipped.
std::size_t Scan::read_key() {
  std::size_t parts = 0;
  for (;;) {
    skip_blanks();
    if (at('"') || at('\'')) {
      skip_string();
    } else {
      const std::size_t from = i_;
      while (i_ < s_.size() && !delimiter(s_[i_])) ++i_;
      if (i_ == from) break;
    }
    ++parts;
    skip_blanks();
    if (!at('.')) break;
    ++i_;
  }
  return parts;
}

bool Scan::read_assignment_key(std::size_t table) {
  const std::size_t parts = read_key();
  if (parts == 0) {
    // No key here: the character is passed over, as the parser will refuse it.
    ++i_;
    return true;
  }
  // `a.b.c = v`: a and b are tables below `table`, v's container is b.
  parent_ = table + parts - 1;
  if (parent_ > limit_) return false;
  if (at('=')) {
    ++i_;
    expect_ = Expect::value;
  } else {
    expect_ = Expect::after;
  }
  return true;
}

std::optional<std::size_t> Scan::run() {
  // The parser skips a byte order mark; a header behind it must still be seen as one.
  if (s_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
  while (i_ < s_.size()) {
    const std::size_t here = i_;
    const char c = s_[i_];
    switch (expect_) {
      case Expect::statement: {
        if (blank(c) || c == '\r' || c == '\n') {
          ++i_;
        } else if (c == '#') {
          skip_comment();
        } else if (c == '[') {
          // A table header `[a.b]` (its table at 1 + 2) or `[[a.b]]` (one more: the element).
          ++i_;
          const bool element = at('[');
          if (element) ++i_;
          const std::size_t level = 1 + read_key() + (element ? 1 : 0);
          if (level > limit_) return here;
          table_ = level;
          expect_ = Expect::after;
        } else {
          if (!read_assignment_key(table_)) return here;
        }
        break;
      }
      case Expect::key: {
        if (blank(c) || c == '\r' || c == '\n' || c == ',') {
          ++i_;
        } else if (c == '#') {
          skip_comment();
        } else if (c == '}') {
          ++i_;
          close();
        } else {
          if (!read_assignment_key(open_.back().level)) return here;
        }
        break;
      }
      case Expect::value: {
        if (blank(c) || c == '\r') {
          ++i_;
        } else if (c == '\n') {
          ++i_;
          if (open_.empty()) expect_ = Expect::statement;
        } else if (c == '#') {
          skip_comment();
        } else if (c == '"' || c == '\'') {
          skip_string();
          expect_ = Expect::after;
        } else if (c == '[' || c == '{') {
          if (parent_ + 1 > limit_) return here;
          ++i_;
          open(c == '{', parent_ + 1);
        } else if (delimiter(c)) {
          // `]` of an empty array or after a trailing comma, or a stray character.
          expect_ = Expect::after;
        } else {
          while (i_ < s_.size() && !delimiter(s_[i_])) ++i_;
          expect_ = Expect::after;
        }
        break;
      }
      case Expect::after: {
        ++i_;
        if (c == '\n') {
          if (open_.empty()) expect_ = Expect::statement;
        } else if (c == '#') {
          skip_comment();
        } else if (c == '"' || c == '\'') {
          --i_;
          skip_string();
        } else if (c == ',' && !open_.empty()) {
          if (open_.back().table) {
            expect_ = Expect::key;
          } else {
            parent_ = open_.back().level;
            expect_ = Expect::value;
          }
        } else if ((c == ']' || c == '}') && !open_.empty() && open_.back().table == (c == '}')) {
          close();
        }
        break;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::string too_deep_text(std::size_t max_nesting) {
  return fmt::format("nested deeper than {} levels of tables and arrays", max_nesting);
}

std::optional<TextError> screen_toml_text(std::string_view text, std::size_t max_nesting) {
  const auto offset = Scan(text, max_nesting).run();
  if (!offset) return std::nullopt;
  Position p{1, 1};
  for (std::size_t i = 0; i < *offset; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 1;
    } else {
      ++p.column;
    }
  }
  return TextError{too_deep_text(max_nesting), p};
}

}  // namespace kestrin::record

// Document values from JSON values and JSON text, and the texts shared by the readers.

#include "kestrin/record/document.hpp"

#include <cmath>
#include <iterator>

#include <fmt/format.h>

namespace kestrin::record {

// Makes sure a float can be told from an integer in a message: if fmt prints 3.0 as "3", the
// result is "3.0", while "0.5" and "1e+20" stay as they are. NaN and infinity are taken out first,
// as "inf" has neither a point nor an "e" and would become "inf.0".
std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string s = fmt::format("{}", v);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Kept apart from the double version because fmt looks for the shortest digits of the type it is
// given: 0.1f prints as "0.1", but widened to double it would be "0.10000000149011612".
std::string float_text(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string s = fmt::format("{}", v);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Quotes text for a message so that it stays on one line. Bytes from 0x80 up pass through
// unchanged, which keeps UTF-8 sequences whole.
std::string quoted_text(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += ch;
    }
  }
  out += '"';
  return out;
}

std::string Value::found() const {
  switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return fmt::format("boolean `{}`", boolean);
    case Kind::integer:
      // Unlike in a CBOR item, the magnitude here is the plain absolute value: -5 is held as
      // negative with magnitude 5.
      return negative ? fmt::format("integer `-{}`", magnitude) : fmt::format("integer `{}`", magnitude);
    case Kind::floating: return fmt::format("floating point `{}`", float_text(floating));
    case Kind::string: return fmt::format("string {}", quoted_text(text));
    case Kind::array: return "sequence";
    case Kind::object:
    case Kind::datetime: return "map";
  }
  return "map";
}

std::string json_error_text(const std::string& message, Position at) {
  if (!at.known()) return message;
  return fmt::format("{} at line {} column {}", message, at.line, at.column);
}

std::string toml_error_text(std::string_view source, const std::string& message, Position begin, Position end) {
  if (!begin.known()) return message;
  // The line that holds the fault.
  std::size_t start = 0;
  // Walks to the start of line begin.line. If the source has fewer lines, start ends at the end of
  // the text and the quoted line is empty.
  for (std::size_t line = 1; line < begin.line && start < source.size(); ++line) {
    const auto nl = source.find('\n', start);
    if (nl == std::string_view::npos) {
      start = source.size();
      break;
    }
    start = nl + 1;
  }
  auto stop = source.find('\n', start);
  if (stop == std::string_view::npos) stop = source.size();
  std::string_view content = source.substr(start, stop - start);
  // With CRLF line ends the carriage return would otherwise land in the middle of the message.
  if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  const std::size_t column = begin.column - 1;
  std::size_t span = 1;
  // A fault that ends on another line, or has no known end, is marked by a single caret.
  if (end.known() && end.line == begin.line && end.column > begin.column) span = end.column - begin.column;
  const std::size_t room = content.size() > column ? content.size() - column : 0;
  // The carets stop at the end of the line, but one remains even when the fault lies just behind
  // the last character.
  span = std::max<std::size_t>(1, std::min(span, room));
  const std::string line_no = fmt::format("{}", begin.line);
  const std::string gutter(line_no.size() + 1, ' ');
  return fmt::format("TOML parse error at line {}, column {}\n{}|\n{} | {}\n{}|{}{}\n{}", begin.line, begin.column,
                     gutter, line_no, content, gutter, std::string(column + 1, ' '), std::string(span, '^'), message);
}

namespace {

// Copies the tree recursively; depth is the number of containers around j, 0 at the root. The
// first error in a child ends the whole conversion.
Result<Value, std::string> convert_json(const nlohmann::ordered_json& j, std::size_t depth) {
  using J = nlohmann::ordered_json;
  Value v;
  switch (j.type()) {
    case J::value_t::null:
    case J::value_t::discarded: v.kind = Value::Kind::null; break;
    case J::value_t::boolean:
      v.kind = Value::Kind::boolean;
      v.boolean = j.get<bool>();
      break;
    case J::value_t::number_unsigned:
      v.kind = Value::Kind::integer;
      v.magnitude = j.get<std::uint64_t>();
      break;
    case J::value_t::number_integer: {
      const auto i = j.get<std::int64_t>();
      v.kind = Value::Kind::integer;
      v.negative = i < 0;
      // Adding one before the sign is turned avoids overflow for the smallest int64: -5 gives 4 +
      // 1 = 5, and -9223372036854775808 gives 9223372036854775807 + 1, which fits once unsigned.
      v.magnitude = i < 0 ? static_cast<std::uint64_t>(-(i + 1)) + 1 : static_cast<std::uint64_t>(i);
      break;
    }
    case J::value_t::number_float:
      v.kind = Value::Kind::floating;
      v.floating = j.get<double>();
      break;
    case J::value_t::string:
      v.kind = Value::Kind::string;
      v.text = j.get<std::string>();
      break;
    case J::value_t::binary:
      v.kind = Value::Kind::array;
      // Binary data has no kind of its own in Value and becomes an array with one integer for each
      // byte.
      for (const auto b : j.get_binary()) {
        Value e;
        e.kind = Value::Kind::integer;
        e.magnitude = b;
        v.items.push_back(std::move(e));
      }
      break;
    case J::value_t::array:
    case J::value_t::object: {
      // Scalars are not limited. kMaxTextNesting containers may lie inside one another, the same
      // bound that TreeBuilder::open applies to text.
      if (depth >= kMaxTextNesting) return Err(std::string("recursion limit exceeded"));
      if (j.is_array()) {
        v.kind = Value::Kind::array;
        v.items.reserve(j.size());
        for (const auto& e : j) {
          auto c = convert_json(e, depth + 1);
          if (!c) return c;
          v.items.push_back(std::move(*c));
        }
      } else {
        v.kind = Value::Kind::object;
        v.entries.reserve(j.size());
        for (const auto& [k, e] : j.items()) {
          auto c = convert_json(e, depth + 1);
          if (!c) return c;
          v.entries.push_back(Member{k, std::move(*c)});
        }
      }
      break;
    }
  }
  return v;
}

// An input iterator over the text that counts lines and columns of what has been consumed.
struct Cursor {
  const char* p = nullptr;
  // The counters are reached by pointer because the parser copies its iterators; counts held in
  // the cursor itself would stay behind in those copies.
  Position* pos = nullptr;
  Position* prev = nullptr;     // the position before the last character consumed
  const char** last = nullptr;  // the last character consumed

  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  reference operator*() const { return *p; }
  // Saves the old position and the character before moving on, so that TreeBuilder can step back
  // by one. The column is the number of characters consumed on the line, and a newline resets it
  // to 0.
  Cursor& operator++() {
    *prev = *pos;
    *last = p;
    if (*p == '\n') {
      ++pos->line;
      pos->column = 0;
    } else {
      ++pos->column;
    }
    ++p;
    return *this;
  }
  // The copy shares the counters, so the character is counted once, while the copy's own p still
  // points at it.
  Cursor operator++(int) {
    Cursor c = *this;
    ++*this;
    return c;
  }
  bool operator==(const Cursor& o) const { return p == o.p; }
  bool operator!=(const Cursor& o) const { return p != o.p; }
};

// Builds a Value tree from nlohmann's SAX events, keeping repeated keys and positions.
class TreeBuilder {
public:
  using J = nlohmann::ordered_json;

  // Holds references to the counters that Cursor moves, so each event sees how far the parser has
  // read. They must outlive the builder.
  TreeBuilder(const Position& pos, const Position& prev, const char* const& last)
      : pos_(pos), prev_(prev), last_(last) {}

  bool null() { return scalar(Value{}); }
  bool boolean(bool b) {
    Value v;
    v.kind = Value::Kind::boolean;
    v.boolean = b;
    return scalar(std::move(v));
  }
  bool number_integer(J::number_integer_t i) {
    // Has to be set before scalar is called, since here() reads the flag and clears it.
    number_ = true;
    Value v;
    v.kind = Value::Kind::integer;
    v.negative = i < 0;
    v.magnitude = i < 0 ? static_cast<std::uint64_t>(-(i + 1)) + 1 : static_cast<std::uint64_t>(i);
    return scalar(std::move(v));
  }
  bool number_unsigned(J::number_unsigned_t u) {
    number_ = true;
    Value v;
    v.kind = Value::Kind::integer;
    v.magnitude = u;
    return scalar(std::move(v));
  }
  // Integers too large for 64 bits arrive here as well, as nlohmann falls back to a double:
  // 18446744073709551616 becomes a floating value.
  bool number_float(J::number_float_t f, const J::string_t&) {
    number_ = true;
    Value v;
    v.kind = Value::Kind::floating;
    v.floating = f;
    return scalar(std::move(v));
  }
  bool string(J::string_t& s) {
    Value v;
    v.kind = Value::Kind::string;
    v.text = std::move(s);
    return scalar(std::move(v));
  }
  bool binary(J::binary_t&) { return scalar(Value{}); }
  bool start_object(std::size_t) { return open(Value::Kind::object); }
  // One slot is enough at any depth: place moves the key into its Member as soon as the value
  // starts, before a nested object can bring keys of its own.
  bool key(J::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::Kind::array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // Cuts nlohmann's prefix, so "[json.exception.parse_error.101] parse error" becomes "parse
    // error". Returning false then stops the parser.
    if (const auto cut = what.find("] "); what.rfind("[json.exception", 0) == 0 && cut != std::string::npos)
      what.erase(0, cut + 2);
    error_ = TextError{std::move(what), {}};
    return false;
  }

  // Moves the result out, so it can be called once. An error takes precedence over the part of the
  // tree built so far.
  Result<Value, TextError> take() {
    if (error_) return Err(std::move(*error_));
    return std::move(root_);
  }

private:
  // The lexer reads one character past a number before reporting it.
  Position here() {
    // In "[12,5]" the comma has been consumed when 12 is reported; it cannot belong to a number,
    // so the position before it, column 3, is used. If the text ends with the number, the last
    // character is a digit and nothing is taken back.
    const bool overshoot =
        number_ && last_ != nullptr && std::string_view("0123456789+-.eE").find(*last_) == std::string_view::npos;
    number_ = false;
    return overshoot ? prev_ : pos_;
  }

  // Attaches v to the innermost open container, or makes it the root, and returns its address in
  // the tree. Both ends get the current position; for a container, close() moves the end later.
  Value* place(Value v) {
    v.begin = v.end = here();
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value& parent = *stack_.back();
    if (parent.kind == Value::Kind::array) {
      parent.items.push_back(std::move(v));
      return &parent.items.back();
    }
    parent.entries.push_back(Member{std::move(key_), std::move(v)});
    return &parent.entries.back().value;
  }
  bool scalar(Value v) {
    place(std::move(v));
    return true;
  }
  bool open(Value::Kind kind) {
    if (stack_.size() >= kMaxTextNesting) {
      error_ = TextError{"recursion limit exceeded", here()};
      return false;
    }
    Value v;
    v.kind = kind;
    // The pointers on the stack stay valid because only the innermost container grows; a parent's
    // vector is not touched again until its open child has been closed.
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    stack_.back()->end = here();
    stack_.pop_back();
    return true;
  }

  const Position& pos_;
  const Position& prev_;
  const char* const& last_;
  bool number_ = false;
  Value root_;
  std::vector<Value*> stack_;
  std::string key_;
  std::optional<TextError> error_;
};

}  // namespace

Result<Value, std::string> value_from_json(const nlohmann::ordered_json& j) { return convert_json(j, 0); }

Result<Value, TextError> parse_json_text(std::string_view text) {
  // nlohmann would skip a byte order mark without a word, so it is refused before parsing.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return Err(TextError{"expected value", Position{1, 1}});
  // Column 0 means that nothing on the line has been consumed; after the first character it is 1.
  Position pos{1, 0};
  Position prev{1, 0};
  const char* last_char = nullptr;
  TreeBuilder builder(pos, prev, last_char);
  Cursor first{text.data(), &pos, &prev, &last_char};
  Cursor last{text.data() + text.size(), &pos, &prev, &last_char};
  // The flags ask for an error on text after the value and on comments. The returned bool can be
  // dropped, since the builder keeps the error for take().
  nlohmann::ordered_json::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, true, false);
  auto r = builder.take();
  if (!r && r.error().position.known() && r.error().position.column == 0) r.error().position.column = 1;
  return r;
}

}  // namespace kestrin::record

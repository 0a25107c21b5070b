#pragma once
// The document value: one tree that the record reader walks, whichever text it came from.
//
// JSON values (nlohmann::ordered_json), JSON text (parsed with nlohmann's SAX interface, so
// that repeated keys and positions survive) and TOML text (parsed by toml++, whose tables are
// put back into document order by source position) all become a `Value`. The reader then
// applies one set of rules; the `Flavour` carries the two differences between the formats:
// JSON refuses array elements beyond a record's or fixed array's length, TOML ignores them;
// TOML date-times stand where JSON has none and read as records without fields.
//
//   auto doc = kestrin::record::parse_json_text(R"({"t":"Keyboard","c":4})");
//   if (!doc) fmt::print("{}\n", doc.error().message);   // with "at line L column C"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrin/result.hpp"

namespace kestrin::record {

enum class Flavour { json, toml };

/// A place in a text; line and column count from 1, line 0 means unknown.
struct Position {
  std::size_t line = 0;
  std::size_t column = 0;
  bool known() const { return line != 0; }
};

/// Deepest nesting of arrays and objects that the text parsers accept, the outermost being
/// the first. Far deeper than any record (a handful of levels), so that extra entries
/// are taken at any depth a real text has; shallow enough that the parsers and the trees they
/// build, which recurse once per level, stay far from the end of the stack.
inline constexpr std::size_t kMaxTextNesting = 128;

class Value;

/// One entry of an object: its key and value.
struct Member;

class Value {
public:
  enum class Kind : std::uint8_t { null, boolean, integer, floating, string, array, object, datetime };

  Kind kind = Kind::null;
  bool boolean = false;
  bool negative = false;        // integer below zero; `magnitude` then holds its absolute value
  std::uint64_t magnitude = 0;  // integer: absolute value
  double floating = 0;
  std::string text;             // string; for a date-time, its TOML text
  std::vector<Value> items;     // array
  std::vector<Member> entries;  // object, in document order, repeats kept
  Position begin;               // where the value starts (TOML) or was recognised (JSON text)
  Position end;                 // where the value ends (JSON text: just after its last token)

  bool is_integer() const { return kind == Kind::integer; }

  /// How a complaint names this value: null, boolean `true`, integer `5`,
  /// floating point `5.0`, string "abc", sequence, map.
  std::string found() const;
};

struct Member {
  std::string key;
  Value value;
};

/// A failed parse: the message and, when known, where the parser stopped.
struct TextError {
  std::string message;
  Position position;
};

/// The value of an already parsed JSON document (no positions).
Result<Value, std::string> value_from_json(const nlohmann::ordered_json& j);
/// JSON text: one value, white space around it allowed; a byte order mark is refused.
Result<Value, TextError> parse_json_text(std::string_view text);
/// TOML 1.0 text; the root is a table. Its tables and arrays may nest `max_nesting` levels
/// deep, the root table being the first; a deeper text is refused before it is parsed (by
/// screen_toml_text) or, where a header runs through an array of tables, when the parsed tree
/// is converted. Nothing walks the tree of a refused text recursively.
Result<Value, TextError> parse_toml_text(std::string_view text, std::size_t max_nesting);
/// The check TOML text passes before toml++ parses it, made in one pass without parsing: no
/// place nests deeper than `max_nesting` levels, counting the tables that headers and dotted
/// keys open (`[a.b]` is level 3, `[[a.b]]` level 4) and the arrays and inline tables of
/// values, with quoted keys, strings and comments read as TOML reads them. The level found
/// is never more than the parsed tree's depth; it is less only where a header runs through
/// an array of tables. Text that is not TOML is scanned on, to be refused by the parser.
/// The refusal, with its place, or nothing.
std::optional<TextError> screen_toml_text(std::string_view text, std::size_t max_nesting);

/// `message` followed by " at line L column C" when the position is known.
std::string json_error_text(const std::string& message, Position at);
/// The TOML error block: "TOML parse error at line L, column C", the line with a marker
/// under the faulty span, then the message; only the message when the position is unknown.
std::string toml_error_text(std::string_view source, const std::string& message, Position begin, Position end);

/// A floating-point number as the complaints and debug texts print it: shortest form that
/// reads back, with ".0" added to whole numbers (5.0, 0.1, 37.0).
std::string float_text(double v);
std::string float_text(float v);
/// Text between double quotes with quotes, backslashes and control characters escaped.
std::string quoted_text(std::string_view s);

}  // namespace kestrin::record

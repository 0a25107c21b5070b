#pragma once
// TOML forms of described records.
//
//   std::string text = kestrin::record::to_toml_text(config);
//   auto back = kestrin::record::from_toml_text<Config>(text);
//
// The writer is our own compact layout (toml++ would sort the keys): every record is a table
// and every non-empty array of records an array of tables, headed by the path of field names
// joined with "."; a table's plain values come first, in field order, then its tables in field
// order, each followed by everything nested in it; number arrays stay inline on one line
// (`key_data = [29, 0, 0, 0, 0, 0]`); one blank line before every header but the first; the
// text ends with a line feed. Absent optional values are left out.
//
// The reader parses with toml++ and reads the records by the rules of read.hpp in the TOML
// flavour: elements beyond a length are ignored, a date-time where a record is expected reads
// as a record without fields, unknown entries are skipped whatever they hold. A text whose
// tables and arrays nest deeper than kMaxTextNesting (document.hpp) is refused before toml++
// sees it: toml++ recurses once per level, and no real text comes near that depth. Every form
// of T fits within it (nesting.hpp). Errors carry the position block "TOML parse error at
// line L, column C" when the place is known.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kestrin/record/document.hpp"
#include "kestrin/record/json.hpp"
#include "kestrin/record/nesting.hpp"
#include "kestrin/record/read.hpp"
#include "kestrin/result.hpp"

namespace kestrin::record {

/// The compact TOML text of a JSON object (its root table); nulls are left out.
std::string toml_text_from_json(const nlohmann::ordered_json& root);

template <typename T>
std::string to_toml_text(const T& v) {
  return toml_text_from_json(to_json(v));
}

template <typename T>
Result<T, std::string> from_toml_text(std::string_view text) {
  static_assert(nesting<T>() <= kMaxTextNesting, "the reader takes every form of the record");
  auto doc = parse_toml_text(text, kMaxTextNesting);
  if (!doc) return Err(toml_error_text(text, doc.error().message, doc.error().position, doc.error().position));
  ReadContext cx(Flavour::toml);
  T out{};
  if (!read_value(*doc, out, cx)) return Err(toml_error_text(text, cx.message(), cx.begin(), cx.end()));
  return out;
}

}  // namespace kestrin::record

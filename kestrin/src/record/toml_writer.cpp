// The compact TOML writer: our own layout, since toml++ writes its tables sorted by key.

#include <cmath>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "kestrin/record/document.hpp"
#include "kestrin/record/toml.hpp"

namespace kestrin::record {
namespace {

using J = nlohmann::ordered_json;

// Gives the key as it is when it can stand bare, else in double quotes. An empty key cannot be
// bare and becomes a pair of quotes.
std::string toml_key(std::string_view k) {
  const bool bare = !k.empty() && k.find_first_not_of(
                                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                      "0123456789_-") == std::string_view::npos;
  if (bare) return std::string(k);
  std::string s = "\"";
  for (const char ch : k) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\b': s += "\\b"; break;
      case '\t': s += "\\t"; break;
      case '\n': s += "\\n"; break;
      case '\f': s += "\\f"; break;
      case '\r': s += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          s += fmt::format("\\u{:04X}", c);
        else
          s += ch;
    }
  }
  s += '"';
  return s;
}

std::string toml_string(const std::string& v) {
  // Same escapes as a quoted key; a bare word is still quoted as a string.
  const std::string k = toml_key(v);
  // A quote is not among the bare characters, so the first character tells whether `toml_key` has
  // quoted already. `k` is never empty, which `front` relies on.
  return k.front() == '"' ? k : "\"" + k + "\"";
}

// An empty array is not one: `[[a]]` headers could not show it, so it is written inline as `[]`.
// So is an array mixing objects with other values.
bool is_table_array(const J& v) {
  if (!v.is_array() || v.empty()) return false;
  for (const auto& e : v)
    if (!e.is_object()) return false;
  return true;
}

std::string inline_value(const J& v) {
  switch (v.type()) {
    case J::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case J::value_t::number_unsigned: return fmt::format("{}", v.get<std::uint64_t>());
    case J::value_t::number_integer: return fmt::format("{}", v.get<std::int64_t>());
    case J::value_t::number_float: {
      const double d = v.get<double>();
      if (std::isnan(d)) return "nan";
      if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
      return float_text(d);
    }
    case J::value_t::string: return toml_string(v.get<std::string>());
    case J::value_t::array: {
      std::string s = "[";
      bool first = true;
      for (const auto& e : v) {
        // TOML has no null. Leaving it out moves later elements up: `[1, null, 2]` becomes `[1,
        // 2]`.
        if (e.is_null()) continue;
        if (!first) s += ", ";
        first = false;
        s += inline_value(e);
      }
      return s + "]";
    }
    case J::value_t::object: {
      std::string s = "{";
      bool first = true;
      for (const auto& [k, e] : v.items()) {
        if (e.is_null()) continue;
        s += first ? " " : ", ";
        first = false;
        s += toml_key(k) + " = " + inline_value(e);
      }
      return s + (first ? "}" : " }");
    }
    default: return "\"\"";
  }
}

class Writer {
public:
  // Goes over the members twice, because a key line belongs to the last header above it. Plain
  // values must therefore come out before the headers of subtables. `path` holds keys already
  // quoted by `toml_key`; it is empty only for the root, which has no header.
  void table(const std::string& path, const J& obj, bool array_element) {
    if (!path.empty()) header(array_element ? "[[" + path + "]]" : "[" + path + "]");
    for (const auto& [k, v] : obj.items()) {
      if (v.is_null() || v.is_object() || is_table_array(v)) continue;
      out_ += toml_key(k) + " = " + inline_value(v) + "\n";
    }
    for (const auto& [k, v] : obj.items()) {
      const std::string sub = path.empty() ? toml_key(k) : path + "." + toml_key(k);
      if (v.is_object())
        table(sub, v, false);
      else if (is_table_array(v))
        for (const auto& e : v) table(sub, e, true);
    }
  }

  std::string take() { return std::move(out_); }

private:
  void header(const std::string& h) {
    // The blank line separates headers from each other, so none precedes the first: `{"a": 1, "b":
    // {"c": 2}}` gives `a = 1`, `[b]`, `c = 2` on adjoining lines.
    if (headers_++ > 0) out_ += "\n";
    out_ += h + "\n";
  }

  std::string out_;
  std::size_t headers_ = 0;
};

}  // namespace

std::string toml_text_from_json(const nlohmann::ordered_json& root) {
  Writer w;
  // A TOML document is a table, so any other root gives empty text.
  if (root.is_object()) w.table("", root, false);
  return w.take();
}

}  // namespace kestrin::record

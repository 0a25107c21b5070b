#pragma once
// Debug texts of described records, as the log lines print them.
//
//   debug_text(keyboard)
//     Keyboard { KeyConfigs: [KeyRTConfig { PressPercentage: 8, ... }], EnableHS: true }
//   debug_text_pretty(version)
//     Version {
//         version: "1.0.4",
//         platforms: VersionPlatforms {
//             linux: Some(
//                 VersionPlatform {
//                     url: "...",
//                 },
//             ),
//             macos: None,
//         },
//     }
//
// Field names are the debug names of the field list (.debug(...)), integers print in decimal,
// enumerations by their listed name, strings in double quotes with escapes, optionals as
// None or Some(...), arrays in square brackets.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "kestrin/record/document.hpp"
#include "kestrin/record/record.hpp"

namespace kestrin::record {

/// Builds one debug text, single-line or multi-line (four blanks a level).
class DebugWriter {
public:
  explicit DebugWriter(bool pretty) : pretty_(pretty) {}

  void raw(std::string_view s) { out_ += s; }

  /// `Name { a: 1, b: 2 }`; a struct without fields prints its name alone.
  void begin_struct(std::string_view name) { open(Kind::structure, name); }
  /// Starts a field of the open struct; write its value next.
  void field(std::string_view name) {
    item();
    out_ += name;
    out_ += ": ";
  }
  void end_struct() { close(); }

  /// `Some(x)`, `Keyboard(A)`: call item() before each element.
  void begin_tuple(std::string_view name) { open(Kind::tuple, name); }
  void end_tuple() { close(); }

  /// `[1, 2]`: call item() before each element.
  void begin_list() { open(Kind::list, "["); }
  void end_list() { close(); }

  /// Separates the next element of the open tuple or list.
  void item() {
    Open& o = stack_.back();
    if (o.count == 0) {
      if (o.kind == Kind::structure) out_ += pretty_ ? " {" : " { ";
      if (o.kind == Kind::tuple) out_ += "(";
    } else {
      out_ += pretty_ ? "," : ", ";
    }
    if (pretty_) newline(stack_.size());
    ++o.count;
  }

  std::string take() { return std::move(out_); }

private:
  enum class Kind { structure, tuple, list };
  struct Open {
    Kind kind;
    std::size_t count;
  };

  void open(Kind kind, std::string_view text) {
    out_ += text;
    stack_.push_back(Open{kind, 0});
  }
  void close() {
    const Open o = stack_.back();
    stack_.pop_back();
    if (o.count == 0) {
      if (o.kind == Kind::list) out_ += "]";
      return;
    }
    if (pretty_) {
      out_ += ",";
      newline(stack_.size());
    } else if (o.kind == Kind::structure) {
      out_ += " ";
    }
    out_ += o.kind == Kind::structure ? "}" : o.kind == Kind::tuple ? ")" : "]";
  }
  void newline(std::size_t level) {
    out_ += "\n";
    out_.append(level * 4, ' ');
  }

  bool pretty_;
  std::string out_;
  std::vector<Open> stack_;
};

template <typename T>
void write_debug(const T& v, DebugWriter& w) {
  if constexpr (Custom<T>) {
    Codec<T>::debug(v, w);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.raw(v ? "true" : "false");
  } else if constexpr (std::is_integral_v<T>) {
    w.raw(fmt::format("{}", +v));
  } else if constexpr (std::is_floating_point_v<T>) {
    w.raw(float_text(v));
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.raw(quoted_text(v));
  } else if constexpr (DescribedEnum<T>) {
    const auto n = enum_name(v);
    if (n.empty())
      w.raw(fmt::format("{}", +static_cast<std::underlying_type_t<T>>(v)));
    else
      w.raw(n);
  } else if constexpr (std::is_enum_v<T>) {
    w.raw(fmt::format("{}", +static_cast<std::underlying_type_t<T>>(v)));
  } else if constexpr (Record<T>) {
    w.begin_struct(Describe<T>::name);
    for_each_field<T>([&](const auto& f) {
      w.field(f.debug_text_name());
      write_debug(v.*(f.member), w);
      return true;
    });
    w.end_struct();
  } else if constexpr (is_std_array<T>::value || is_vector<T>::value) {
    w.begin_list();
    for (const auto& e : v) {
      w.item();
      write_debug(e, w);
    }
    w.end_list();
  } else if constexpr (is_optional<T>::value) {
    if (!v) {
      w.raw("None");
    } else {
      w.begin_tuple("Some");
      w.item();
      write_debug(*v, w);
      w.end_tuple();
    }
  } else {
    static_assert(sizeof(T) == 0, "type has no record binding");
  }
}

/// Single-line debug text: `Keyboard { KeyConfigs: [...], EnableHS: true }`.
template <typename T>
std::string debug_text(const T& v) {
  DebugWriter w(false);
  write_debug(v, w);
  return w.take();
}

/// Multi-line debug text, four blanks a level, a comma after every field and element.
template <typename T>
std::string debug_text_pretty(const T& v) {
  DebugWriter w(true);
  write_debug(v, w);
  return w.take();
}

}  // namespace kestrin::record

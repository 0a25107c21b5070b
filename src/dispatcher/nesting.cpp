/*
 * Tracks bracket depth in one pass over the raw bytes, without recursion, and stops at the first
 * bracket that goes too deep.
 */
#include "dispatcher/nesting.hpp"

namespace kestrin_configurator::dispatcher {

bool within_nesting_limit(std::string_view json_text) noexcept {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : json_text) {
    if (in_string) {
      // After an escaped backslash the next quote closes the string, because the second backslash
      // is consumed here.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > kMaxMessageNesting) return false;
        break;
      case ']':
      case '}':
        // An unmatched closer would otherwise wrap the unsigned depth.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

}  // namespace kestrin_configurator::dispatcher

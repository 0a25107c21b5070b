#pragma once
// The nesting check every message text passes before it is parsed. Parsing, copying and
// destroying a JSON tree recurse once per level of arrays and objects, so a text nested
// tens of thousands of levels deep would exhaust the stack before any reader could refuse it.

#include <cstddef>
#include <string_view>

#include "kestrin/record/document.hpp"

namespace kestrin_configurator::dispatcher {

/// Deepest nesting a message text may have: the message object and its argument object
/// wrap the values that the record readers read, which nest at most kMaxTextNesting deep.
inline constexpr std::size_t kMaxMessageNesting = kestrin::record::kMaxTextNesting + 2;

/// Longest message text taken, in bytes, checked before anything else looks at the text.
/// The largest call the page makes is a whole firmware image of 65,535 bytes as a JSON
/// array of numbers (at most 262,140 bytes with its commas); this leaves four times that.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{1} << 20;

/// True when no array or object in `json_text` nests deeper than kMaxMessageNesting.
/// Scans the raw text without parsing it: brackets inside strings (escapes included) do not
/// count, and a text that is not JSON at all passes, to be refused by the parser.
bool within_nesting_limit(std::string_view json_text) noexcept;

}  // namespace kestrin_configurator::dispatcher

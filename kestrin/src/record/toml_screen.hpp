#pragma once
// Shared by the TOML screening and the conversion of the parsed tree.

#include <cstddef>
#include <string>

#include "kestrin/record/document.hpp"

namespace kestrin::record {

/// The complaint about a text nested deeper than `max_nesting` levels.
std::string too_deep_text(std::size_t max_nesting);

}  // namespace kestrin::record

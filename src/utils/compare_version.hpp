#pragma once
// Ordering of release version texts such as "1.0.3".

#include <compare>
#include <string_view>

namespace kestrin_configurator::utils {

/// The ordering of version `a` against version `b`.
///
/// A version is one or more groups of ASCII digits joined by single dots ("1", "1.10.2").
/// The groups are compared as unsigned 64-bit numbers from the left; a missing group counts
/// as 0, so "1.0" equals "1.0.0" and "01.2" equals "1.2". A text that is not of this form,
/// or a group above 18446744073709551615, makes the texts compare equal: a malformed
/// version never counts as newer or older than anything.
///
///   compare_version("1.10", "1.9")        == std::strong_ordering::greater
///   compare_version("1.0.4-beta", "2.0")  == std::strong_ordering::equal
std::strong_ordering compare_version(std::string_view a, std::string_view b);

}  // namespace kestrin_configurator::utils

#pragma once
// Newest-first ordering of release lists.
//
// `compare_version` is not a strict weak ordering (a malformed version equals everything),
// so a library sort may not be given it. These two sorts are stable and well defined for
// any comparator; which one runs depends only on the length of the list, so the order of
// a list holding a malformed version is reproducible.

#include <cstddef>
#include <utility>
#include <vector>

#include "utils/compare_version.hpp"

namespace kestrin_configurator::utils {

/// Lists up to this length are sorted by insertion, longer ones by merge sort.
inline constexpr std::size_t kInsertionSortMax = 20;

namespace detail {

// Insertion sort: each element from the second on moves toward the front past every element
// it must precede, stopping at the first one it need not precede.
template <typename T, typename Before>
void insertion_sort(std::vector<T>& v, Before before) {
  for (std::size_t i = 1; i < v.size(); ++i) {
    for (std::size_t j = i; j > 0 && before(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
  }
}

// Top-down stable merge sort of v[lo, hi) using `buf` as scratch space: on a tie the left
// run's element is taken first.
template <typename T, typename Before>
void merge_sort(std::vector<T>& v, std::vector<T>& buf, std::size_t lo, std::size_t hi, Before& before) {
  if (hi - lo < 2) return;
  const std::size_t mid = lo + (hi - lo) / 2;
  merge_sort(v, buf, lo, mid, before);
  merge_sort(v, buf, mid, hi, before);
  std::size_t i = lo, j = mid, k = lo;
  while (i < mid && j < hi) buf[k++] = before(v[j], v[i]) ? std::move(v[j++]) : std::move(v[i++]);
  while (i < mid) buf[k++] = std::move(v[i++]);
  while (j < hi) buf[k++] = std::move(v[j++]);
  for (k = lo; k < hi; ++k) v[k] = std::move(buf[k]);
}

}  // namespace detail

/// Sorts `v` newest first by the version text that `version_of(element)` gives: x comes
/// before y when compare_version(version of y, version of x) is less; elements whose versions
/// compare equal keep their order.
template <typename T, typename VersionOf>
void sort_newest_first(std::vector<T>& v, VersionOf version_of) {
  auto before = [&](const T& x, const T& y) {
    return compare_version(version_of(y), version_of(x)) == std::strong_ordering::less;
  };
  if (v.size() <= kInsertionSortMax) {
    detail::insertion_sort(v, before);
  } else {
    std::vector<T> buf(v.size());
    detail::merge_sort(v, buf, 0, v.size(), before);
  }
}

}  // namespace kestrin_configurator::utils

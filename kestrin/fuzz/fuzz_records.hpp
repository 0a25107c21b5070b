/*
 * Defines the sample records that the fuzz targets decode, encode and decode again. The JSON and
 * TOML targets use Board, and the CBOR target uses DeviceBoard. Each record has a Describe
 * specialisation pairing field names with member pointers, through which the readers and writers
 * reach the members.
 */
#pragma once
// Records shaped like the device and page records, for the fuzz targets.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrin/keyvalue.hpp"
#include "kestrin/record/record.hpp"

namespace fuzzrec {

struct Entry {
  std::uint8_t pp = 0;
  std::array<std::uint8_t, 6> kd{};
  std::array<kestrin::keycode::KeyCode, 2> codes{};
};

struct Board {
  std::array<Entry, 2> ks{};
  std::uint16_t jet = 0;
  bool cr = false;
  std::uint32_t colour = 0;
  std::optional<std::string> name;
  std::vector<kestrin::keycode::KeyValue> layer;
  std::int32_t number = 0;
};

}  // namespace fuzzrec

// Specialised outside fuzzrec, because a specialisation must be declared in a namespace that
// encloses its template.
template <>
struct kestrin::record::Describe<fuzzrec::Entry> {
  static constexpr std::string_view name = "Entry";
  static constexpr auto fields = std::make_tuple(field("pp", &fuzzrec::Entry::pp), field("kd", &fuzzrec::Entry::kd),
                                                 field("codes", &fuzzrec::Entry::codes));
};

// A member left out of this tuple would not be described to the readers and writers, so extend
// both together.
template <>
struct kestrin::record::Describe<fuzzrec::Board> {
  static constexpr std::string_view name = "Board";
  static constexpr auto fields = std::make_tuple(
      field("ks", &fuzzrec::Board::ks), field("jet", &fuzzrec::Board::jet), field("cr", &fuzzrec::Board::cr),
      field("colour", &fuzzrec::Board::colour).cbor("c"), field("name", &fuzzrec::Board::name),
      field("layer", &fuzzrec::Board::layer), field("number", &fuzzrec::Board::number));
};

// The CBOR form has no key values.
namespace fuzzrec {
// Holds plain bytes where Board has its key values, and has no `number`.
struct DeviceBoard {
  std::array<Entry, 2> ks{};
  std::uint16_t jet = 0;
  bool cr = false;
  std::uint32_t colour = 0;
  std::optional<std::string> name;
  std::vector<std::uint8_t> bytes;
};
}  // namespace fuzzrec

// Shares the name "Board" with the other record, and names `colour` "c" directly instead of
// through cbor().
template <>
struct kestrin::record::Describe<fuzzrec::DeviceBoard> {
  using B = fuzzrec::DeviceBoard;
  static constexpr std::string_view name = "Board";
  static constexpr auto fields =
      std::make_tuple(field("ks", &B::ks), field("jet", &B::jet), field("cr", &B::cr), field("c", &B::colour),
                      field("name", &B::name), field("bytes", &B::bytes));
};

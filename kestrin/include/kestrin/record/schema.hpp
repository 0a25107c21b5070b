#pragma once
// The JSON types of bound values, for a description of an interface that others build
// from (the page's command and record types).
//
//   SchemaTypes types;
//   nlohmann::ordered_json t = describe_type<std::vector<Rgb>>(types);   // {"list":{"record":"Rgb"}}
//   types.records()   // {"Rgb":[{"name":"red","type":"number"}, ...]}
//
// A type is described by its JSON form (json.hpp):
//   "boolean", "number", "string", "null"     the scalars (every integer and float is a number)
//   {"list": T}, {"list": T, "length": N}     a vector, a fixed array of N
//   {"nullable": T}                           an optional: null or the value
//   {"record": "Name"}                        a described record, listed in records()
//   {"enum": "Name"}                          a described enumeration (written as its number),
//                                             listed with its values in enums()
//   {"object": {"key": T, ...}}, {"union": [T, ...]},
//   {"literal": "text"}, {"literal": ["text", ...]} (one of the texts)
//                                             shapes that a Codec<T>::schema() returns
//
// A record or enumeration is listed by its schema name: `schema_name` of its description
// when it has one, else its `name`. Two different types listed under one name are a fault
// and throw std::logic_error (two records of the same name and the same fields are one).

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrin/record/record.hpp"

namespace kestrin::record {

/// The records and enumerations that type descriptions name.
class SchemaTypes {
public:
  using Json = nlohmann::ordered_json;

  /// Lists a record's fields ([{"name", "type"}, ...]) or an enumeration's values
  /// ([{"name", "value"}, ...]) under `name`; a different entry of the same name throws.
  void add_record(const std::string& name, Json fields) { add(records_, "record", name, std::move(fields)); }
  void add_enum(const std::string& name, Json values) { add(enums_, "enumeration", name, std::move(values)); }

  /// By name, in name order.
  const std::map<std::string, Json>& records() const { return records_; }
  const std::map<std::string, Json>& enums() const { return enums_; }

private:
  static void add(std::map<std::string, Json>& to, const char* what, const std::string& name, Json entry) {
    auto [it, inserted] = to.emplace(name, entry);
    if (!inserted && it->second != entry)
      throw std::logic_error(std::string("two different types are the ") + what + " " + name +
                             "; give one a schema_name");
  }
  std::map<std::string, Json> records_;
  std::map<std::string, Json> enums_;
};

template <typename D>
constexpr std::string_view schema_name_of() {
  if constexpr (requires { D::schema_name; }) {
    return D::schema_name;
  } else {
    return D::name;
  }
}

template <typename T>
nlohmann::ordered_json describe_type(SchemaTypes& types) {
  using J = nlohmann::ordered_json;
  if constexpr (Custom<T>) {
    return Codec<T>::schema();
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (DescribedEnum<T>) {
    const std::string name(schema_name_of<DescribeEnum<T>>());
    J values = J::array();
    for (const auto& v : DescribeEnum<T>::values)
      values.push_back(J{{"name", v.name}, {"value", static_cast<std::uint64_t>(v.value)}});
    types.add_enum(name, std::move(values));
    return J{{"enum", name}};
  } else if constexpr (std::is_enum_v<T>) {
    return "number";
  } else if constexpr (Record<T>) {
    const std::string name(schema_name_of<Describe<T>>());
    J fields = J::array();
    for_each_field<T>([&](const auto& f) {
      using M = typename std::decay_t<decltype(f)>::Member;
      fields.push_back(J{{"name", f.name}, {"type", describe_type<M>(types)}});
      return true;
    });
    types.add_record(name, std::move(fields));
    return J{{"record", name}};
  } else if constexpr (is_std_array<T>::value) {
    return J{{"list", describe_type<typename T::value_type>(types)}, {"length", std::tuple_size_v<T>}};
  } else if constexpr (is_vector<T>::value) {
    return J{{"list", describe_type<typename T::value_type>(types)}};
  } else if constexpr (is_optional<T>::value) {
    return J{{"nullable", describe_type<typename T::value_type>(types)}};
  } else {
    static_assert(sizeof(T) == 0, "type has no record binding");
  }
}

/// A type description, to be made when the schema is printed.
using Describer = nlohmann::ordered_json (*)(SchemaTypes&);

}  // namespace kestrin::record

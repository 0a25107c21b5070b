#pragma once
// Building command rows from typed command functions.
//
//   command(NAME, MODE, FUNCTION, PARAMETER...)
//   command(NAME, MODE, returns<T>, FUNCTION, PARAMETER...)   a function that answers a JSON value
//
// The parameters, in the function's parameter order, are
//   json_arg<T>(key, reader)       a JSON argument decoded by `reader` (Result<T, std::string>)
//   state_arg<&AppState::m>(key)   a managed value, passed by reference (its lock is the
//                                  command's to take)
//   app_arg(key)                   the application handle (events)
//   hid_arg()                      the HID library (a fresh enumeration of its own)
//
// The function returns a plain value, void, or Result<T, error::Error>; the value is sent
// as its JSON form (encode.hpp), and T is the row's result type in the command schema (void:
// null). A function that builds its JSON answer itself names the answer's type with
// returns<T>, a described type of the same form. JSON arguments are decoded in parameter order before the
// body runs; the first that fails refuses the call:
//
//   missing   "invalid args `config` for command `set_key_config_4k`: command set_key_config_4k missing required key
//   config" refused   "invalid args `index` for command `get_debug_value_part_kb`: invalid value: integer `256`,
//   expected u8"

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "dispatcher/encode.hpp"
#include "dispatcher/table.hpp"
#include "error/error.hpp"

namespace kestrin_configurator::dispatcher {

template <typename T>
using Reader = std::function<kestrin::Result<T, std::string>(const Json&)>;

template <typename T>
struct JsonArg {
  using Value = T;
  std::string key;
  Reader<T> read;
};

template <auto Member>
struct StateArg {
  using Value = std::reference_wrapper<std::remove_reference_t<decltype(std::declval<state::AppState&>().*Member)>>;
  std::string key;
};

struct AppArg {
  using Value = std::reference_wrapper<App>;
  std::string key;
};

/// The HID library, for commands that enumerate with a fresh context of their own.
struct HidArg {
  using Value = std::reference_wrapper<hid::Bus>;
  std::string key;
};

/// The result type of a row whose function answers a JSON value.
template <typename T>
struct Returns {};
template <typename T>
inline constexpr Returns<T> returns{};

template <typename T>
JsonArg<T> json_arg(std::string key, Reader<T> read) {
  return JsonArg<T>{std::move(key), std::move(read)};
}
template <auto Member>
StateArg<Member> state_arg(std::string key) {
  return StateArg<Member>{std::move(key)};
}
inline AppArg app_arg(std::string key = "app") { return AppArg{std::move(key)}; }
inline HidArg hid_arg() { return HidArg{"hid"}; }

/// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
/// The reason for a missing key: "command {command} missing required key {key}"
std::string missing_key(std::string_view command, std::string_view key);

namespace detail {

template <typename T>
kestrin::Result<T, std::string> decode(const JsonArg<T>& p, Context&, const Json& args, std::string_view command) {
  const auto it = args.is_object() ? args.find(p.key) : args.end();
  if (!args.is_object() || it == args.end()) {
    return kestrin::Err(invalid_args(p.key, command, missing_key(command, p.key)));
  }
  auto value = p.read(*it);
  if (!value) return kestrin::Err(invalid_args(p.key, command, value.error()));
  return std::move(*value);
}

template <auto Member>
kestrin::Result<typename StateArg<Member>::Value, std::string> decode(const StateArg<Member>&, Context& ctx,
                                                                      const Json&, std::string_view) {
  return typename StateArg<Member>::Value(ctx.state.*Member);
}

inline kestrin::Result<AppArg::Value, std::string> decode(const AppArg&, Context& ctx, const Json&, std::string_view) {
  return AppArg::Value(ctx.app);
}

inline kestrin::Result<HidArg::Value, std::string> decode(const HidArg&, Context& ctx, const Json&, std::string_view) {
  return HidArg::Value(ctx.state.bus);
}

// Whether a parameter is a state value is a flag of its own: under the sanitizers g++ does
// not take a comparison of the tag's address with null as a constant.
template <typename P>
struct state_member {
  static constexpr bool is_state = false;
  static constexpr const void* tag = nullptr;
};
template <auto Member>
struct state_member<StateArg<Member>> {
  static constexpr bool is_state = true;
  static constexpr const void* tag = state_tag<Member>();
};

template <typename P>
void collect_keys(const P& p, Row& row) {
  if constexpr (requires { p.read; }) {
    row.json_keys.push_back(p.key);
    row.json_types.push_back(&kestrin::record::describe_type<typename P::Value>);
  } else {
    row.other_keys.push_back(p.key);
    if constexpr (state_member<P>::is_state) row.state.push_back(state_member<P>::tag);
  }
}

/// The value type that a function's return type answers with (void: none).
template <typename R>
struct answered {
  using type = R;
};
template <typename T>
struct answered<kestrin::Result<T, error::Error>> {
  using type = T;
};

template <typename T>
Json describe_result(kestrin::record::SchemaTypes& types) {
  if constexpr (std::is_void_v<T>) {
    return "null";
  } else {
    return kestrin::record::describe_type<T>(types);
  }
}

// Decodes the parameters in order into `out`; stops at the first refusal.
template <std::size_t I, typename Tuple, typename Params>
std::optional<std::string> decode_all(Tuple& out, const Params& params, Context& ctx, const Json& args,
                                      std::string_view command) {
  if constexpr (I == std::tuple_size_v<Params>) {
    return std::nullopt;
  } else {
    auto value = decode(std::get<I>(params), ctx, args, command);
    if (!value) return std::move(value).error();
    std::get<I>(out).emplace(std::move(*value));
    return decode_all<I + 1>(out, params, ctx, args, command);
  }
}

template <typename R>
struct is_result : std::false_type {};
template <typename T>
struct is_result<kestrin::Result<T, error::Error>> : std::true_type {};

template <typename R>
Outcome to_outcome(R&& r) {
  using D = std::decay_t<R>;
  if constexpr (is_result<D>::value) {
    if (!r) return Outcome::reject(error::to_ipc_error(std::move(r).error()));
    if constexpr (std::is_void_v<typename D::value_type>) {
      return Outcome::resolve(nullptr);
    } else {
      return Outcome::resolve(encode(*r));
    }
  } else {
    return Outcome::resolve(encode(r));
  }
}

}  // namespace detail

template <typename T, typename F, typename... P>
Row command(std::string name, Mode mode, Returns<T>, F fn, P... params);

template <typename F, typename... P>
Row command(std::string name, Mode mode, F fn, P... params) {
  using Answer = typename detail::answered<std::remove_cvref_t<std::invoke_result_t<F&, typename P::Value...>>>::type;
  static_assert(!std::is_same_v<Answer, Json>, "a row whose function answers JSON names its type with returns<T>");
  return command(std::move(name), mode, returns<Answer>, std::move(fn), std::move(params)...);
}

template <typename T, typename F, typename... P>
Row command(std::string name, Mode mode, Returns<T>, F fn, P... params) {
  Row row;
  row.name = name;
  row.mode = mode;
  row.result = &detail::describe_result<T>;
  (detail::collect_keys(params, row), ...);
  row.prepare = [name, fn, params = std::make_tuple(std::move(params)...)](
                    Context& ctx, const Json& args) -> kestrin::Result<Body, std::string> {
    std::tuple<std::optional<typename P::Value>...> slots;
    if (auto refused = detail::decode_all<0>(slots, params, ctx, args, name)) return kestrin::Err(std::move(*refused));
    auto values = std::apply([](auto&... s) { return std::make_tuple(std::move(*s)...); }, slots);
    return Body([fn, values = std::move(values)]() mutable -> Outcome {
      using R = decltype(std::apply(fn, std::move(values)));
      if constexpr (std::is_void_v<R>) {
        std::apply(fn, std::move(values));
        return Outcome::resolve(nullptr);
      } else {
        return detail::to_outcome(std::apply(fn, std::move(values)));
      }
    });
  };
  return row;
}

}  // namespace kestrin_configurator::dispatcher

#pragma once
// kestrin::Result<T, E>: the value of a fallible operation, or its error.
//
// The interface follows std::expected (which clang 14 cannot use with libstdc++ 12):
//
//   kestrin::Result<int, Error> parse(std::string_view s);
//   auto r = parse("12");
//   if (!r) return kestrin::Err(r.error());
//   int v = *r;
//
// Errors are returned as `kestrin::Err(e)` (an `Unexpected<E>`); values convert implicitly.
// Result<void, E> holds no value. Accessing the wrong alternative is a bug and throws
// BadResultAccess, which reaches the fatal handler.

#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrin {

template <typename E>
class Unexpected {
public:
  constexpr explicit Unexpected(E e) : error_(std::move(e)) {}
  constexpr const E& error() const& noexcept { return error_; }
  constexpr E& error() & noexcept { return error_; }
  constexpr E&& error() && noexcept { return std::move(error_); }

private:
  E error_;
};

template <typename E>
constexpr Unexpected<std::decay_t<E>> Err(E&& e) {
  return Unexpected<std::decay_t<E>>(std::forward<E>(e));
}

class BadResultAccess : public std::logic_error {
public:
  explicit BadResultAccess(const char* what) : std::logic_error(what) {}
};

template <typename T, typename E>
class [[nodiscard]] Result {
public:
  using value_type = T;
  using error_type = E;

  template <typename U = T,
            typename = std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
                                        !std::is_same_v<std::decay_t<U>, Unexpected<E>>>>
  constexpr Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}

  template <typename G, typename = std::enable_if_t<std::is_constructible_v<E, const G&>>>
  constexpr Result(const Unexpected<G>& u) : v_(std::in_place_index<1>, u.error()) {}
  template <typename G, typename = std::enable_if_t<std::is_constructible_v<E, G&&>>>
  constexpr Result(Unexpected<G>&& u) : v_(std::in_place_index<1>, std::move(u).error()) {}

  constexpr bool has_value() const noexcept { return v_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  constexpr T& value() & {
    check_value();
    return std::get<0>(v_);
  }
  constexpr const T& value() const& {
    check_value();
    return std::get<0>(v_);
  }
  constexpr T&& value() && {
    check_value();
    return std::get<0>(std::move(v_));
  }

  constexpr E& error() & {
    check_error();
    return std::get<1>(v_);
  }
  constexpr const E& error() const& {
    check_error();
    return std::get<1>(v_);
  }
  constexpr E&& error() && {
    check_error();
    return std::get<1>(std::move(v_));
  }

  constexpr T& operator*() & { return value(); }
  constexpr const T& operator*() const& { return value(); }
  constexpr T&& operator*() && { return std::move(*this).value(); }
  constexpr T* operator->() { return &value(); }
  constexpr const T* operator->() const { return &value(); }

  template <typename U>
  constexpr T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }

private:
  constexpr void check_value() const {
    if (!has_value()) throw BadResultAccess("Result::value() on an error");
  }
  constexpr void check_error() const {
    if (has_value()) throw BadResultAccess("Result::error() on a value");
  }
  std::variant<T, E> v_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
  using value_type = void;
  using error_type = E;

  constexpr Result() : err_(), ok_(true) {}
  template <typename G, typename = std::enable_if_t<std::is_constructible_v<E, const G&>>>
  constexpr Result(const Unexpected<G>& u) : err_(u.error()), ok_(false) {}
  template <typename G, typename = std::enable_if_t<std::is_constructible_v<E, G&&>>>
  constexpr Result(Unexpected<G>&& u) : err_(std::move(u).error()), ok_(false) {}

  constexpr bool has_value() const noexcept { return ok_; }
  constexpr explicit operator bool() const noexcept { return ok_; }
  constexpr void value() const {
    if (!ok_) throw BadResultAccess("Result::value() on an error");
  }
  constexpr void operator*() const { value(); }

  constexpr E& error() & {
    check_error();
    return err_;
  }
  constexpr const E& error() const& {
    check_error();
    return err_;
  }
  constexpr E&& error() && {
    check_error();
    return std::move(err_);
  }

private:
  constexpr void check_error() const {
    if (ok_) throw BadResultAccess("Result::error() on a value");
  }
  // E must be default-constructible for Result<void, E>; every error type here is.
  E err_;
  bool ok_;
};

/// Shorthand for a successful Result<void, E>.
struct Ok {
  template <typename E>
  constexpr operator Result<void, E>() const {
    return Result<void, E>();
  }
};

}  // namespace kestrin

/// Returns the error of `expr` from the enclosing function, else evaluates to nothing.
#define KESTRIN_TRY_VOID(expr)                                                     \
  do {                                                                             \
    auto&& kestrin_try_r_ = (expr);                                                \
    if (!kestrin_try_r_) return ::kestrin::Err(std::move(kestrin_try_r_).error()); \
  } while (0)

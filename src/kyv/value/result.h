// Result<T, E>: a value or an error, returned instead of thrown.
#pragma once

#include <utility>
#include <variant>

namespace kyv {

// The empty success payload of operations that return nothing.
using Unit = std::monostate;

template <typename E>
struct Err {
  E error;
};

template <typename E>
Err<std::decay_t<E>> make_error(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  // A value made in place from `args`.
  template <typename... A>
  explicit Result(std::in_place_t, A&&... args) : v_(std::in_place_index<0>, std::forward<A>(args)...) {}
  template <typename F>
  Result(Err<F> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // Hands the error on to a caller whose result type differs.
  Err<E> take_error() { return Err<E>{std::move(error())}; }

 private:
  std::variant<T, E> v_;
};

}  // namespace kyv

// Returns the error of `expr` from the enclosing function when it failed.
#define KYV_TRY_STATUS(expr)                       \
  do {                                             \
    auto kyv_try_result_ = (expr);                 \
    if (!kyv_try_result_.ok()) return kyv_try_result_.take_error(); \
  } while (0)

// PropertyValueHandle: what a read of one stored property hands out, used like
// a `const PropertyValue*`.
//
// A store may keep a value where no PropertyValue exists to point at (a column
// of 8-byte integers, say). A handle then holds a copy of the value inline and
// points at it; otherwise it points at the stored value. Either way it is
// valid as long as what was read (for a store: until its next change), and a
// copy of a handle stays valid on its own (it points at its own copy).
//
// The value a handle shows lives no longer than the handle: bind the handle,
// not `*handle`, to a name (`auto v = ref.find(key); use(*v);`). Dereferencing
// a temporary handle is refused for that reason.
//
// Thread-safety: a value type; as what it reads.
#pragma once

#include <cstddef>
#include <utility>

#include "kyv/value/property_value.h"

namespace kyv {

class PropertyValueHandle {
 public:
  PropertyValueHandle() noexcept : p_(nullptr) {}
  PropertyValueHandle(std::nullptr_t) noexcept : p_(nullptr) {}
  // Points at `p` (nullptr: no value).
  PropertyValueHandle(const PropertyValue* p) noexcept : p_(p) {}
  // Holds `scalar` itself. REQUIRES: a bool, integer or float value.
  static PropertyValueHandle holding(PropertyValue scalar) noexcept {
    PropertyValueHandle h;
    h.copy_ = std::move(scalar);
    h.p_ = &h.copy_;
    return h;
  }

  PropertyValueHandle(const PropertyValueHandle& o) noexcept : copy_(o.copy_) {
    p_ = o.p_ == &o.copy_ ? &copy_ : o.p_;
  }
  PropertyValueHandle& operator=(const PropertyValueHandle& o) noexcept {
    if (this != &o) {
      copy_ = o.copy_;
      p_ = o.p_ == &o.copy_ ? &copy_ : o.p_;
    }
    return *this;
  }

  explicit operator bool() const { return p_ != nullptr; }
  const PropertyValue& operator*() const& { return *p_; }
  const PropertyValue& operator*() const&& = delete;
  const PropertyValue* operator->() const { return p_; }
  // The value's address, valid as long as this handle. REQUIRES: an lvalue.
  const PropertyValue* get() const& { return p_; }
  const PropertyValue* get() const&& = delete;
  // The stored value's address when the handle points at one: valid as long as
  // what was read, beyond this handle. nullptr when there is no value or the
  // handle holds a copy.
  const PropertyValue* stored() const { return p_ == &copy_ ? nullptr : p_; }

  friend bool operator==(const PropertyValueHandle& h, std::nullptr_t) { return h.p_ == nullptr; }

 private:
  // A scalar copy only: copying it never allocates.
  PropertyValue copy_;
  const PropertyValue* p_;
};

}  // namespace kyv

// PropertyValue: the value kept in property maps of the stores and written to dumps.
//
// Sixteen bytes: a kind and an eight-byte payload. Booleans, integers, floats,
// dates and local times sit in the payload, and so do strings of up to 14 bytes
// (spilling into the bytes beside the kind); longer strings, lists, maps and the
// other temporal records sit in a heap box. A box is shared between copies
// through a reference count (changed atomically, so copies on several threads
// are safe), and is never changed while shared: list_mut and map_mut first give
// the value a box of its own when another copy shares it. A copy therefore
// costs sixteen bytes and a count, whatever the value holds. A value and its
// copies may be read from several threads; changing one needs exclusive access.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kyv/value/temporal.h"
#include "kyv/value/value.h"

namespace kyv {

class PropertyValue;
class PropertyMap;
using PropertyList = std::vector<PropertyValue>;

class PropertyValue {
 public:
  enum class Kind : uint8_t {
    Null, Bool, Integer, Float, String, List, Map, Date, Time, LocalTime, DateTime,
    LocalDateTime, Duration, ExtendedDate, ExtendedLocalDateTime
  };

  PropertyValue() = default;
  static PropertyValue null() { return PropertyValue(); }
  static PropertyValue boolean(bool b) {
    PropertyValue v(Kind::Bool);
    v.u_.b = b;
    return v;
  }
  static PropertyValue integer(int64_t i) {
    PropertyValue v(Kind::Integer);
    v.u_.i = i;
    return v;
  }
  static PropertyValue floating(double d) {
    PropertyValue v(Kind::Float);
    v.u_.d = d;
    return v;
  }
  static PropertyValue string(std::string s);
  static PropertyValue string(std::string_view s);
  static PropertyValue string(const char* s) { return string(std::string_view(s)); }
  static PropertyValue string(const SharedText& s) { return string(std::string_view(*s)); }
  static PropertyValue list(PropertyList l);
  static PropertyValue map(PropertyMap m);
  PropertyValue(DateValue v) : kind_(Kind::Date) { u_.date = v; }
  PropertyValue(TimeValue v);
  PropertyValue(LocalTimeValue v) : kind_(Kind::LocalTime) { u_.local_time = v; }
  PropertyValue(DateTimeValue v);
  PropertyValue(LocalDateTimeValue v);
  PropertyValue(DurationValue v);
  PropertyValue(ExtendedDateForm v);
  PropertyValue(ExtendedLocalDateTimeForm v);

  PropertyValue(const PropertyValue& o) : kind_(o.kind_), text_size_(o.text_size_), u_(o.u_) {
    std::memcpy(head_, o.head_, sizeof head_);
    if (boxed()) u_.box->refs.fetch_add(1, std::memory_order_relaxed);
  }
  PropertyValue& operator=(const PropertyValue& o) {
    if (this != &o) {
      PropertyValue copy(o);
      swap(copy);
    }
    return *this;
  }
  PropertyValue(PropertyValue&& o) noexcept : kind_(o.kind_), text_size_(o.text_size_), u_(o.u_) {
    std::memcpy(head_, o.head_, sizeof head_);
    o.kind_ = Kind::Null;
  }
  PropertyValue& operator=(PropertyValue&& o) noexcept {
    if (this != &o) {
      // `o` is taken before this value lets go of its box, which may hold it.
      alignas(PropertyValue) unsigned char taken[sizeof(PropertyValue)];
      std::memcpy(taken, static_cast<const void*>(&o), sizeof taken);
      o.kind_ = Kind::Null;
      if (boxed()) drop_box();
      std::memcpy(static_cast<void*>(this), taken, sizeof taken);
    }
    return *this;
  }
  ~PropertyValue() {
    if (boxed()) drop_box();
  }
  void swap(PropertyValue& o) noexcept {
    std::swap(kind_, o.kind_);
    std::swap(text_size_, o.text_size_);
    std::swap(head_, o.head_);
    std::swap(u_, o.u_);
  }

  Kind kind() const { return kind_; }
  bool is(Kind k) const { return kind_ == k; }
  bool is_null() const { return kind_ == Kind::Null; }

  // REQUIRES for each accessor: the value is of that kind.
  bool as_bool() const { return u_.b; }
  int64_t as_int() const { return u_.i; }
  double as_float() const { return u_.d; }
  std::string_view as_string() const {
    return text_size_ == kBoxedText ? std::string_view(boxed_as<std::string>())
                                    : std::string_view(reinterpret_cast<const char*>(this) + kShortTextOffset, text_size_);
  }
  // The text as a runtime string (a copy of the text).
  SharedText shared_string() const { return make_text(std::string(as_string())); }
  const PropertyList& as_list() const { return boxed_as<PropertyList>(); }
  // The list to change: the value's own (copied first when another value shares it).
  PropertyList& list_mut() { return own_box<PropertyList>(); }
  const PropertyMap& as_map() const;  // out of line: PropertyMap is not complete here
  PropertyMap& map_mut();
  const DateValue& as_date() const { return u_.date; }
  const TimeValue& as_time() const { return boxed_as<TimeValue>(); }
  const LocalTimeValue& as_local_time() const { return u_.local_time; }
  const DateTimeValue& as_datetime() const { return boxed_as<DateTimeValue>(); }
  const LocalDateTimeValue& as_local_datetime() const { return boxed_as<LocalDateTimeValue>(); }
  const DurationValue& as_duration() const { return boxed_as<DurationValue>(); }
  const ExtendedDateForm& as_extended_date() const { return boxed_as<ExtendedDateForm>(); }
  const ExtendedLocalDateTimeForm& as_extended_local_datetime() const {
    return boxed_as<ExtendedLocalDateTimeForm>();
  }
  // Whether the value's box is shared with another copy (false for a value
  // held in its sixteen bytes).
  bool shares_box() const { return boxed() && u_.box->refs.load(std::memory_order_acquire) != 1; }

  // The text of a string value, moved out when no copy shares it.
  // REQUIRES: a string value.
  std::string take_string();

  // ---- Moving many values at once (a column's batch write).
  // For i < n: out[i] takes at[i] (moved), and at[i] becomes a copy of
  // `value`; the copies share one box, counted once. REQUIRES: out[0, n) hold
  // nulls; the ranges do not overlap.
  static void exchange_fill(PropertyValue* at, size_t n, const PropertyValue& value, PropertyValue* out) noexcept;
  // For i < n: out[i] takes at[i], and at[i] takes from[i] (both moved; from[i]
  // is left null). REQUIRES: out[0, n) hold nulls; the ranges do not overlap.
  static void exchange_move(PropertyValue* at, size_t n, PropertyValue* from, PropertyValue* out) noexcept;
  // For i < n: at[i] lets go of its box (becoming null), neighbours that share
  // a box with one count; a value held in its sixteen bytes stays as it is.
  static void clear_n(PropertyValue* at, size_t n) noexcept;

 private:
  // A heap box: the count of the values sharing it, then what it holds.
  struct BoxHead {
    std::atomic<uint32_t> refs{1};
  };
  template <typename T>
  struct Box : BoxHead {
    explicit Box(T v) : value(std::move(v)) {}
    T value;
  };
  union Payload {
    Payload() : i(0) {}
    int64_t i;
    bool b;
    double d;
    DateValue date;
    LocalTimeValue local_time;
    BoxHead* box;  // every boxed kind: a Box<T> of the kind's T
  };
  template <typename T>
  const T& boxed_as() const { return static_cast<const Box<T>*>(u_.box)->value; }
  template <typename T>
  T& own_box() {
    if (u_.box->refs.load(std::memory_order_acquire) != 1) {
      BoxHead* own = new Box<T>(boxed_as<T>());
      drop_box();
      u_.box = own;
    }
    return static_cast<Box<T>*>(u_.box)->value;
  }
  // The same bytes as `from`, no count changed (a move when `from` is then
  // forgotten, a copy when the caller counts it).
  void copy_bytes(const PropertyValue& from) noexcept {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&from), sizeof(PropertyValue));
  }

  // text_size_ of a string whose text is boxed; a shorter text sits in head_
  // and the payload, from byte kShortTextOffset of the value on.
  static constexpr uint8_t kBoxedText = 0xFF;
  static constexpr size_t kShortTextOffset = 2;
  static constexpr size_t kShortTextMax = 14;

  explicit PropertyValue(Kind k) : kind_(k) {}
  // The kinds held in a box (a string only when its text is boxed), a bit each.
  static constexpr uint32_t kBoxedKinds =
      ~((1u << static_cast<unsigned>(Kind::Null)) | (1u << static_cast<unsigned>(Kind::Bool)) |
        (1u << static_cast<unsigned>(Kind::Integer)) | (1u << static_cast<unsigned>(Kind::Float)) |
        (1u << static_cast<unsigned>(Kind::Date)) | (1u << static_cast<unsigned>(Kind::LocalTime)));
  bool boxed() const {
    if (kind_ == Kind::String) return text_size_ == kBoxedText;
    return ((kBoxedKinds >> static_cast<unsigned>(kind_)) & 1) != 0;
  }
  // Lets go of the box, deleting it with the last value that shares it.
  void drop_box() {
    if (u_.box->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete_box();
  }
  void delete_box() noexcept;

  Kind kind_ = Kind::Null;
  uint8_t text_size_ = 0;
  char head_[6] = {};
  Payload u_;
};

// Reads a stored property into the query engine. Never fails.
Value property_value_to_value(const PropertyValue& p);
Value property_value_to_value(PropertyValue&& p);
// Turns a computed value into a storable one (graph values flatten to maps,
// extended-range temporals to their display text). Never fails.
PropertyValue value_to_property_value(Value v);

}  // namespace kyv

#include "kyv/value/property_map.h"

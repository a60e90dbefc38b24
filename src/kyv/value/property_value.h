// PropertyValue: the value kept in property maps of the stores and written to dumps.
//
// Sixteen bytes: a kind and an eight-byte payload. Booleans, integers, floats,
// dates and local times sit in the payload, and so do strings of up to 14 bytes
// (spilling into the bytes beside the kind); longer strings, lists, maps and the
// other temporal records sit in a heap box the value owns. Copies are deep,
// except that the (immutable) text of a long string is shared between copies
// through a reference count, which may be changed from several threads at once. A value and its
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
    if (boxed()) copy_box();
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
      PropertyValue taken(std::move(o));
      swap(taken);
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
    return text_size_ == kBoxedText ? std::string_view(u_.text->text)
                                    : std::string_view(reinterpret_cast<const char*>(this) + kShortTextOffset, text_size_);
  }
  // The text as a runtime string (a copy of the text).
  SharedText shared_string() const { return make_text(std::string(as_string())); }
  const PropertyList& as_list() const { return *u_.list; }
  PropertyList& list_mut() { return *u_.list; }
  const PropertyMap& as_map() const { return *u_.map; }
  PropertyMap& map_mut() { return *u_.map; }
  const DateValue& as_date() const { return u_.date; }
  const TimeValue& as_time() const { return *u_.time; }
  const LocalTimeValue& as_local_time() const { return u_.local_time; }
  const DateTimeValue& as_datetime() const { return *u_.datetime; }
  const LocalDateTimeValue& as_local_datetime() const { return *u_.local_datetime; }
  const DurationValue& as_duration() const { return *u_.duration; }
  const ExtendedDateForm& as_extended_date() const { return *u_.extended_date; }
  const ExtendedLocalDateTimeForm& as_extended_local_datetime() const { return *u_.extended_local_datetime; }

  // The text of a string value, moved out when no copy shares it.
  // REQUIRES: a string value.
  std::string take_string();

 private:
  // The shared text of a string value.
  struct Text {
    explicit Text(std::string s) : text(std::move(s)) {}
    std::atomic<uint32_t> refs{1};
    std::string text;
  };
  union Payload {
    Payload() : i(0) {}
    int64_t i;
    bool b;
    double d;
    DateValue date;
    LocalTimeValue local_time;
    Text* text;
    PropertyList* list;
    PropertyMap* map;
    TimeValue* time;
    DateTimeValue* datetime;
    LocalDateTimeValue* local_datetime;
    DurationValue* duration;
    ExtendedDateForm* extended_date;
    ExtendedLocalDateTimeForm* extended_local_datetime;
  };

  // text_size_ of a string whose text is boxed; a shorter text sits in head_
  // and the payload, from byte kShortTextOffset of the value on.
  static constexpr uint8_t kBoxedText = 0xFF;
  static constexpr size_t kShortTextOffset = 2;
  static constexpr size_t kShortTextMax = 14;

  explicit PropertyValue(Kind k) : kind_(k) {}
  bool boxed() const {
    return kind_ != Kind::Null && kind_ != Kind::Bool && kind_ != Kind::Integer && kind_ != Kind::Float &&
           kind_ != Kind::Date && kind_ != Kind::LocalTime && (kind_ != Kind::String || text_size_ == kBoxedText);
  }
  void copy_box();  // replaces the borrowed box with a copy of it
  void drop_box();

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

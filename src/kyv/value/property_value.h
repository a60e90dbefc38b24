// PropertyValue: the value kept in property maps of the stores and written to dumps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "kyv/value/ordered_map.h"
#include "kyv/value/temporal.h"
#include "kyv/value/value.h"

namespace kyv {

class PropertyValue;
using PropertyList = std::vector<PropertyValue>;
using PropertyMap = OrderedMap<PropertyValue>;

class PropertyValue {
 public:
  enum class Kind : uint8_t {
    Null, Bool, Integer, Float, String, List, Map, Date, Time, LocalTime, DateTime,
    LocalDateTime, Duration, ExtendedDate, ExtendedLocalDateTime
  };

  PropertyValue() = default;
  static PropertyValue null() { return PropertyValue(); }
  static PropertyValue boolean(bool b) { return PropertyValue(Payload(std::in_place_index<1>, b)); }
  static PropertyValue integer(int64_t i) { return PropertyValue(Payload(std::in_place_index<2>, i)); }
  static PropertyValue floating(double d) { return PropertyValue(Payload(std::in_place_index<3>, d)); }
  static PropertyValue string(std::string s) {
    return PropertyValue(Payload(std::in_place_index<4>, make_text(std::move(s))));
  }
  static PropertyValue string(SharedText s) { return PropertyValue(Payload(std::in_place_index<4>, std::move(s))); }
  static PropertyValue list(PropertyList l) {
    return PropertyValue(Payload(std::in_place_index<5>, std::make_shared<PropertyList>(std::move(l))));
  }
  static PropertyValue map(PropertyMap m) {
    return PropertyValue(Payload(std::in_place_index<6>, std::make_shared<PropertyMap>(std::move(m))));
  }
  PropertyValue(DateValue v) : v_(std::in_place_index<7>, v) {}
  PropertyValue(TimeValue v) : v_(std::in_place_index<8>, v) {}
  PropertyValue(LocalTimeValue v) : v_(std::in_place_index<9>, v) {}
  PropertyValue(DateTimeValue v) : v_(std::in_place_index<10>, std::move(v)) {}
  PropertyValue(LocalDateTimeValue v) : v_(std::in_place_index<11>, v) {}
  PropertyValue(DurationValue v) : v_(std::in_place_index<12>, v) {}
  PropertyValue(ExtendedDateForm v) : v_(std::in_place_index<13>, v) {}
  PropertyValue(ExtendedLocalDateTimeForm v) : v_(std::in_place_index<14>, v) {}

  // Deep copy (lists and maps are owned, so copies are deep).
  PropertyValue(const PropertyValue& o) : v_(o.v_) { deepen(); }
  PropertyValue& operator=(const PropertyValue& o) {
    if (this != &o) {
      v_ = o.v_;
      deepen();
    }
    return *this;
  }
  PropertyValue(PropertyValue&&) noexcept = default;
  PropertyValue& operator=(PropertyValue&&) noexcept = default;

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is(Kind k) const { return kind() == k; }
  bool is_null() const { return kind() == Kind::Null; }

  bool as_bool() const { return std::get<1>(v_); }
  int64_t as_int() const { return std::get<2>(v_); }
  double as_float() const { return std::get<3>(v_); }
  const std::string& as_string() const { return *std::get<4>(v_); }
  const SharedText& shared_string() const { return std::get<4>(v_); }
  const PropertyList& as_list() const { return *std::get<5>(v_); }
  PropertyList& list_mut() { return *std::get<5>(v_); }
  const PropertyMap& as_map() const { return *std::get<6>(v_); }
  PropertyMap& map_mut() { return *std::get<6>(v_); }
  const DateValue& as_date() const { return std::get<7>(v_); }
  const TimeValue& as_time() const { return std::get<8>(v_); }
  const LocalTimeValue& as_local_time() const { return std::get<9>(v_); }
  const DateTimeValue& as_datetime() const { return std::get<10>(v_); }
  const LocalDateTimeValue& as_local_datetime() const { return std::get<11>(v_); }
  const DurationValue& as_duration() const { return std::get<12>(v_); }
  const ExtendedDateForm& as_extended_date() const { return std::get<13>(v_); }
  const ExtendedLocalDateTimeForm& as_extended_local_datetime() const { return std::get<14>(v_); }

 private:
  // Lists and maps are owned through unique heap nodes (kept small inline);
  // copying duplicates them.
  using Payload = std::variant<std::monostate, bool, int64_t, double, SharedText,
                               std::shared_ptr<PropertyList>, std::shared_ptr<PropertyMap>,
                               DateValue, TimeValue, LocalTimeValue, DateTimeValue,
                               LocalDateTimeValue, DurationValue, ExtendedDateForm,
                               ExtendedLocalDateTimeForm>;
  explicit PropertyValue(Payload p) : v_(std::move(p)) {}
  void deepen() {
    if (v_.index() == 5) {
      auto& p = std::get<5>(v_);
      p = std::make_shared<PropertyList>(*p);
    } else if (v_.index() == 6) {
      auto& p = std::get<6>(v_);
      p = std::make_shared<PropertyMap>(*p);
    }
  }

  Payload v_;
};

// Reads a stored property into the query engine. Never fails.
Value property_value_to_value(const PropertyValue& p);
Value property_value_to_value(PropertyValue&& p);
// Turns a computed value into a storable one (graph values flatten to maps,
// extended-range temporals to their display text). Never fails.
PropertyValue value_to_property_value(Value v);

}  // namespace kyv

/*
 * Builds, shares and frees the reference-counted heap boxes behind stored values, and converts
 * between stored values and the query engine's runtime values. A factory or constructor pairs a
 * kind with its box type, and delete_box reads that kind again to free the right type. The batch
 * functions move sixteen-byte values as raw bytes and settle the counts separately, so their steps
 * must stay in order. Both conversions walk lists and maps recursively, moving contents out where
 * the source may be consumed. Nodes, relationships and paths become plain maps on the way in and
 * come back as maps.
 */
#include "kyv/value/property_value.h"

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace kyv {

// ---- the boxes

PropertyValue PropertyValue::string(std::string s) {
  // The two string factories hand over to each other on the same bound, so exactly one of them
  // builds the value: 14 bytes stay in place, 15 go to a box.
  if (s.size() <= kShortTextMax) return string(std::string_view(s));
  PropertyValue v(Kind::String);
  // This mark is what makes boxed() true for a string; without it the pointer would be read as
  // text and the box never released.
  v.text_size_ = kBoxedText;
  v.u_.box = new Box<std::string>(std::move(s));
  return v;
}

PropertyValue PropertyValue::string(std::string_view s) {
  // The short text is written and read as one run of bytes from offset 2: 6 in head_ and 8 in the
  // payload, 14 in all. Padding or a reordered member would break that run, so the layout is
  // checked at compile time.
  static_assert(sizeof(PropertyValue) == 16 && offsetof(PropertyValue, head_) == kShortTextOffset &&
                    offsetof(PropertyValue, u_) == kShortTextOffset + sizeof head_,
                "a short text runs from head_ into the payload");
  if (s.size() > kShortTextMax) return string(std::string(s));
  PropertyValue v(Kind::String);
  v.text_size_ = static_cast<uint8_t>(s.size());
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (!s.empty()) std::memcpy(reinterpret_cast<char*>(&v) + kShortTextOffset, s.data(), s.size());
  return v;
}

PropertyValue PropertyValue::list(PropertyList l) {
  PropertyValue v(Kind::List);
  v.u_.box = new Box<PropertyList>(std::move(l));
  return v;
}

PropertyValue PropertyValue::map(PropertyMap m) {
  PropertyValue v(Kind::Map);
  v.u_.box = new Box<PropertyMap>(std::move(m));
  return v;
}

// The kind set here must match the T of the Box, because the accessors and delete_box cast the
// untyped box pointer by kind alone. The same holds for the constructors below.
PropertyValue::PropertyValue(TimeValue v) : kind_(Kind::Time) { u_.box = new Box<TimeValue>(v); }
PropertyValue::PropertyValue(DateTimeValue v) : kind_(Kind::DateTime) {
  u_.box = new Box<DateTimeValue>(std::move(v));
}
PropertyValue::PropertyValue(LocalDateTimeValue v) : kind_(Kind::LocalDateTime) {
  u_.box = new Box<LocalDateTimeValue>(v);
}
PropertyValue::PropertyValue(DurationValue v) : kind_(Kind::Duration) { u_.box = new Box<DurationValue>(v); }
PropertyValue::PropertyValue(ExtendedDateForm v) : kind_(Kind::ExtendedDate) {
  u_.box = new Box<ExtendedDateForm>(v);
}
PropertyValue::PropertyValue(ExtendedLocalDateTimeForm v) : kind_(Kind::ExtendedLocalDateTime) {
  u_.box = new Box<ExtendedLocalDateTimeForm>(v);
}

const PropertyMap& PropertyValue::as_map() const { return boxed_as<PropertyMap>(); }
// When the box is shared this switches to a fresh copy, so a reference taken earlier from as_map
// still names the old map and does not see later changes.
PropertyMap& PropertyValue::map_mut() { return own_box<PropertyMap>(); }

// BoxHead has no virtual destructor, so each box must be deleted as its exact type. kBoxedKinds
// lists the unboxed kinds and inverts them, so a newly added kind counts as boxed by default and
// needs a case here, or its box leaks.
void PropertyValue::delete_box() noexcept {
  switch (kind_) {
    case Kind::String: delete static_cast<Box<std::string>*>(u_.box); break;
    case Kind::List: delete static_cast<Box<PropertyList>*>(u_.box); break;
    case Kind::Map: delete static_cast<Box<PropertyMap>*>(u_.box); break;
    case Kind::Time: delete static_cast<Box<TimeValue>*>(u_.box); break;
    case Kind::DateTime: delete static_cast<Box<DateTimeValue>*>(u_.box); break;
    case Kind::LocalDateTime: delete static_cast<Box<LocalDateTimeValue>*>(u_.box); break;
    case Kind::Duration: delete static_cast<Box<DurationValue>*>(u_.box); break;
    case Kind::ExtendedDate: delete static_cast<Box<ExtendedDateForm>*>(u_.box); break;
    case Kind::ExtendedLocalDateTime: delete static_cast<Box<ExtendedLocalDateTimeForm>*>(u_.box); break;
    default: break;
  }
}

std::string PropertyValue::take_string() {
  // A count of 1 means this value is the sole owner, so the text can be moved out. The value stays
  // a string and keeps its box, whose text is then unspecified. Short or shared text is copied
  // instead.
  if (text_size_ == kBoxedText && u_.box->refs.load(std::memory_order_acquire) == 1)
    return std::move(static_cast<Box<std::string>*>(u_.box)->value);
  return std::string(as_string());
}

void PropertyValue::exchange_fill(PropertyValue* at, size_t n, const PropertyValue& value,
                                  PropertyValue* out) noexcept {
  if (n == 0) return;
  // One atomic addition covers all copies: with a count of 1 and n = 3 it becomes 4, for `value`
  // itself and three slots. Relaxed order is enough because `value` holds a reference throughout.
  if (value.boxed()) value.u_.box->refs.fetch_add(static_cast<uint32_t>(n), std::memory_order_relaxed);
  for (size_t i = 0; i < n; ++i) {
    out[i].copy_bytes(at[i]);  // out[i] held a null: nothing to let go of
    at[i].copy_bytes(value);   // counted above
  }
}

// Boxes only change hands here, so no count is touched.
void PropertyValue::exchange_move(PropertyValue* at, size_t n, PropertyValue* from, PropertyValue* out) noexcept {
  for (size_t i = 0; i < n; ++i) {
    out[i].copy_bytes(at[i]);  // out[i] held a null: nothing to let go of
    at[i].copy_bytes(from[i]);
    // Setting the kind is enough, since boxed() decides by it and the destructor then ignores the
    // stale pointer.
    from[i].kind_ = Kind::Null;  // forgotten: at[i] owns what it held
  }
}

// Works run by run: i stands at the first value of a run and j just past its last neighbour with
// the same box. Values sharing a box but lying apart form separate runs, each subtracting its own
// part.
void PropertyValue::clear_n(PropertyValue* at, size_t n) noexcept {
  for (size_t i = 0; i < n;) {
    if (!at[i].boxed()) {  // holds nothing to let go of
      ++i;
      continue;
    }
    BoxHead* box = at[i].u_.box;
    size_t j = i + 1;
    while (j < n && at[j].boxed() && at[j].u_.box == box) ++j;
    const auto sharing = static_cast<uint32_t>(j - i);
    // fetch_sub returns the count before the subtraction. For a run of 3, an old count of 3 means
    // nobody else holds the box and it is deleted; an old count of 4 leaves it to one outside
    // owner. This must precede the loop below, as delete_box picks the type from at[i].kind_.
    if (box->refs.fetch_sub(sharing, std::memory_order_acq_rel) == sharing) at[i].delete_box();
    for (; i < j; ++i) at[i].kind_ = Kind::Null;
  }
}

namespace {

// ---- stored -> runtime ----

Value extended_date_to_value(const ExtendedDateForm& f) {
  // An ordinary form comes back as a plain date, so the runtime value does not show that it was
  // stored in the extended kind.
  if (f.is_ordinary()) return Value(DateValue{f.ordinary()});
  return Value(f.extended());
}

Value extended_local_datetime_to_value(const ExtendedLocalDateTimeForm& f) {
  if (f.is_ordinary()) return Value(LocalDateTimeValue{f.ordinary()});
  const ExtendedDateTimeParts& p = f.extended();
  ExtendedLocalDateTimeValue v;
  v.date = p.date;
  // Splits seconds since midnight: 45296 gives hour 12, minute 754 % 60 = 34 and second 56.
  v.hour = static_cast<uint8_t>(p.time.secs / 3600);
  v.minute = static_cast<uint8_t>(p.time.secs / 60 % 60);
  v.second = static_cast<uint8_t>(p.time.secs % 60);
  v.nanosecond = p.time.nanos;
  return Value(v);
}

// Scalars and temporal records: the same for borrowed and owned input.
Value scalar_to_value(const PropertyValue& p) {
  // Lists and maps are handled by the callers before they get here; the default serves the null
  // kind. The string case copies the text, so the consuming overload takes strings itself first.
  switch (p.kind()) {
    case PropertyValue::Kind::Bool: return Value::boolean(p.as_bool());
    case PropertyValue::Kind::Integer: return Value::integer(p.as_int());
    case PropertyValue::Kind::Float: return Value::floating(p.as_float());
    case PropertyValue::Kind::String: return Value::string(std::string(p.as_string()));
    case PropertyValue::Kind::Date: return Value(p.as_date());
    case PropertyValue::Kind::Time: return Value(p.as_time());
    case PropertyValue::Kind::LocalTime: return Value(p.as_local_time());
    case PropertyValue::Kind::DateTime: return Value(p.as_datetime());
    case PropertyValue::Kind::LocalDateTime: return Value(p.as_local_datetime());
    case PropertyValue::Kind::Duration: return Value(p.as_duration());
    case PropertyValue::Kind::ExtendedDate: return extended_date_to_value(p.as_extended_date());
    case PropertyValue::Kind::ExtendedLocalDateTime:
      return extended_local_datetime_to_value(p.as_extended_local_datetime());
    default: return Value::null();
  }
}

// ---- runtime -> stored ----

PropertyValue extended_date_to_property(const ExtendedDateValue& d) {
  // The range test comes before the cast, so the year is known to lie within the ordinary bounds
  // when it is narrowed to 32 bits.
  if (d.year >= kOrdinaryMinYear && d.year <= kOrdinaryMaxYear) {
    return PropertyValue(ExtendedDateForm{CivilDate{static_cast<int32_t>(d.year), d.month, d.day}});
  }
  return PropertyValue(ExtendedDateForm{d});
}

PropertyValue extended_local_datetime_to_property(const ExtendedLocalDateTimeValue& e) {
  // The inverse of the split on reading: 12:34:56 becomes 43200 + 2040 + 56 = 45296 seconds.
  TimeOfDay time{static_cast<uint32_t>(e.hour) * 3600u + static_cast<uint32_t>(e.minute) * 60u +
                     static_cast<uint32_t>(e.second),
                 e.nanosecond};
  if (e.date.year >= kOrdinaryMinYear && e.date.year <= kOrdinaryMaxYear) {
    CivilDate date{static_cast<int32_t>(e.date.year), e.date.month, e.date.day};
    return PropertyValue(ExtendedLocalDateTimeForm{CivilDateTime{date, time}});
  }
  return PropertyValue(ExtendedLocalDateTimeForm{ExtendedDateTimeParts{e.date, time}});
}

bool is_key(std::string_view key, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys)
    if (key == k) return true;
  return false;
}

// Appends the node's or relationship's own properties after its identity entries;
// a property named like an identity entry is dropped, so the identity stays true.
void append_properties(PropertyMap& out, ValueMap& props,
                       std::initializer_list<std::string_view> identity_keys) {
  for (auto& [k, v] : props) {
    if (is_key(k, identity_keys)) continue;
    // push_back_unique does not look for the name, so skipping the identity names above also keeps
    // the map free of duplicates. The names within `props` must already be distinct.
    out.push_back_unique(k, value_to_property_value(std::move(v)));
  }
}

// Consumes the node: label texts and property values are moved out of it.
PropertyValue flatten_node(NodeValue& n) {
  PropertyMap m;
  m.reserve(2 + n.properties.size());
  m.push_back_unique("_id", PropertyValue::integer(static_cast<int64_t>(n.id)));
  PropertyList labels;
  labels.reserve(n.labels.size());
  for (std::string& l : n.labels) labels.push_back(PropertyValue::string(std::move(l)));
  m.push_back_unique("_labels", PropertyValue::list(std::move(labels)));
  // This list must name every entry pushed above; an identity entry missing from it could end up
  // in the map twice.
  append_properties(m, n.properties, {"_id", "_labels"});
  return PropertyValue::map(std::move(m));
}

PropertyValue flatten_relationship(RelationshipValue& r) {
  PropertyMap m;
  m.reserve(4 + r.properties.size());
  m.push_back_unique("_id", PropertyValue::integer(static_cast<int64_t>(r.id)));
  m.push_back_unique("_type", PropertyValue::string(std::move(r.rel_type)));
  m.push_back_unique("_start", PropertyValue::integer(static_cast<int64_t>(r.start_node_id)));
  m.push_back_unique("_end", PropertyValue::integer(static_cast<int64_t>(r.end_node_id)));
  append_properties(m, r.properties, {"_id", "_type", "_start", "_end"});
  return PropertyValue::map(std::move(m));
}

// Consumes the path, keeping nodes and relationships in two separate lists, each in path order.
PropertyValue flatten_path(PathValue& p) {
  PropertyList nodes;
  nodes.reserve(p.nodes.size());
  for (NodeValue& n : p.nodes) nodes.push_back(flatten_node(n));
  PropertyList rels;
  rels.reserve(p.relationships.size());
  for (RelationshipValue& r : p.relationships) rels.push_back(flatten_relationship(r));
  PropertyMap m;
  m.push_back_unique("_nodes", PropertyValue::list(std::move(nodes)));
  m.push_back_unique("_relationships", PropertyValue::list(std::move(rels)));
  return PropertyValue::map(std::move(m));
}

}  // namespace

Value property_value_to_value(const PropertyValue& p) {
  switch (p.kind()) {
    case PropertyValue::Kind::List: {
      ValueList out;
      out.reserve(p.as_list().size());
      for (const PropertyValue& e : p.as_list()) out.push_back(property_value_to_value(e));
      return Value::list(std::move(out));
    }
    case PropertyValue::Kind::Map: {
      ValueMap out;
      out.reserve(p.as_map().size());
      // Names in a property map are distinct, so appending without a lookup is sound and keeps the
      // order.
      for (const auto& [k, v] : p.as_map()) out.push_back_unique(k, property_value_to_value(v));
      return Value::map(std::move(out));
    }
    default: return scalar_to_value(p);
  }
}

Value property_value_to_value(PropertyValue&& p) {
  // A box another value shares is read, not taken apart.
  if (p.shares_box()) return property_value_to_value(static_cast<const PropertyValue&>(p));
  // From here the box, if there is one, belongs to this value alone, so list_mut and map_mut copy
  // nothing. Each element goes through the same sharing test in its own call, so a shared child
  // inside an unshared list is still only read.
  switch (p.kind()) {
    case PropertyValue::Kind::List: {
      PropertyList& in = p.list_mut();
      ValueList out;
      out.reserve(in.size());
      for (PropertyValue& e : in) out.push_back(property_value_to_value(std::move(e)));
      return Value::list(std::move(out));
    }
    case PropertyValue::Kind::Map: {
      PropertyMap& in = p.map_mut();
      ValueMap out;
      out.reserve(in.size());
      for (size_t i = 0; i < in.size(); ++i) out.push_back_unique(in.name_at(i), property_value_to_value(std::move(in.value_at(i))));
      return Value::map(std::move(out));
    }
    case PropertyValue::Kind::String: return Value::string(p.take_string());
    default: return scalar_to_value(p);
  }
}

// Containers are taken through the mutable accessors: when this value holds the
// only reference the payload is moved from, otherwise it is copied once (shallowly).
PropertyValue value_to_property_value(Value v) {
  // There is no default case, so a compiler that checks enum switches can report a kind added
  // without a conversion.
  switch (v.kind()) {
    case Value::Kind::Null: return PropertyValue::null();
    case Value::Kind::Boolean: return PropertyValue::boolean(v.as_bool());
    case Value::Kind::Integer: return PropertyValue::integer(v.as_int());
    case Value::Kind::Float: return PropertyValue::floating(v.as_float());
    case Value::Kind::String: return PropertyValue::string(*v.shared_string());
    case Value::Kind::List: {
      ValueList& in = v.list_mut();
      PropertyList out;
      out.reserve(in.size());
      for (Value& e : in) out.push_back(value_to_property_value(std::move(e)));
      return PropertyValue::list(std::move(out));
    }
    case Value::Kind::Map: {
      ValueMap& in = v.map_mut();
      PropertyMap out;
      out.reserve(in.size());
      for (auto& [k, e] : in) out.push_back_unique(k, value_to_property_value(std::move(e)));
      return PropertyValue::map(std::move(out));
    }
    case Value::Kind::Node: return flatten_node(v.node_mut());
    case Value::Kind::Relationship: return flatten_relationship(v.relationship_mut());
    case Value::Kind::Path: return flatten_path(v.path_mut());
    case Value::Kind::Date: return PropertyValue(v.as_date());
    case Value::Kind::Time: return PropertyValue(v.as_time());
    case Value::Kind::LocalTime: return PropertyValue(v.as_local_time());
    case Value::Kind::DateTime: return PropertyValue(v.as_datetime());
    case Value::Kind::LocalDateTime: return PropertyValue(v.as_local_datetime());
    case Value::Kind::Duration: return PropertyValue(v.as_duration());
    case Value::Kind::ExtendedDate: return extended_date_to_property(v.as_extended_date());
    case Value::Kind::ExtendedLocalDateTime:
      return extended_local_datetime_to_property(v.as_extended_local_datetime());
  }
  return PropertyValue::null();
}

}  // namespace kyv

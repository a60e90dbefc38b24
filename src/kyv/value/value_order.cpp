/*
 * Relates pairs of values in three ways: a total order, a comparison that may have no answer, and
 * structural equality. The total order compares the rank of the two kinds first and looks at
 * contents only on a tie, recursing through lists and maps. Dates, times and date-times are
 * reduced to a fixed array of integers, which both orders compare field by field. Mixed numbers
 * are treated differently: the total order compares an integer with a float exactly, while the
 * other two relations round the integer to a double first.
 */
#include "kyv/value/value_order.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "kyv/value/value.h"

namespace kyv {
namespace {

using Kind = Value::Kind;

// Needs only operator<, so it also serves __int128 and, field by field, the temporal key arrays. A
// pair where neither side is less gives Equal, which includes a NaN against anything; callers that
// need another answer for NaN must sort it out first.
template <typename T>
Ordering cmp(const T& a, const T& b) {
  if (a < b) return Ordering::Less;
  if (b < a) return Ordering::Greater;
  return Ordering::Equal;
}

Ordering cmp_text(std::string_view a, std::string_view b) {
  int c = a.compare(b);  // byte-wise (unsigned) with the shorter prefix first
  return c < 0 ? Ordering::Less : c > 0 ? Ordering::Greater : Ordering::Equal;
}

Ordering flip(Ordering o) { return static_cast<Ordering>(-static_cast<int>(o)); }

// Rank of compare_values: the order of the groups of kinds.
int rank(const Value& v) {
  switch (v.kind()) {
    case Kind::Map: return 0;
    case Kind::Node: return 1;
    case Kind::Relationship: return 2;
    case Kind::List: return 3;
    case Kind::Path: return 4;
    case Kind::String: return 5;
    case Kind::Boolean: return 6;
    case Kind::Integer: return 7;
    // NaN gets a rank of its own after the other numbers. That also keeps it away from
    // compare_integer_float, which must not receive one.
    case Kind::Float: return std::isnan(v.as_float()) ? 8 : 7;
    case Kind::Date:
    case Kind::ExtendedDate: return 9;
    case Kind::Time:
    case Kind::LocalTime: return 10;
    case Kind::DateTime:
    case Kind::LocalDateTime:
    case Kind::ExtendedLocalDateTime: return 11;
    case Kind::Duration: return 12;
    case Kind::Null: return 13;
  }
  return 13;
}

// Fields by which dates, times and date-times are ordered, most significant first.
// Kinds that share a rank share a key layout, so mixed pairs compare by fields.
using TemporalKey = std::array<int64_t, 5>;

TemporalKey date_key(int64_t year, unsigned month, unsigned day) {
  return {year, month, day, 0, 0};
}

TemporalKey datetime_key(int64_t year, unsigned month, unsigned day, const TimeOfDay& t) {
  return {year, month, day, t.secs, t.nanos};
}

// Only called for the temporal kinds other than Duration.
TemporalKey temporal_key(const Value& v) {
  switch (v.kind()) {
    case Kind::Date: {
      const CivilDate& d = v.as_date().date;
      return date_key(d.year, d.month, d.day);
    }
    case Kind::ExtendedDate: {
      const ExtendedDateValue& d = v.as_extended_date();
      return date_key(d.year, d.month, d.day);
    }
    case Kind::Time: {
      // The time of day in UTC, without wrapping at midnight.
      const TimeValue& t = v.as_time();
      // 01:00 at an offset of 7200 gives 3600 - 7200 = -3600 and so sorts before 00:00 at offset
      // 0. The cast to int64_t lets the difference go below zero.
      return {static_cast<int64_t>(t.time.secs) - t.offset, t.time.nanos, 0, 0, 0};
    }
    case Kind::LocalTime: {
      const TimeOfDay& t = v.as_local_time().time;
      // There is no offset to subtract, so next to a Time it ranks as if it were UTC.
      return {t.secs, t.nanos, 0, 0, 0};
    }
    case Kind::DateTime: {
      const CivilDateTime& u = v.as_datetime().utc;
      return datetime_key(u.date.year, u.date.month, u.date.day, u.time);
    }
    case Kind::LocalDateTime: {
      const CivilDateTime& l = v.as_local_datetime().datetime;
      return datetime_key(l.date.year, l.date.month, l.date.day, l.time);
    }
    case Kind::ExtendedLocalDateTime: {
      const ExtendedLocalDateTimeValue& e = v.as_extended_local_datetime();
      TimeOfDay t{static_cast<uint32_t>(e.hour) * 3600u + static_cast<uint32_t>(e.minute) * 60u +
                      static_cast<uint32_t>(e.second),
                  e.nanosecond};
      return datetime_key(e.date.year, e.date.month, e.date.day, t);
    }
    default: return {};
  }
}

bool is_temporal_point(Kind k) {
  switch (k) {
    case Kind::Date:
    case Kind::Time:
    case Kind::LocalTime:
    case Kind::DateTime:
    case Kind::LocalDateTime:
    case Kind::ExtendedDate:
    case Kind::ExtendedLocalDateTime: return true;
    default: return false;
  }
}

Ordering cmp_maps(const ValueMap& a, const ValueMap& b) {
  using Entry = ValueMap::Entry;
  // Sorts pointers, not entries, so no entry is copied and the result does not depend on the order
  // of entries in the map. The pointers hold only while both maps stay unchanged.
  auto sorted = [](const ValueMap& m) {
    std::vector<const Entry*> v;
    v.reserve(m.size());
    for (const Entry& e : m) v.push_back(&e);
    std::sort(v.begin(), v.end(), [](const Entry* x, const Entry* y) { return x->first < y->first; });
    return v;
  };
  std::vector<const Entry*> ka = sorted(a), kb = sorted(b);
  size_t n = std::min(ka.size(), kb.size());
  for (size_t i = 0; i < n; ++i) {
    // The key decides before the value: {a: 1, b: 2} against {a: 1, c: 0} ties on a, then b < c
    // gives Less and the values 2 and 0 are not compared.
    Ordering o = cmp_text(ka[i]->first, kb[i]->first);
    if (o != Ordering::Equal) return o;
    o = compare_values(ka[i]->second, kb[i]->second);
    if (o != Ordering::Equal) return o;
  }
  return cmp(ka.size(), kb.size());
}

Ordering cmp_paths(const PathValue& a, const PathValue& b) {
  // Fewer nodes come first whatever their ids; ids are compared only between paths of equal
  // length. Relationships take no part, so two paths over the same nodes tie here.
  if (a.nodes.size() != b.nodes.size()) return cmp(a.nodes.size(), b.nodes.size());
  for (size_t i = 0; i < a.nodes.size(); ++i) {
    if (a.nodes[i].id != b.nodes[i].id) return cmp(a.nodes[i].id, b.nodes[i].id);
  }
  return Ordering::Equal;
}

// Same rank, compared by contents.
Ordering cmp_same_rank(const Value& a, const Value& b) {
  // Equal rank means b has a's kind, except for integer with float and for the temporal pairs, so
  // the other cases may call b's accessor for that kind unchecked.
  switch (a.kind()) {
    case Kind::Null: return Ordering::Equal;
    case Kind::Boolean: return cmp(a.as_bool(), b.as_bool());
    case Kind::Integer:
      if (b.is(Kind::Integer)) return cmp(a.as_int(), b.as_int());
      return compare_integer_float(a.as_int(), b.as_float());
    case Kind::Float:
      // compare_integer_float takes the integer first, so the operands are swapped and the result
      // flipped: 2.5 against 2 asks for 2 against 2.5, gets Less and returns Greater.
      if (b.is(Kind::Integer)) return flip(compare_integer_float(b.as_int(), a.as_float()));
      return cmp(a.as_float(), b.as_float());  // two NaNs fall through to Equal
    case Kind::String: return cmp_text(a.as_string(), b.as_string());
    case Kind::List: {
      const ValueList& x = a.as_list();
      const ValueList& y = b.as_list();
      size_t n = std::min(x.size(), y.size());
      for (size_t i = 0; i < n; ++i) {
        Ordering o = compare_values(x[i], y[i]);
        if (o != Ordering::Equal) return o;
      }
      return cmp(x.size(), y.size());
    }
    case Kind::Map: return cmp_maps(a.as_map(), b.as_map());
    case Kind::Node: return cmp(a.node_id(), b.node_id());
    case Kind::Relationship: return cmp(a.relationship_id(), b.relationship_id());
    case Kind::Path: return cmp_paths(a.as_path(), b.as_path());
    case Kind::Duration: return compare_durations(a.as_duration(), b.as_duration());
    default: {
      // Dates, times and date-times: by their fields, and between different kinds
      // with equal fields by kind, which keeps the order total and transitive.
      Ordering o = cmp(temporal_key(a), temporal_key(b));
      if (o != Ordering::Equal) return o;
      // For two values of one kind this gives Equal, so DateTimes with the same utc and different
      // zone names tie here although values_equal tells them apart.
      return cmp(static_cast<int>(a.kind()), static_cast<int>(b.kind()));
    }
  }
}

std::optional<Ordering> partial_compare_lists(const ValueList& x, const ValueList& y) {
  size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    std::optional<Ordering> o = partial_compare_values(x[i], y[i]);
    // An incomparable pair matters only when every earlier pair was equal: [1, null] against [2,
    // 5] is Less, but [1, null] against [1, 5] has no answer.
    if (!o) return std::nullopt;
    if (*o != Ordering::Equal) return o;
  }
  return cmp(x.size(), y.size());
}

bool maps_equal(const ValueMap& a, const ValueMap& b) {
  // With equal sizes and distinct keys, finding each key of a in b is enough; no lookup the other
  // way is needed.
  if (a.size() != b.size()) return false;
  for (const auto& [k, v] : a) {
    const Value* w = b.find(k);
    if (!w || !values_equal(v, *w)) return false;
  }
  return true;
}

bool same_zone(const DateTimeValue& a, const DateTimeValue& b) {
  if (!a.timezone_name || !b.timezone_name) return !a.timezone_name && !b.timezone_name;
  return *a.timezone_name == *b.timezone_name;
}

}  // namespace

Ordering compare_durations(const DurationValue& a, const DurationValue& b) {
  if (a.months != b.months) return cmp(a.months, b.months);
  if (a.days != b.days) return cmp(a.days, b.days);
  // 128 bits, because a large int64 count of seconds times the nanoseconds per second would
  // overflow 64 bits.
  __int128 x = static_cast<__int128>(a.seconds) * kNanosPerSecond + a.nanos;
  __int128 y = static_cast<__int128>(b.seconds) * kNanosPerSecond + b.nanos;
  return cmp(x, y);
}

Ordering compare_integer_float(int64_t i, double f) {
  // The two range checks settle the infinities too and keep the cast below defined, since
  // converting an out-of-range double to int64_t is undefined. -2^63 itself passes, as int64_t can
  // hold it.
  if (f >= 9223372036854775808.0) return Ordering::Less;    // f >= 2^63
  if (f < -9223372036854775808.0) return Ordering::Greater;  // f < -2^63
  double t = std::trunc(f);
  int64_t ti = static_cast<int64_t>(t);  // -2^63 <= t < 2^63
  // Compares integers, so nothing is rounded: 9007199254740993 against 9007199254740992.0 gives
  // Greater, where a conversion to double would make them equal.
  if (i != ti) return cmp(i, ti);
  // The whole parts are equal, so the sign of the dropped fraction decides: for -2 against -2.5, t
  // is -2 and f - t is -0.5, which gives Greater.
  return cmp(0.0, f - t);
}

Ordering compare_values(const Value& a, const Value& b) {
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return cmp(ra, rb);
  return cmp_same_rank(a, b);
}

std::optional<Ordering> partial_compare_values(const Value& a, const Value& b) {
  if (a.is_null()) return b.is_null() ? std::optional<Ordering>(Ordering::Equal) : std::nullopt;
  if (b.is_null()) return std::nullopt;
  if (a.is_number() && b.is_number()) {
    if (a.is(Kind::Integer) && b.is(Kind::Integer)) return cmp(a.as_int(), b.as_int());
    // Mixed pairs are compared as doubles, which may round the integer: 9007199254740993 against
    // 9007199254740992.0 is Equal here, in line with values_equal but not with compare_values.
    double x = a.is(Kind::Integer) ? static_cast<double>(a.as_int()) : a.as_float();
    double y = b.is(Kind::Integer) ? static_cast<double>(b.as_int()) : b.as_float();
    // cmp would report NaN as Equal, so it has to be caught before.
    if (std::isnan(x) || std::isnan(y)) return std::nullopt;
    return cmp(x, y);
  }
  if (a.kind() != b.kind()) return std::nullopt;
  switch (a.kind()) {
    case Kind::Boolean: return cmp(a.as_bool(), b.as_bool());
    case Kind::String: return cmp_text(a.as_string(), b.as_string());
    case Kind::List: return partial_compare_lists(a.as_list(), b.as_list());
    case Kind::Duration: return compare_durations(a.as_duration(), b.as_duration());
    default:
      if (is_temporal_point(a.kind())) return cmp(temporal_key(a), temporal_key(b));
      return std::nullopt;
  }
}

bool values_equal(const Value& a, const Value& b) {
  switch (a.kind()) {
    case Kind::Null: return b.is_null();
    case Kind::Boolean: return b.is(Kind::Boolean) && a.as_bool() == b.as_bool();
    case Kind::Integer:
      if (b.is(Kind::Integer)) return a.as_int() == b.as_int();
      return b.is(Kind::Float) && static_cast<double>(a.as_int()) == b.as_float();
    case Kind::Float:
      // IEEE comparison: 0.0 equals -0.0 and NaN is unequal even to itself, so a list holding NaN
      // is not equal to itself either.
      if (b.is(Kind::Float)) return a.as_float() == b.as_float();
      return b.is(Kind::Integer) && a.as_float() == static_cast<double>(b.as_int());
    case Kind::String: return b.is(Kind::String) && a.as_string() == b.as_string();
    case Kind::List: {
      if (!b.is(Kind::List)) return false;
      const ValueList& x = a.as_list();
      const ValueList& y = b.as_list();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i)
        if (!values_equal(x[i], y[i])) return false;
      return true;
    }
    case Kind::Map: return b.is(Kind::Map) && maps_equal(a.as_map(), b.as_map());
    case Kind::Node: return b.is(Kind::Node) && a.node_id() == b.node_id();
    case Kind::Relationship:
      return b.is(Kind::Relationship) && a.relationship_id() == b.relationship_id();
    case Kind::Path: {
      if (!b.is(Kind::Path)) return false;
      const PathValue& x = a.as_path();
      const PathValue& y = b.as_path();
      if (x.nodes.size() != y.nodes.size() || x.relationships.size() != y.relationships.size())
        return false;
      for (size_t i = 0; i < x.nodes.size(); ++i)
        if (x.nodes[i].id != y.nodes[i].id) return false;
      for (size_t i = 0; i < x.relationships.size(); ++i)
        if (x.relationships[i].id != y.relationships[i].id) return false;
      return true;
    }
    case Kind::Date: return b.is(Kind::Date) && a.as_date().date == b.as_date().date;
    case Kind::Time:
      // The offset must match as well: 12:00 at offset 0 and 13:00 at offset 3600 tie in
      // compare_values (both 43200 seconds) but are not equal.
      return b.is(Kind::Time) && a.as_time().time == b.as_time().time &&
             a.as_time().offset == b.as_time().offset;
    case Kind::LocalTime: return b.is(Kind::LocalTime) && a.as_local_time().time == b.as_local_time().time;
    case Kind::DateTime:
      return b.is(Kind::DateTime) && a.as_datetime().utc == b.as_datetime().utc &&
             same_zone(a.as_datetime(), b.as_datetime());
    case Kind::LocalDateTime:
      return b.is(Kind::LocalDateTime) &&
             a.as_local_datetime().datetime == b.as_local_datetime().datetime;
    case Kind::Duration: {
      if (!b.is(Kind::Duration)) return false;
      const DurationValue& x = a.as_duration();
      const DurationValue& y = b.as_duration();
      return x.months == y.months && x.days == y.days && x.seconds == y.seconds && x.nanos == y.nanos;
    }
    case Kind::ExtendedDate:
      return b.is(Kind::ExtendedDate) && a.as_extended_date() == b.as_extended_date();
    case Kind::ExtendedLocalDateTime: {
      if (!b.is(Kind::ExtendedLocalDateTime)) return false;
      const ExtendedLocalDateTimeValue& x = a.as_extended_local_datetime();
      const ExtendedLocalDateTimeValue& y = b.as_extended_local_datetime();
      return x.date == y.date && x.hour == y.hour && x.minute == y.minute && x.second == y.second &&
             x.nanosecond == y.nanosecond;
    }
  }
  return false;
}

}  // namespace kyv

/*
 * Checks the ways of comparing runtime values, which disagree with each other on purpose.
 * compare_values, with ValueLess on top of it for sorting, gives an answer for any pair in the
 * tables, ties included. partial_compare_values may answer that two values cannot be compared, and
 * values_equal has its own idea of equality, stricter in some kinds and looser in others.
 * compare_durations is checked directly at the limits of its fields. Small builder functions keep
 * the tables short, and most tests go through a table row by row, with one sorting a mixed set and
 * checking the order's laws on it.
 */
#include "kyv/value/value_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "kyv/value/value.h"
#include "kyv/value/value_debug.h"

namespace kyv {
namespace {

constexpr Ordering L = Ordering::Less;
constexpr Ordering E = Ordering::Equal;
constexpr Ordering G = Ordering::Greater;
// Used with both signs in the tables; negating a NaN gives another NaN, and the total order must
// treat the two as equal.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Turns an optional result into a word, so a failed partial comparison reads "incomparable" or
// "Less" instead of an unprintable optional. The empty case has to be tested before the value is
// read.
const char* name(std::optional<Ordering> o) {
  if (!o) return "incomparable";
  return *o == L ? "Less" : *o == E ? "Equal" : "Greater";
}

// The result expected when the two operands trade places. Equal maps to itself, which lets the
// tables state one direction and test both.
Ordering flip(Ordering o) { return o == L ? G : o == G ? L : E; }

// Entries go in as listed, so a row can build two maps with the same content in different orders.
ValueMap ordered_vmap(std::initializer_list<std::pair<const char*, Value>> entries) {
  ValueMap m;
  for (const auto& [k, v] : entries) m.insert(k, v);
  return m;
}

Value i(int64_t v) { return Value::integer(v); }
Value f(double v) { return Value::floating(v); }
Value s(const char* v) { return Value::string(v); }
Value list(std::initializer_list<Value> l) { return Value::list(ValueList(l)); }
Value map(std::initializer_list<std::pair<const char*, Value>> e) { return Value::map(ordered_vmap(e)); }
// No labels or properties, since the tables compare nodes by id alone.
Value node(uint64_t id) { return Value::node(NodeValue{id, {}, {}}); }
// The type and end nodes are fixed, so two relationships built here differ in their id at most.
Value rel(uint64_t id) { return Value::relationship(RelationshipValue{id, "T", 1, 2, {}}); }
// The relationships do not link the nodes listed: their ends are both 0. That is enough here,
// because the rows vary only the ids.
Value path(std::initializer_list<uint64_t> node_ids, std::initializer_list<uint64_t> rel_ids = {}) {
  PathValue p;
  for (uint64_t n : node_ids) p.nodes.push_back(NodeValue{n, {}, {}});
  for (uint64_t r : rel_ids) p.relationships.push_back(RelationshipValue{r, "T", 0, 0, {}});
  return Value::path(std::move(p));
}
Value date(int32_t y, uint8_t m, uint8_t d) { return Value(DateValue{{y, m, d}}); }
Value xdate(int64_t y, uint8_t m, uint8_t d) { return Value(ExtendedDateValue{y, m, d}); }
// The seconds are local time and the offset is subtracted to reach UTC, so time(12 * 3600, 3600)
// stands for 11:00 UTC. Nanoseconds come last so that most rows can leave them out.
Value time(uint32_t secs, int32_t offset, uint32_t nanos = 0) { return Value(TimeValue{{secs, nanos}, offset}); }
Value ltime(uint32_t secs, uint32_t nanos = 0) { return Value(LocalTimeValue{{secs, nanos}}); }
// Unlike time(), this takes its seconds in UTC already. Changing the offset alone therefore keeps
// the instant.
Value dt(int32_t y, uint8_t m, uint8_t d, uint32_t utc_secs, int32_t offset, const char* zone = nullptr) {
  DateTimeValue v;
  v.utc = {{y, m, d}, {utc_secs, 0}};
  v.offset = offset;
  if (zone) v.timezone_name = DateTimeValue::zone(zone);
  return Value(std::move(v));
}
Value ldt(int32_t y, uint8_t m, uint8_t d, uint32_t secs, uint32_t nanos = 0) {
  return Value(LocalDateTimeValue{{{y, m, d}, {secs, nanos}}});
}
// Takes hour, minute and second apart, whereas ldt() takes seconds of the day; ldt with 3600 and
// xldt with hour 1 mean the same time.
Value xldt(int64_t y, uint8_t m, uint8_t d, uint8_t h, uint8_t mi = 0, uint8_t sec = 0, uint32_t ns = 0) {
  return Value(ExtendedLocalDateTimeValue{{y, m, d}, h, mi, sec, ns});
}
Value dur(int64_t months, int64_t days, int64_t secs, int32_t nanos = 0) {
  return Value(DurationValue{months, days, secs, nanos});
}

TEST(ValueOrderTest, KindsSortInRankOrder) {
  // One value for each group, in ascending order, with null last. The NaN after 1 is no group of
  // its own but shows that NaN sorts above the other numbers and still before dates.
  std::vector<Value> expected = {
      map({{"a", i(1)}}), node(1), rel(1), list({i(1)}), path({1}), s("x"), Value::boolean(true), i(1),
      f(kNaN), date(2024, 1, 1), ltime(0), ldt(2024, 1, 1, 0), dur(0, 0, 1), Value::null()};
  std::vector<Value> values = expected;
  // The fixed seed makes the generator produce the same sequence on each run, so a failure can be
  // repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(values.begin(), values.end(), rng);
    std::sort(values.begin(), values.end(), ValueLess());
    // Compared by debug text, which is different for each entry. A check with the order itself
    // could not tell apart two values that it wrongly ties.
    for (size_t k = 0; k < values.size(); ++k)
      ASSERT_EQ(format_value_debug(values[k]), format_value_debug(expected[k]));
  }
}

TEST(ValueOrderTest, CompareValuesCases) {
  struct Case {
    Value a, b;
    Ordering want;
  };
  // 2^53 is the point beyond which a double can no longer hold each integer. 2^53 + 1 would round
  // down to 9007199254740992.0 and look equal, so these rows fail if the integer is simply
  // converted.
  const int64_t two53 = int64_t{1} << 53;
  // Time rows use UTC without wrapping: 01:00 at +02:00 is -3600 seconds and sorts before 82800,
  // though both are 23:00 on the clock. When the fields tie, the kinds decide: Date before
  // ExtendedDate, Time before LocalTime, DateTime before LocalDateTime before the extended one.
  // Against a LocalDateTime a DateTime counts by UTC: with 3600 UTC at +01:00, its local 7200
  // would sort after 3600, yet Less is expected. Lists and strings put a prefix first.
  const Case cases[] = {
      {Value::null(), Value::null(), E},
      {Value::boolean(false), Value::boolean(true), L},
      {i(-2), i(1), L},
      // Integers against floats compare exactly.
      {i(1), f(1.0), E},
      {i(1), f(1.5), L},
      {i(-1), f(-1.5), G},
      {i(two53 + 1), f(9007199254740992.0), G},
      {i(two53 - 1), f(9007199254740992.0), L},
      {i(std::numeric_limits<int64_t>::max()), f(9223372036854775808.0), L},
      {i(std::numeric_limits<int64_t>::min()), f(-9223372036854775808.0), E},
      {i(std::numeric_limits<int64_t>::min()), f(-kInf), G},
      {i(std::numeric_limits<int64_t>::max()), f(kInf), L},
      {i(0), f(-0.0), E},
      {f(0.0), f(-0.0), E},
      {f(kNaN), f(-kNaN), E},
      {f(kNaN), f(kInf), G},
      {f(kNaN), i(1), G},
      {f(kNaN), date(1, 1, 1), L},
      {s("a"), s("b"), L},
      {s("a"), s("ab"), L},
      {s("\xc3\xa9"), s("z"), G},  // byte-wise: é after z
      {s(""), s(""), E},
      {list({i(1), i(2)}), list({i(1), i(3)}), L},
      {list({i(1)}), list({i(1), i(0)}), L},
      {list({Value::null()}), list({i(5)}), G},
      {list({i(1)}), list({f(1.0)}), E},
      {map({{"a", i(1)}, {"b", i(2)}}), map({{"b", i(2)}, {"a", i(1)}}), E},
      {map({{"a", i(1)}}), map({{"a", i(1)}, {"b", i(0)}}), L},
      {map({{"b", i(0)}}), map({{"a", i(5)}}), G},
      {map({{"a", i(1)}}), map({{"a", i(2)}}), L},
      {map({}), map({{"a", i(1)}}), L},
      {node(2), node(1), G},
      {node(uint64_t{1} << 63), node(1), G},
      {rel(3), rel(3), E},
      {path({1, 2}), path({1}), G},
      {path({1, 3}), path({2, 1}), L},
      {path({1, 2}, {5}), path({1, 2}, {6}), E},  // relationships are not looked at
      {date(2024, 1, 2), date(2024, 1, 10), L},
      {date(-1, 12, 31), date(0, 1, 1), L},
      {xdate(-1000000, 1, 1), xdate(1000000, 1, 1), L},
      {xdate(5, 2, 1), xdate(5, 1, 31), G},
      // A Date and an ExtendedDate compare by their fields.
      {date(2024, 1, 2), xdate(2024, 1, 1), G},
      {date(2024, 1, 2), xdate(1000000, 1, 1), L},
      {date(-262143, 1, 1), xdate(-1000000, 1, 1), G},
      {date(2024, 1, 1), xdate(2024, 1, 1), L},
      // Time by its UTC time of day, without wrapping.
      {time(12 * 3600, 3600), time(11 * 3600, 0), E},
      {time(3600, 7200), time(82800, 0), L},
      {time(3600, 0, 1), time(3600, 0, 2), L},
      {ltime(10), ltime(9, 999999999), G},
      {time(3600, 0), ltime(3600), L},
      {time(3600, 3600), ltime(1), L},
      {time(7200, 3600), ltime(1), G},
      // DateTime by its UTC instant; offset and zone are not looked at.
      {dt(2024, 1, 1, 0, 3600), dt(2024, 1, 1, 0, -3600, "X"), E},
      {dt(2024, 1, 1, 1, 0), dt(2024, 1, 1, 0, 7200), G},
      {ldt(2024, 1, 1, 10), ldt(2024, 1, 1, 10, 1), L},
      {xldt(300000, 1, 1, 1, 2, 3, 4), xldt(300000, 1, 1, 1, 2, 3, 5), L},
      {xldt(300000, 1, 1, 2), xldt(300000, 1, 1, 1, 59, 59, 999999999), G},
      // Mixed date-time kinds by their fields.
      {ldt(2024, 1, 1, 3600), xldt(2024, 1, 1, 0, 59), G},
      {ldt(2024, 1, 1, 3600), xldt(300000, 1, 1, 0), L},
      {ldt(2024, 1, 1, 3600), xldt(2024, 1, 1, 1), L},
      {dt(2024, 1, 1, 3600, 3600), ldt(2024, 1, 1, 3599), G},
      {dt(2024, 1, 1, 3600, 3600), ldt(2024, 1, 1, 3600), L},
      {dur(1, 0, 0), dur(0, 400, 0), G},
      {dur(0, 0, 1), dur(0, 0, 0, 999999999), G},
      {dur(0, 0, -1, 500000000), dur(0, 0, 0), L},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_values(c.a, c.b), c.want)
        << format_value_debug(c.a) << " vs " << format_value_debug(c.b);
    // The swapped call catches a comparison that handles a pair of kinds in one order only.
    EXPECT_EQ(compare_values(c.b, c.a), flip(c.want))
        << format_value_debug(c.b) << " vs " << format_value_debug(c.a);
  }
}

// A table mixing every kind, with ties across kinds; sorting must work and the
// relation must be a strict weak order (antisymmetric and transitive, equivalence
// transitive).
TEST(ValueOrderTest, TotalOrderIsConsistentOnMixedValues) {
  const int64_t two53 = int64_t{1} << 53;
  // Includes repeated values, equal numbers of different types and equal fields in different
  // temporal kinds, since ties are where such an order most easily contradicts itself.
  std::vector<Value> values = {
      Value::null(), Value::null(), Value::boolean(false), Value::boolean(true),
      i(0), f(0.0), f(-0.0), i(1), f(1.0), f(0.5), i(two53), i(two53 + 1), f(9007199254740992.0),
      f(9007199254740994.0), i(std::numeric_limits<int64_t>::max()), f(9223372036854775808.0),
      i(std::numeric_limits<int64_t>::min()), f(-kInf), f(kInf), f(kNaN), f(-kNaN),
      s(""), s("a"), s("ab"), s("b"),
      list({}), list({i(1)}), list({f(1.0)}), list({i(1), Value::null()}), list({f(kNaN)}),
      map({}), map({{"a", i(1)}}), map({{"a", f(1.0)}}), map({{"b", i(0)}}), map({{"a", i(1)}, {"b", i(2)}}),
      node(1), node(2), rel(1), path({1}), path({1, 2}, {9}),
      date(2024, 1, 1), date(2024, 1, 2), xdate(2024, 1, 1), xdate(2024, 1, 2), xdate(1000000, 1, 1),
      xdate(-1000000, 1, 1), date(-262143, 1, 1),
      time(3600, 0), time(7200, 3600), time(0, 0), ltime(3600), ltime(0), ltime(3599, 999999999),
      dt(2024, 1, 1, 3600, 0), dt(2024, 1, 1, 3600, 7200, "Z"), ldt(2024, 1, 1, 3600), ldt(2024, 1, 1, 0),
      xldt(2024, 1, 1, 1), xldt(2024, 1, 1, 0, 59, 59), xldt(300000, 1, 1, 0), xldt(-300000, 1, 1, 0),
      dur(0, 0, 0), dur(0, 1, 0), dur(1, 0, 0), dur(0, 0, 86400), dur(0, 0, -1, 999999999),
  };
  std::mt19937 rng(11);
  std::shuffle(values.begin(), values.end(), rng);
  // std::sort needs a strict weak order to be well defined. The sorted positions are also what the
  // a < b check below relies on, so the sort has to come first.
  std::sort(values.begin(), values.end(), ValueLess());
  const size_t n = values.size();
  for (size_t a = 0; a < n; ++a) {
    for (size_t b = 0; b < n; ++b) {
      Ordering ab = compare_values(values[a], values[b]);
      // With a equal to b this demands that the result be its own flip, which only Equal is, so it
      // also proves that a value ties with itself.
      ASSERT_EQ(compare_values(values[b], values[a]), flip(ab));
      if (a < b) {
        // An earlier position may tie with a later one but never rank above it. All pairs are
        // tested, not just neighbours, so a cycle cannot hide.
        ASSERT_NE(ab, G) << format_value_debug(values[a]) << " sorted before " << format_value_debug(values[b]);
      }
    }
  }
  for (size_t a = 0; a < n; ++a) {
    for (size_t b = 0; b < n; ++b) {
      Ordering ab = compare_values(values[a], values[b]);
      // Greater pairs are skipped because the loops also visit them the other way round, as Less.
      if (ab == G) continue;
      for (size_t c = 0; c < n; ++c) {
        Ordering bc = compare_values(values[b], values[c]);
        if (bc == G) continue;
        Ordering ac = compare_values(values[a], values[c]);
        // With a <= b <= c known, a ties with c only if both steps were ties; a single Less makes
        // the whole chain Less. This covers transitivity of the order and of its ties together.
        Ordering want = (ab == E && bc == E) ? E : L;
        ASSERT_EQ(ac, want) << format_value_debug(values[a]) << " / " << format_value_debug(values[b])
                            << " / " << format_value_debug(values[c]);
      }
    }
  }
}

TEST(ValueOrderTest, PartialCompareCases) {
  struct Case {
    Value a, b;
    std::optional<Ordering> want;
  };
  // A default-made optional is empty and stands for "cannot be compared".
  const std::optional<Ordering> none;
  // Null compares only with null. A list is settled by its first unequal pair, so [2, null]
  // against [1, 2] is Greater before the null is reached, while [1, null] against [1, 2] has no
  // answer. Maps, nodes, relationships and paths have none even against themselves, and neither do
  // different temporal kinds. As 2^53 + 1 rounds to 2^53 here, that row is Equal although
  // compare_values calls it Greater.
  const Case cases[] = {
      {Value::null(), Value::null(), E},
      {Value::null(), i(1), none},
      {i(1), Value::null(), none},
      {i(1), f(1.0), E},
      {i(2), i(3), L},
      // Mixed numbers go through the nearest double here.
      {i((int64_t{1} << 53) + 1), f(9007199254740992.0), E},
      {f(kNaN), i(1), none},
      {f(kNaN), f(kNaN), none},
      {Value::boolean(true), Value::boolean(false), G},
      {s("a"), s("ab"), L},
      {s("a"), i(1), none},
      {list({i(1)}), list({i(1), i(2)}), L},
      {list({i(1), Value::null()}), list({i(1), i(2)}), none},
      {list({i(2), Value::null()}), list({i(1), i(2)}), G},
      {list({i(1)}), list({s("a")}), none},
      {map({{"a", i(1)}}), map({{"a", i(1)}}), none},
      {node(1), node(1), none},
      {rel(1), rel(2), none},
      {path({1}), path({1}), none},
      {date(2024, 1, 1), date(2024, 1, 2), L},
      {date(2024, 1, 1), xdate(2024, 1, 1), none},
      {xdate(1000000, 1, 1), xdate(-1000000, 1, 1), G},
      {time(12 * 3600, 3600), time(11 * 3600, 0), E},
      {time(3600, 0), ltime(3600), none},
      {ltime(1), ltime(2), L},
      {dt(2024, 1, 1, 0, 3600), dt(2024, 1, 1, 0, 0, "X"), E},
      {ldt(2024, 1, 1, 0), xldt(2024, 1, 1, 0), none},
      {dt(2024, 1, 1, 0, 0), ldt(2024, 1, 1, 0), none},
      {xldt(300000, 1, 1, 1), xldt(300000, 1, 1, 0, 59), G},
      {dur(1, 0, 0), dur(0, 400, 0), G},
      {dur(1, 0, 0), i(1), none},
  };
  for (const Case& c : cases) {
    // Comparing the words makes the empty result and the three orderings print clearly when a row
    // fails.
    EXPECT_STREQ(name(partial_compare_values(c.a, c.b)), name(c.want))
        << format_value_debug(c.a) << " vs " << format_value_debug(c.b);
  }
}

TEST(ValueOrderTest, EqualityCases) {
  struct Case {
    Value a, b;
    bool want;
  };
  NodeValue n1{1, {"A"}, ordered_vmap({{"x", i(1)}})};
  // Same id as n1 but another label and no properties. The row using both expects true, so a
  // node's identity is its id.
  NodeValue n1_changed{1, {"B"}, {}};
  // Where this differs from the total order: NaN is unequal to itself, even inside a list; paths
  // also compare their relationships; and a Date never equals an ExtendedDate. Times must match in
  // offset too, so 12:00+01:00 is not 11:00+00:00, while a DateTime compares its instant and zone
  // name and ignores the offset. Map order does not matter. Durations compare field by field, so 1
  // second is not 1000000000 nanoseconds.
  const Case cases[] = {
      {Value::null(), Value::null(), true},
      {Value::null(), i(0), false},
      {Value::boolean(true), Value::boolean(true), true},
      {Value::boolean(true), i(1), false},
      {i(1), f(1.0), true},
      {f(1.0), i(1), true},
      {i((int64_t{1} << 53) + 1), f(9007199254740992.0), true},
      {f(kNaN), f(kNaN), false},
      {f(0.0), f(-0.0), true},
      {s("a"), s("a"), true},
      {s("a"), s("A"), false},
      {list({i(1), s("x")}), list({f(1.0), s("x")}), true},
      {list({i(1)}), list({i(1), i(1)}), false},
      {list({f(kNaN)}), list({f(kNaN)}), false},
      {map({{"a", i(1)}, {"b", i(2)}}), map({{"b", i(2)}, {"a", f(1.0)}}), true},
      {map({{"a", i(1)}}), map({{"a", i(1)}, {"b", i(2)}}), false},
      {map({{"a", i(1)}}), map({{"b", i(1)}}), false},
      {Value::node(n1), Value::node(n1_changed), true},
      {node(1), node(2), false},
      {node(1), rel(1), false},
      {rel(4), rel(4), true},
      {path({1, 2}, {7}), path({1, 2}, {7}), true},
      {path({1, 2}, {7}), path({1, 2}, {8}), false},
      {path({1, 2}, {7}), path({1, 3}, {7}), false},
      {date(2024, 1, 1), date(2024, 1, 1), true},
      {date(2024, 1, 1), xdate(2024, 1, 1), false},
      {xdate(2024, 1, 1), date(2024, 1, 1), false},
      {xdate(1000000, 1, 1), xdate(1000000, 1, 1), true},
      {time(12 * 3600, 3600), time(11 * 3600, 0), false},
      {time(3600, 3600), time(3600, 3600), true},
      {ltime(3600, 5), ltime(3600, 5), true},
      {ltime(3600, 5), time(3600, 0, 5), false},
      {dt(2024, 1, 1, 0, 3600), dt(2024, 1, 1, 0, 7200), true},
      {dt(2024, 1, 1, 0, 3600), dt(2024, 1, 1, 0, 3600, "Europe/Paris"), false},
      {dt(2024, 1, 1, 0, 3600, "Europe/Paris"), dt(2024, 1, 1, 0, 0, "Europe/Paris"), true},
      {dt(2024, 1, 1, 0, 0, "Europe/Paris"), dt(2024, 1, 1, 0, 0, "Europe/Berlin"), false},
      {ldt(2024, 1, 1, 1, 1), ldt(2024, 1, 1, 1, 1), true},
      {ldt(2024, 1, 1, 3600), xldt(2024, 1, 1, 1), false},
      {dur(1, 0, 0), dur(0, 30, 0), false},
      {dur(0, 0, 1, 0), dur(0, 0, 0, 1000000000), false},
      {dur(1, 2, 3, 4), dur(1, 2, 3, 4), true},
      {xldt(300000, 1, 1, 1, 2, 3, 4), xldt(300000, 1, 1, 1, 2, 3, 4), true},
      {xldt(300000, 1, 1, 1, 2, 3, 4), xldt(300000, 1, 1, 1, 2, 4, 4), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(values_equal(c.a, c.b), c.want) << format_value_debug(c.a) << " = " << format_value_debug(c.b);
  }
}

TEST(ValueOrderTest, DurationOrderCases) {
  struct Case {
    DurationValue a, b;
    Ordering want;
  };
  // The extreme values make any step that scales or subtracts seconds in 64 bits overflow, so such
  // a shortcut would show up as a wrong order.
  const int64_t max = std::numeric_limits<int64_t>::max();
  const int64_t min = std::numeric_limits<int64_t>::min();
  // Months decide first, then days, then seconds with nanoseconds as one amount. One day beats
  // 86400 seconds because days are not converted, and -1 month loses whatever the other fields
  // hold. Within the last step 1 second and -1000000000 nanoseconds cancel to zero and tie with an
  // empty duration, although the fields differ.
  const Case cases[] = {
      {{1, 0, 0, 0}, {0, 400, 0, 0}, G},
      {{0, 1, 0, 0}, {0, 0, 86400, 0}, G},
      {{0, 0, 1, 0}, {0, 0, 0, 999999999}, G},
      {{0, 0, -1, 500000000}, {0, 0, 0, 0}, L},
      {{0, 0, 1, -1000000000}, {0, 0, 0, 0}, E},
      {{0, 0, max, 999999999}, {0, 0, min, -999999999}, G},  // no overflow
      {{-1, max, max, 0}, {0, min, min, 0}, L},
      {{2, 3, 4, 5}, {2, 3, 4, 5}, E},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_durations(c.a, c.b), c.want);
    // Both directions are needed here as well, since the extreme rows could overflow in only one
    // of them.
    EXPECT_EQ(compare_durations(c.b, c.a), flip(c.want));
  }
}

}  // namespace
}  // namespace kyv

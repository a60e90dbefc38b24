/*
 * Checks the conversions between runtime Value and stored PropertyValue in both directions, and
 * how stored values share and release their boxes. The conversion tests run tables of inputs and
 * compare text: show() for the stored side, format_value_debug for the runtime side. Stored text
 * tells an ordinary form from an extended one, which reading back hides, so the two directions
 * need different printers. The later tests follow one box through copying, changing, bulk filling
 * and bulk clearing, where the order of the steps matters because each check counts on how many
 * holders are left.
 */
#include "kyv/value/property_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kyv/value/value_debug.h"

namespace kyv {
namespace {

// Entries go in one at a time in the order given. The expected texts list them in that same order,
// so swapping two arguments here changes the result of a test.
ValueMap vmap(std::initializer_list<std::pair<const char*, Value>> entries) {
  ValueMap m;
  for (const auto& [k, v] : entries) m.insert(k, v);
  return m;
}

// Stored counterpart of vmap, with the same rule that the argument order is the entry order.
PropertyMap pmap(std::initializer_list<std::pair<const char*, PropertyValue>> entries) {
  PropertyMap m;
  for (const auto& [k, v] : entries) m.insert(k, v);
  return m;
}

// Numbers are written without padding, so year -5, month 3, day 4 gives "-5-3-4". That keeps this
// text visibly different from the padded dates of the debug format.
std::string civil(int64_t y, unsigned m, unsigned d) {
  return std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
}

// A compact text of a stored value, so tables can state expected results.
std::string show(const PropertyValue& p) {
  using K = PropertyValue::Kind;
  // Lists and maps recurse through show(), so a nested value is printed by the same rules as a
  // top-level one. The extended kinds are printed from their stored form directly, because
  // converting them first would turn an ordinary one into a plain Date or LocalDateTime and hide
  // the kind under test.
  switch (p.kind()) {
    case K::Null: return "Null";
    case K::Bool: return p.as_bool() ? "Bool(true)" : "Bool(false)";
    case K::Integer: return "Integer(" + std::to_string(p.as_int()) + ")";
    case K::Float: return "Float(" + format_float_debug(p.as_float()) + ")";
    case K::String: {
      std::string s = "String(";
      append_quoted(s, p.as_string());
      return s + ")";
    }
    case K::List: {
      std::string s = "List([";
      // The separator goes before each element but the first, so an empty list gives "List([])".
      for (size_t i = 0; i < p.as_list().size(); ++i) s += (i ? ", " : "") + show(p.as_list()[i]);
      return s + "])";
    }
    case K::Map: {
      std::string s = "Map({";
      bool first = true;
      for (const auto& [k, v] : p.as_map()) {
        // Keys are written bare here, while string values are quoted. The runtime debug text
        // quotes its keys, so the same map reads {a: ...} in one and {"a": ...} in the other.
        s += (first ? "" : ", ") + k + ": " + show(v);
        first = false;
      }
      return s + "})";
    }
    case K::ExtendedDate: {
      const ExtendedDateForm& f = p.as_extended_date();
      // The word Ordinary or Extended records which alternative is held. The two accessors belong
      // to different alternatives, so is_ordinary() has to be asked before either is used.
      if (f.is_ordinary()) return "ExtendedDate(Ordinary " + civil(f.ordinary().year, f.ordinary().month, f.ordinary().day) + ")";
      return "ExtendedDate(Extended " + civil(f.extended().year, f.extended().month, f.extended().day) + ")";
    }
    case K::ExtendedLocalDateTime: {
      const ExtendedLocalDateTimeForm& f = p.as_extended_local_datetime();
      if (f.is_ordinary()) {
        const CivilDateTime& o = f.ordinary();
        // The time is shown as raw seconds of the day plus nanoseconds, so 01:02:03 appears as
        // 3723s, from 3600 + 120 + 3.
        return "ExtendedLocalDateTime(Ordinary " + civil(o.date.year, o.date.month, o.date.day) + " " +
               std::to_string(o.time.secs) + "s " + std::to_string(o.time.nanos) + "ns)";
      }
      const ExtendedDateTimeParts& e = f.extended();
      return "ExtendedLocalDateTime(Extended " + civil(e.date.year, e.date.month, e.date.day) + " " +
             std::to_string(e.time.secs) + "s " + std::to_string(e.time.nanos) + "ns)";
    }
    // Kinds that land here are printed through property_value_to_value, so their expected texts
    // also depend on that conversion. The prefix gives "StoredDate(DateValue { ... })", which
    // cannot be mistaken for the text of a runtime value.
    default:
      // The ordinary temporal records carry over unchanged; show them as values.
      return "Stored" + format_value_debug(property_value_to_value(p));
  }
}

TEST(PropertyValueTest, StoredToRuntime) {
  struct Case {
    PropertyValue stored;
    const char* debug;
  };
  // An extended kind that holds an ordinary date reads back as the plain runtime kind:
  // ExtendedDate with 2024-01-02 becomes Date, and only year 1000000 stays ExtendedDate. In the
  // date-time rows 3725 seconds split into 1 hour, 2 minutes and 5 seconds.
  const Case cases[] = {
      {PropertyValue::null(), "Null"},
      {PropertyValue::boolean(false), "Boolean(false)"},
      {PropertyValue::integer(-3), "Integer(-3)"},
      {PropertyValue::floating(2.5), "Float(2.5)"},
      {PropertyValue::string("x"), "String(\"x\")"},
      {PropertyValue::list({PropertyValue::integer(1), PropertyValue::list({PropertyValue::null()})}),
       "List([Integer(1), List([Null])])"},
      {PropertyValue::map(pmap({{"z", PropertyValue::integer(1)}, {"a", PropertyValue::boolean(true)}})),
       "Map({\"z\": Integer(1), \"a\": Boolean(true)})"},
      {PropertyValue(DateValue{{2024, 2, 29}}), "Date(DateValue { date: 2024-02-29 })"},
      {PropertyValue(TimeValue{{3600, 0}, -3600}), "Time(TimeValue { time: 01:00:00, offset: -01:00 })"},
      {PropertyValue(LocalTimeValue{{1, 5}}), "LocalTime(LocalTimeValue { time: 00:00:01.000000005 })"},
      {PropertyValue(LocalDateTimeValue{{{1999, 12, 31}, {0, 0}}}),
       "LocalDateTime(LocalDateTimeValue { datetime: 1999-12-31T00:00:00 })"},
      {PropertyValue(DurationValue{1, 2, 3, 4}),
       "Duration(DurationValue { months: 1, days: 2, seconds: 3, nanos: 4 })"},
      {PropertyValue(ExtendedDateForm{CivilDate{2024, 1, 2}}), "Date(DateValue { date: 2024-01-02 })"},
      {PropertyValue(ExtendedDateForm{ExtendedDateValue{1000000, 1, 2}}),
       "ExtendedDate(ExtendedDateValue { year: 1000000, month: 1, day: 2 })"},
      {PropertyValue(ExtendedLocalDateTimeForm{CivilDateTime{{2024, 1, 2}, {3725, 7}}}),
       "LocalDateTime(LocalDateTimeValue { datetime: 2024-01-02T01:02:05.000000007 })"},
      {PropertyValue(ExtendedLocalDateTimeForm{ExtendedDateTimeParts{{-1000000, 3, 4}, {3725, 7}}}),
       "ExtendedLocalDateTime(ExtendedLocalDateTimeValue { date: ExtendedDateValue { year: -1000000, "
       "month: 3, day: 4 }, hour: 1, minute: 2, second: 5, nanosecond: 7 })"},
  };
  for (const Case& c : cases) {
    // The table entry is const, so this reading has to leave it usable for the copy made next.
    EXPECT_EQ(format_value_debug(property_value_to_value(c.stored)), c.debug);
    // For a boxed kind this copy still shares its box with the table entry, so the moving
    // conversion below meets a payload that someone else holds and must give the same text as the
    // borrowed one.
    PropertyValue owned = c.stored;
    EXPECT_EQ(format_value_debug(property_value_to_value(std::move(owned))), c.debug);
  }
}

TEST(PropertyValueTest, DateTimeKeepsOffsetAndZone) {
  DateTimeValue dt;
  // The field holds UTC. Midnight with an offset of 3600 seconds is therefore expected to print as
  // 01:00:00+01:00.
  dt.utc = {{2024, 1, 1}, {0, 0}};
  dt.offset = 3600;
  dt.timezone_name = DateTimeValue::zone("Europe/Paris");
  const char* debug =
      "DateTime(DateTimeValue { datetime: 2024-01-01T01:00:00+01:00, timezone_name: Some(\"Europe/Paris\") })";
  PropertyValue stored = value_to_property_value(Value(dt));
  // The kind is checked separately because the debug text below is that of the runtime value and
  // does not show how it was stored.
  ASSERT_TRUE(stored.is(PropertyValue::Kind::DateTime));
  EXPECT_EQ(format_value_debug(property_value_to_value(stored)), debug);
}

NodeValue node4() {
  // Two labels and one property are the least that show label order and the place of properties
  // after the identity entries. Two tests spell out the flattened text of this node, so a change
  // here must be made in both.
  return NodeValue{4, {"A", "B"}, vmap({{"x", Value::integer(1)}})};
}

TEST(PropertyValueTest, RuntimeToStored) {
  struct Case {
    Value value;
    const char* stored;
  };
  // Properties that clash with the identity keys: the node's own id 4 and its labels win over _id
  // 9 and _labels 0, which are dropped. _type stays, because flattening a node writes no entry of
  // that name.
  NodeValue own_id = node4();
  own_id.properties = vmap({{"_id", Value::integer(9)}, {"y", Value::null()}, {"_labels", Value::integer(0)},
                            {"_type", Value::string("t")}});
  // The same clash for a relationship, which writes _id, _type, _start and _end itself. Those four
  // properties are dropped, even the null one, while _labels is kept as an ordinary property along
  // with w.
  RelationshipValue rel{7, "KNOWS", 1, 2,
                        vmap({{"_start", Value::integer(99)}, {"w", Value::floating(0.5)}, {"_end", Value::null()},
                              {"_type", Value::string("X")}, {"_id", Value::integer(0)}, {"_labels", Value::null()}})};
  // Rows on both sides of the limits pin the ordinary years to -262143 through 262142; one year
  // further either way is stored as Extended. Node ids are unsigned but stored as signed integers,
  // so 18446744073709551615, which is 2^64 - 1, becomes -1. Flattening also reaches nodes inside
  // lists, paths and the properties of other nodes.
  const Case cases[] = {
      {Value::null(), "Null"},
      {Value::boolean(true), "Bool(true)"},
      {Value::integer(5), "Integer(5)"},
      {Value::floating(-0.0), "Float(-0.0)"},
      {Value::string("s"), "String(\"s\")"},
      {Value::list({Value::integer(1), Value::list({})}), "List([Integer(1), List([])])"},
      {Value::map(vmap({{"b", Value::integer(1)}, {"a", Value::integer(2)}})), "Map({b: Integer(1), a: Integer(2)})"},
      {Value(DateValue{{2024, 1, 2}}), "StoredDate(DateValue { date: 2024-01-02 })"},
      {Value(DurationValue{0, 0, 90, 0}),
       "StoredDuration(DurationValue { months: 0, days: 0, seconds: 90, nanos: 0 })"},
      // Extended dates keep their kind; an ordinary year is stored in the ordinary form.
      {Value(ExtendedDateValue{20000, 1, 2}), "ExtendedDate(Ordinary 20000-1-2)"},
      {Value(ExtendedDateValue{-5, 3, 4}), "ExtendedDate(Ordinary -5-3-4)"},
      {Value(ExtendedDateValue{262142, 12, 31}), "ExtendedDate(Ordinary 262142-12-31)"},
      {Value(ExtendedDateValue{262143, 1, 1}), "ExtendedDate(Extended 262143-1-1)"},
      {Value(ExtendedDateValue{-262143, 1, 1}), "ExtendedDate(Ordinary -262143-1-1)"},
      {Value(ExtendedDateValue{-262144, 12, 31}), "ExtendedDate(Extended -262144-12-31)"},
      {Value(ExtendedDateValue{-999999999, 1, 1}), "ExtendedDate(Extended -999999999-1-1)"},
      {Value(ExtendedLocalDateTimeValue{{300000, 1, 1}, 1, 2, 3, 5000000}),
       "ExtendedLocalDateTime(Extended 300000-1-1 3723s 5000000ns)"},
      {Value(ExtendedLocalDateTimeValue{{2024, 6, 30}, 23, 59, 59, 1}),
       "ExtendedLocalDateTime(Ordinary 2024-6-30 86399s 1ns)"},
      // Graph values flatten into maps, identity entries first.
      {Value::node(node4()), "Map({_id: Integer(4), _labels: List([String(\"A\"), String(\"B\")]), x: Integer(1)})"},
      {Value::node(own_id),
       "Map({_id: Integer(4), _labels: List([String(\"A\"), String(\"B\")]), y: Null, _type: String(\"t\")})"},
      {Value::relationship(rel),
       "Map({_id: Integer(7), _type: String(\"KNOWS\"), _start: Integer(1), _end: Integer(2), w: Float(0.5), "
       "_labels: Null})"},
      {Value::node(NodeValue{18446744073709551615ULL, {}, {}}), "Map({_id: Integer(-1), _labels: List([])})"},
      {Value::path(PathValue{{NodeValue{1, {}, {}}, NodeValue{2, {"L"}, {}}}, {RelationshipValue{3, "R", 1, 2, {}}}}),
       "Map({_nodes: List([Map({_id: Integer(1), _labels: List([])}), Map({_id: Integer(2), _labels: "
       "List([String(\"L\")])})]), _relationships: List([Map({_id: Integer(3), _type: String(\"R\"), _start: "
       "Integer(1), _end: Integer(2)})])})"},
      {Value::list({Value::node(NodeValue{1, {}, vmap({{"n", Value::node(NodeValue{2, {}, {}})}})})}),
       "List([Map({_id: Integer(1), _labels: List([]), n: Map({_id: Integer(2), _labels: List([])})})])"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(value_to_property_value(c.value)), c.stored);
}

TEST(PropertyValueTest, StoredExtendedValuesReadBackWithTheirKind) {
  struct Case {
    Value value;
    const char* read_back;
  };
  // The year decides the kind that comes back. An ExtendedDate of 1000000 survives the round trip,
  // while one of 2024 is stored in the ordinary form and returns as a Date, so the runtime kind is
  // not kept for ordinary years.
  const Case cases[] = {
      {Value(ExtendedDateValue{1000000, 1, 2}), "ExtendedDate(ExtendedDateValue { year: 1000000, month: 1, day: 2 })"},
      {Value(ExtendedDateValue{2024, 1, 2}), "Date(DateValue { date: 2024-01-02 })"},
      {Value(ExtendedLocalDateTimeValue{{-300000, 2, 3}, 4, 5, 6, 7}),
       "ExtendedLocalDateTime(ExtendedLocalDateTimeValue { date: ExtendedDateValue { year: -300000, month: 2, "
       "day: 3 }, hour: 4, minute: 5, second: 6, nanosecond: 7 })"},
      {Value(ExtendedLocalDateTimeValue{{1, 2, 3}, 4, 5, 6, 7}),
       "LocalDateTime(LocalDateTimeValue { datetime: 0001-02-03T04:05:06.000000007 })"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_value_debug(property_value_to_value(value_to_property_value(c.value))), c.read_back);
  }
}

// Converting a value moves from its payload only when nobody else holds it.
TEST(PropertyValueTest, ConversionLeavesSharedPayloadsIntact) {
  Value map = Value::map(vmap({{"k", Value::string("v")}, {"l", Value::list({Value::integer(1)})}}));
  Value node = Value::node(node4());
  // The texts are taken before any conversion, so the later comparisons would notice entries moved
  // out of the originals.
  const std::string map_text = format_value_debug(map);
  const std::string node_text = format_value_debug(node);
  // These copies hold the same payload as map and node. Moving from a copy must therefore not
  // empty what the originals still show.
  Value map_copy = map;
  Value node_copy = node;
  PropertyValue stored_map = value_to_property_value(std::move(map_copy));
  PropertyValue stored_node = value_to_property_value(std::move(node_copy));
  EXPECT_EQ(format_value_debug(map), map_text);
  EXPECT_EQ(format_value_debug(node), node_text);
  // Moving from a shared value must also give a complete result, not only spare the original.
  EXPECT_EQ(show(stored_map), "Map({k: String(\"v\"), l: List([Integer(1)])})");
  EXPECT_EQ(show(stored_node), "Map({_id: Integer(4), _labels: List([String(\"A\"), String(\"B\")]), x: Integer(1)})");
  // The sole owner is converted the same way.
  EXPECT_EQ(show(value_to_property_value(std::move(map))), show(stored_map));

  // Reading an owned stored map moves its entries; a borrowed one is left as it was.
  PropertyValue p = PropertyValue::map(pmap({{"a", PropertyValue::string("t")}}));
  // p is passed without std::move, so its string has to be copied or shared, not taken. The next
  // check would show an emptied entry.
  EXPECT_EQ(format_value_debug(property_value_to_value(p)), "Map({\"a\": String(\"t\")})");
  EXPECT_EQ(show(p), "Map({a: String(\"t\")})");
}

// Copies share a box; a change through list_mut or map_mut, or a conversion that
// takes a value apart, leaves every other copy as it was; the bulk fills count
// each copy (a miscount shows as a leak or a double free under the sanitizers).
TEST(PropertyValueTest, CopiesShareABoxThatNoChangeReaches) {
  // A zone name makes this the DateTime row whose payload holds more than plain numbers, so copies
  // have that to account for as well.
  DateTimeValue zoned;
  zoned.offset = 3600;
  zoned.timezone_name = DateTimeValue::zone("Europe/Paris");
  // Each entry must be of a kind that reports a shared box once copied, because the loop asserts
  // exactly that. The strings are long for this reason. A new entry of List or Map kind would also
  // have to fit the fixed texts expected in the branches below.
  const PropertyValue boxed[] = {
      PropertyValue::string("a text longer than fourteen bytes"),
      PropertyValue::list({PropertyValue::integer(1), PropertyValue::string("a text longer than fourteen bytes")}),
      PropertyValue::map(pmap({{"k", PropertyValue::list({PropertyValue::floating(0.5)})}})),
      PropertyValue(TimeValue{TimeOfDay{3600, 5}, -7200}),
      PropertyValue(zoned),
      PropertyValue(LocalDateTimeValue{CivilDateTime{CivilDate{2024, 2, 29}, TimeOfDay{1, 2}}}),
      PropertyValue(DurationValue{1, 2, 3, 4}),
      PropertyValue(ExtendedDateForm{CivilDate{2024, 1, 2}}),
  };
  for (const PropertyValue& original : boxed) {
    const std::string text = show(original);
    SCOPED_TRACE(text);
    // The loop starts with a single holder. If this failed, the later shares_box checks would say
    // nothing about the copies made here.
    EXPECT_FALSE(original.shares_box());
    {
      // The inner scope ends the life of the copies, so the count can be checked again after it.
      PropertyValue copy = original;
      EXPECT_TRUE(original.shares_box());
      EXPECT_TRUE(copy.shares_box());
      if (copy.is(PropertyValue::Kind::List)) {
        // The first list_mut gives the copy its own list and the second works on that same one.
        // [1, text] becomes [1, text, Null] and then [1, 9, Null], while the original must still
        // hold its text at index 1.
        copy.list_mut().push_back(PropertyValue::null());
        copy.list_mut()[1] = PropertyValue::integer(9);
        EXPECT_FALSE(copy.shares_box());
        EXPECT_EQ(show(copy), "List([Integer(1), Integer(9), Null])");
      } else if (copy.is(PropertyValue::Kind::Map)) {
        // The new key goes after the existing one, so k stays first in the expected text.
        copy.map_mut().insert("y", PropertyValue::integer(1));
        EXPECT_EQ(show(copy), "Map({k: List([Float(0.5)]), y: Integer(1)})");
      }
      EXPECT_EQ(show(original), text);
      // Read apart while shared: the original keeps its payload.
      PropertyValue second = original;
      (void)property_value_to_value(std::move(second));
      // The converted value itself was discarded; what counts is that taking the second copy apart
      // did not reach the original.
      EXPECT_EQ(show(original), text);
    }
    // Both copies went out of scope, so the original must be the only holder again before the bulk
    // steps begin.
    EXPECT_FALSE(original.shares_box());

    // n copies made at once over old values, which move out whole.
    std::vector<PropertyValue> at(5, PropertyValue::string("an old text longer than fourteen"));
    // An unboxed integer breaks up the run of old texts, so the fill has to handle mixed old
    // values: text, 3, text, text, text.
    at[1] = PropertyValue::integer(3);
    std::vector<PropertyValue> out(5);
    // Slot by slot, the old value goes to out and a copy of original takes its place in at. Both
    // arrays need room for at.size() values.
    PropertyValue::exchange_fill(at.data(), at.size(), original, out.data());
    for (const PropertyValue& v : at) EXPECT_EQ(show(v), text);
    EXPECT_EQ(show(out[0]), "String(\"an old text longer than fourteen\")");
    EXPECT_EQ(show(out[1]), "Integer(3)");
    EXPECT_TRUE(out[0].shares_box());  // with the other old texts, moved out beside it
    // Four of the five copies go here and the last one at clear(). The original must count as
    // shared after the first step and as sole holder after the second, which catches a fill that
    // counted too few or too many.
    at.resize(1);
    EXPECT_TRUE(original.shares_box());
    at.clear();
    EXPECT_FALSE(original.shares_box());
    // Copies let go of at once, runs of one box counted down together.
    std::vector<PropertyValue> copies(4, original);
    // The integer splits the four copies into two runs of two, so the clearing has to pick up the
    // same box again after the break.
    copies.insert(copies.begin() + 2, PropertyValue::integer(5));
    PropertyValue::clear_n(copies.data(), copies.size());
    EXPECT_FALSE(original.shares_box());
    // A cleared boxed slot reads as null, while the integer at index 2 keeps its value.
    EXPECT_TRUE(copies[0].is_null());
    EXPECT_EQ(show(copies[2]), "Integer(5)");
    PropertyValue::clear_n(out.data(), out.size());  // the old texts' box goes
  }
}

// A value moved into the value whose box holds it: taken before the box goes.
TEST(PropertyValueTest, MoveFromInsideItsOwnBox) {
  PropertyValue list =
      PropertyValue::list({PropertyValue::string("a text longer than fourteen bytes"), PropertyValue::integer(1)});
  // The source lives in the box that this assignment lets go of. If the old box were released
  // first, the string would be gone before it was read.
  list = std::move(list.list_mut()[0]);
  EXPECT_EQ(show(list), "String(\"a text longer than fourteen bytes\")");
  PropertyValue map = PropertyValue::map(pmap({{"k", PropertyValue::list({PropertyValue::integer(2)})}}));
  // The same situation through a map, and here the value moved out is itself a list, which must
  // outlive the map that held it.
  map = std::move(map.map_mut().value_at(0));
  EXPECT_EQ(show(map), "List([Integer(2)])");
  // Moving a value onto itself has to leave it whole; releasing the target first would lose the
  // list.
  map = std::move(map);
  EXPECT_EQ(show(map), "List([Integer(2)])");
}

}  // namespace
}  // namespace kyv

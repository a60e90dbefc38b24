// Rows, row keys and evaluation contexts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/record.h"
#include "kyv/value/value_debug.h"

namespace kyv {
namespace {

Record row(std::initializer_list<std::pair<const char*, Value>> entries) {
  Record r;
  for (const auto& [k, v] : entries) record_insert(r, std::string(k), v);
  return r;
}

TEST(Records, InsertKeepsColumnsAndValuesInStep) {
  Record r = row({{"a", Value::integer(1)}, {"b", Value::integer(2)}});
  record_insert(r, std::string("a"), Value::integer(3));
  EXPECT_EQ(r.columns(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(format_value_debug(*record_get(r, "a")), "Integer(3)");
  EXPECT_EQ(record_get(r, "c"), nullptr);

  record_extend(r, row({{"c", Value::integer(5)}, {"b", Value::null()}}));
  EXPECT_EQ(r.columns(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(format_record_debug(r), R"(Record { columns: ["a", "b", "c"], values: {"a": Integer(3), "b": Null, "c": Integer(5)} })");
}

// An empty row takes the other row's entries in their value order, whether or not
// the other row's columns list them the same way.
TEST(Records, ExtendingAnEmptyRowTakesTheValueOrder) {
  Record in_step = row({{"b", Value::integer(1)}, {"a", Value::integer(2)}});
  Record empty;
  record_extend(empty, in_step);
  EXPECT_EQ(format_record_debug(empty), format_record_debug(in_step));

  Record out_of_step = in_step;
  record_set_columns(out_of_step, {"a", "b", "gone"});
  Record target;
  record_extend(target, out_of_step);
  EXPECT_EQ(format_record_debug(target), R"(Record { columns: ["b", "a"], values: {"b": Integer(1), "a": Integer(2)} })");
}

TEST(Records, DistinctKeepsTheFirstOfEachKey) {
  const double nan = std::nan("");
  RecordSet rows{row({{"n", Value::integer(1)}}), row({{"n", Value::floating(1.0)}}), row({{"n", Value::integer(1)}}),
                 row({{"n", Value::floating(nan)}}), row({{"n", Value::floating(-nan)}}),
                 row({{"a", Value::integer(1)}, {"b", Value::integer(2)}}),
                 row({{"b", Value::integer(2)}, {"a", Value::integer(1)}})};
  RecordSet kept = distinct_records(rows);
  ASSERT_EQ(kept.size(), 5u);
  EXPECT_EQ(format_value_debug(*record_get(kept[1], "n")), "Float(1.0)");
  EXPECT_TRUE(distinct_records({}).empty());

  RecordKeySet seen;
  RecordSet first{row({{"x", Value::integer(1)}})};
  RecordSet second{row({{"x", Value::integer(1)}}), row({{"x", Value::integer(2)}})};
  retain_distinct_records(first, seen);
  retain_distinct_records(second, seen);
  EXPECT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(format_value_debug(*record_get(second[0], "x")), "Integer(2)");
  EXPECT_EQ(unit_record_set().size(), 1u);
  EXPECT_TRUE(unit_record_set()[0].columns().empty());
}

// DISTINCT and UNION compare rows by hashing their values; that identity must be
// exactly the identity of their debug texts.
TEST(Records, KeyIdentityIsDebugTextIdentity) {
  const double nan = std::nan("");
  ValueMap ab, ba;
  ab.insert("a", Value::integer(1));
  ab.insert("b", Value::integer(2));
  ba.insert("b", Value::integer(2));
  ba.insert("a", Value::integer(1));
  ValueMap props;
  props.insert("x", Value::floating(1.0));
  const std::vector<Value> values{
      Value::null(), Value::boolean(true), Value::integer(1), Value::floating(1.0), Value::floating(0.0),
      Value::floating(-0.0), Value::floating(nan), Value::floating(-nan), Value::string("1"),
      Value::list({Value::integer(1)}), Value::list({Value::floating(1.0)}), Value::list({}), Value::map(ab),
      Value::map(ba), Value::node(NodeValue{1, {"A"}, {}}), Value::node(NodeValue{1, {"A"}, props}),
      Value::node(NodeValue{2, {"A"}, {}}), Value::relationship(RelationshipValue{1, "R", 1, 2, {}})};
  std::vector<Record> rows;
  for (const Value& v : values) rows.push_back(row({{"v", v}}));
  for (const Value& v : values) rows.push_back(row({{"v", v}, {"w", Value::integer(0)}}));
  rows.push_back(row({{"w", Value::integer(0)}, {"v", Value::integer(1)}}));
  for (const Record& a : rows) {
    for (const Record& b : rows) {
      const bool same_text = format_record_debug(a) == format_record_debug(b);
      EXPECT_EQ(RecordKeyEqual{}(a, b), same_text) << format_record_debug(a) << " / " << format_record_debug(b);
      if (same_text) {
        EXPECT_EQ(RecordKeyHash{}(a), RecordKeyHash{}(b));
      }
    }
  }
}

// Within a run, rows bound the same way share one layout; a layout made another
// way (out of a run, or by removing a name) still gives the same row identity.
TEST(Records, RowsOfARunShareLayoutsWithoutChangingIdentity) {
  Record outside = row({{"a", Value::integer(1)}, {"b", Value::integer(2)}});
  ScopedRowLayouts layouts;
  Record ab = row({{"a", Value::integer(1)}, {"b", Value::integer(2)}});
  Record ab2 = row({{"a", Value::integer(3)}, {"b", Value::integer(4)}});
  Record ba = row({{"b", Value::integer(2)}, {"a", Value::integer(1)}});
  Record abc = row({{"a", Value::integer(1)}, {"b", Value::integer(2)}, {"c", Value::integer(5)}});
  EXPECT_EQ(ab.layout(), ab2.layout());
  EXPECT_NE(ab.layout(), ba.layout());
  EXPECT_NE(ab.layout(), outside.layout());

  record_erase(abc, abc.slot_of("c"));
  EXPECT_EQ(abc.layout(), ab.layout());
  Record bc = row({{"a", Value::integer(0)}, {"b", Value::integer(2)}, {"c", Value::integer(5)}});
  record_erase(bc, 0);
  EXPECT_EQ(format_record_debug(bc), R"(Record { columns: ["b", "c"], values: {"b": Integer(2), "c": Integer(5)} })");

  for (const Record* other : {&abc, &outside, &ba, &ab2}) {
    const bool same_text = format_record_debug(ab) == format_record_debug(*other);
    EXPECT_EQ(RecordKeyEqual{}(ab, *other), same_text) << format_record_debug(*other);
    if (same_text) {
      EXPECT_EQ(RecordKeyHash{}(ab), RecordKeyHash{}(*other));
    }
  }
}

// Runs that install one root (the runs of one cached text) share their layouts,
// and a layout lives while a row from an earlier run still holds it.
TEST(Records, RunsOfOneRootShareLayouts) {
  LayoutRef root = new_layout_root();
  Record kept;
  {
    ScopedRowLayouts run(root);
    kept = row({{"a", Value::integer(1)}, {"b", Value::integer(2)}});
  }
  ScopedRowLayouts again(root);
  Record next = row({{"a", Value::integer(3)}, {"b", Value::integer(4)}});
  EXPECT_EQ(next.layout(), kept.layout());
  {
    ScopedRowLayouts other;  // a fresh root makes layouts of its own
    EXPECT_NE(row({{"a", Value::integer(3)}, {"b", Value::integer(4)}}).layout(), kept.layout());
  }
  root = LayoutRef();
  EXPECT_EQ(format_record_debug(kept), R"(Record { columns: ["a", "b"], values: {"a": Integer(1), "b": Integer(2)} })");
}

// Rows of thousands of columns: the layouts they pass through on the way are not
// kept (a kept chain would hold every prefix of the names), and extending and
// looking up still follow the insert rules.
TEST(Records, WideRowsKeepNoChainOfLayouts) {
  ScopedRowLayouts layouts;
  const size_t before = RowLayout::live_count();
  Record wide;
  for (int i = 0; i < 2000; ++i) record_insert(wide, "c" + std::to_string(i), Value::integer(i));
  EXPECT_LT(RowLayout::live_count() - before, 200u);
  ASSERT_EQ(wide.size(), 2000u);
  EXPECT_EQ(format_value_debug(*record_get(wide, "c1234")), "Integer(1234)");

  Record more;
  for (int i = 1990; i < 2100; ++i) record_insert(more, "c" + std::to_string(i), Value::integer(-i));
  record_extend(wide, more);
  ASSERT_EQ(wide.size(), 2100u);
  EXPECT_EQ(wide.columns()[1995], "c1995");
  EXPECT_EQ(format_value_debug(*record_get(wide, "c1995")), "Integer(-1995)");
  EXPECT_EQ(wide.columns()[2099], "c2099");
  EXPECT_LT(RowLayout::live_count() - before, 200u);
}

// Wide layouts made one name after another share their names: a layout that ends
// its chain extends it, one that does not starts its own, and each sees exactly
// its own names. Rows copied before a column was added keep their own values.
TEST(Records, WideLayoutsThatShareNamesKeepTheirOwn) {
  ScopedRowLayouts layouts;
  Record base;
  for (int i = 0; i < 100; ++i) record_insert(base, "c" + std::to_string(i), Value::integer(i));
  Record left = base;
  Record right = base;
  record_insert(left, std::string("l"), Value::integer(-1));   // extends the chain
  record_insert(right, std::string("r"), Value::integer(-2));  // starts a chain of its own
  record_insert(base, std::string("b"), Value::integer(-3));
  for (const Record* r : {&left, &right, &base}) {
    ASSERT_EQ(r->size(), 101u);
    EXPECT_EQ(r->columns()[99], "c99");
    EXPECT_EQ(format_value_debug(*record_get(*r, "c42")), "Integer(42)");
  }
  EXPECT_EQ(left.name(100), "l");
  EXPECT_EQ(right.name(100), "r");
  EXPECT_EQ(base.name(100), "b");
  EXPECT_EQ(record_get(left, "r"), nullptr);
  EXPECT_EQ(record_get(right, "l"), nullptr);
  EXPECT_EQ(record_get(base, "l"), nullptr);
  EXPECT_EQ(left.slot_of("l"), 100u);
  // The same names however reached are the same row key.
  Record again;
  for (int i = 0; i < 100; ++i) record_insert(again, "c" + std::to_string(i), Value::integer(i));
  record_insert(again, std::string("l"), Value::integer(-1));
  EXPECT_NE(again.layout(), left.layout());
  EXPECT_TRUE(RecordKeyEqual{}(again, left));
  EXPECT_EQ(RecordKeyHash{}(again), RecordKeyHash{}(left));
  EXPECT_FALSE(RecordKeyEqual{}(again, right));
}

// A lookup remembers the slot a row's layout held the name in; rows of other
// layouts, and layouts made after the remembered one is gone, must not be misread.
TEST(Contexts, LookupHintsFollowTheRowsLayout) {
  ScopedRowLayouts layouts;
  const ex::LookupHint hint;
  EvalContext base = new_eval_context();
  base.set("x", Value::integer(100));
  EvalContext c = EvalContext::layered_over(base);
  auto x_in = [&](const Record& r) {
    c.load_record_view(r);
    const Value* v = c.lookup("x", hint);
    return v ? format_value_debug(*v) : std::string("none");
  };
  Record first = row({{"x", Value::integer(1)}, {"y", Value::integer(2)}});
  Record second = row({{"y", Value::integer(3)}, {"x", Value::integer(4)}});
  Record without = row({{"y", Value::integer(5)}});
  EXPECT_EQ(x_in(first), "Integer(1)");
  EXPECT_EQ(x_in(second), "Integer(4)");
  EXPECT_EQ(x_in(first), "Integer(1)");
  EXPECT_EQ(x_in(without), "Integer(100)");  // the parent's
  c.load_record(row({{"x", Value::integer(6)}}));
  EXPECT_EQ(c.lookup("x", hint) ? format_value_debug(*c.lookup("x", hint)) : "", "Integer(6)");  // scope first
  {
    EvalContext fresh = EvalContext::layered_over(base);
    for (int i = 0; i < 3; ++i) {
      ScopedRowLayouts run;  // every layout of the previous round is gone
      Record r = i % 2 == 0 ? row({{"x", Value::integer(i)}}) : row({{"z", Value::null()}, {"x", Value::integer(i)}});
      fresh.load_record_view(r);
      EXPECT_EQ(format_value_debug(*fresh.lookup("x", hint)), "Integer(" + std::to_string(i) + ")");
    }
  }
}

TEST(Contexts, LayersShadowAndNeverReachTheirParent) {
  ParameterMap params;
  params.insert("p", Value::integer(7));
  EvalContext base = eval_context_with_parameters(std::move(params));
  base.set("m", Value::integer(1));
  EXPECT_EQ(lookup_variable(base, "p"), nullptr);  // parameters are not variables
  EXPECT_EQ(format_value_debug(*base.parameter("p")), "Integer(7)");

  EvalContext layer = EvalContext::layered_over(base);
  layer.bind_record(row({{"n", Value::integer(2)}, {"m", Value::integer(3)}}));
  EXPECT_EQ(format_value_debug(*layer.lookup("m")), "Integer(3)");
  EXPECT_EQ(format_value_debug(*layer.lookup("n")), "Integer(2)");
  EXPECT_EQ(format_value_debug(*layer.parameter("p")), "Integer(7)");
  EXPECT_EQ(base.lookup("n"), nullptr);
  EXPECT_EQ(format_value_debug(*base.lookup("m")), "Integer(1)");

  layer.load_record(row({{"q", Value::integer(4)}}));
  EXPECT_EQ(layer.lookup("n"), nullptr);
  EXPECT_EQ(format_value_debug(*layer.lookup("m")), "Integer(1)");  // the parent's again

  EvalContext copy = layer;
  copy.set("q", Value::integer(9));
  EXPECT_EQ(format_value_debug(*layer.lookup("q")), "Integer(4)");
}

TEST(Contexts, BindKeepsOtherBindingsLoadReplacesThem) {
  EvalContext c = new_eval_context();
  insert_variable(c, "m", Value::integer(1));
  bind_record(c, row({{"n", Value::integer(2)}}));
  EXPECT_NE(lookup_variable(c, "m"), nullptr);
  load_record(c, row({{"n", Value::integer(2)}}));
  EXPECT_EQ(lookup_variable(c, "m"), nullptr);
  EXPECT_NE(lookup_variable(c, "n"), nullptr);
}

// The value blocks of rows that went away are used again: a new row of any width
// starts all null, and rows made side by side keep their own values.
TEST(Records, NewRowsStartNullAfterOthersWentAway) {
  for (const size_t width : {size_t{1}, size_t{3}, size_t{8}, size_t{9}, size_t{40}}) {
    std::vector<std::string> names;
    for (size_t k = 0; k < width; ++k) names.push_back("c" + std::to_string(k));
    const LayoutRef layout = layout_of(names);
    {
      RecordSet gone;
      for (int n = 0; n < 50; ++n) {
        Record r(layout);
        for (size_t k = 0; k < width; ++k) r.value(k) = Value::string("held " + std::to_string(n));
        gone.push_back(std::move(r));
      }
    }
    Record a(layout), b(layout);
    for (size_t k = 0; k < width; ++k) {
      EXPECT_TRUE(a.value(k).is_null()) << width;
      EXPECT_TRUE(b.value(k).is_null()) << width;
    }
    a.value(width - 1) = Value::integer(7);
    const Record copy = a;
    EXPECT_TRUE(b.value(width - 1).is_null());
    EXPECT_EQ(format_value_debug(copy.value(width - 1)), "Integer(7)");
  }
}

// A thread that ends lets go of the blocks it kept; rows still alive elsewhere
// (handed over from it) stay whole.
TEST(Records, RowsOutliveTheThreadThatMadeThem) {
  const LayoutRef layout = layout_of({"a", "b"});
  RecordSet handed;
  std::thread maker([&] {
    for (int round = 0; round < 3; ++round) {
      RecordSet rows;
      for (int n = 0; n < 20; ++n) {
        Record r(layout);
        r.value(0) = Value::integer(n);
        rows.push_back(std::move(r));
      }
      handed.push_back(rows.back());
    }
  });
  maker.join();
  ASSERT_EQ(handed.size(), 3u);
  for (const Record& r : handed) EXPECT_EQ(format_value_debug(r.value(0)), "Integer(19)");
  handed.clear();
  Record next(layout);
  EXPECT_TRUE(next.value(0).is_null());
}

}  // namespace
}  // namespace kyv

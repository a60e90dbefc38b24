// Rows, row keys and evaluation contexts.
#include <gtest/gtest.h>

#include <cmath>

#include "kyv/exec/eval_context.h"
#include "kyv/exec/record.h"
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
  EXPECT_EQ(r.columns, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(format_value_debug(*record_get(r, "a")), "Integer(3)");
  EXPECT_EQ(record_get(r, "c"), nullptr);

  record_extend(r, row({{"c", Value::integer(5)}, {"b", Value::null()}}));
  EXPECT_EQ(r.columns, (std::vector<std::string>{"a", "b", "c"}));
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
  out_of_step.columns = {"a", "b", "gone"};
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
  EXPECT_TRUE(unit_record_set()[0].columns.empty());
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
      if (same_text) EXPECT_EQ(RecordKeyHash{}(a), RecordKeyHash{}(b));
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

}  // namespace
}  // namespace kyv

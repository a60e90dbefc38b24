// Lowering WHERE and values for the batched path: which expressions it takes
// (every kind the batch row can give, the rest evaluated on its own per row) and
// the edges of filtering a batch: AND and OR read their right operand only where
// the evaluator would, and operations that need a run fail until they are bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kyv/cypher/ast/builder.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/query_entry.h"
#include "kyv/exec/vector/expression/compiled_predicate.h"
#include "kyv/functions/function_registry.h"
#include "kyv/store/property_graph.h"
#include "kyv/value/property_map.h"

namespace kyv::vec {
namespace {

// The WHERE of `MATCH (a)-[e]->(b) WHERE <condition> RETURN 1`.
class ParsedWhere {
 public:
  explicit ParsedWhere(const std::string& condition) {
    auto built = parse_statements("MATCH (a)-[e]->(b) WHERE " + condition + " RETURN 1");
    EXPECT_TRUE(built.ok()) << condition;
    if (built.ok()) statements_ = std::move(*built);
  }
  bool ok() const { return !statements_.empty(); }
  const Expression& where() const {
    return *statements_.at(0).query.parts.at(0).clauses.at(0).match().where_clause;
  }

 private:
  std::vector<Statement> statements_;
};

// The elements of (a)-[e]->(b).
const auto element_of = [](std::string_view name) { return name == "a" ? 0 : name == "e" ? 1 : name == "b" ? 2 : -1; };

EvalContext context_with_p() {
  ParameterMap params;
  params.insert("p", Value::list({Value::integer(1), Value::string("a")}));
  return eval_context_with_parameters(std::move(params));
}

TEST(CompiledLowering, TakesEveryKindTheBatchRowGives) {
  struct Case {
    const char* condition;
    bool lowered;
    std::array<bool, kMaxElements> uses;
  };
  const Case cases[] = {
      {"a.x IN $p AND b.x IN [1, 2.0, null]", true, {true, false, true}},
      {"a:L AND e:T AND NOT b:L:M", true, {true, true, true}},
      {"toLower(a.s) STARTS WITH 'x' OR a.s =~ $p[1] OR a.s CONTAINS e.s", true, {true, true, false}},
      {"CASE a.x WHEN 1 THEN b.y ELSE e.z END = coalesce(a.q, 1)", true, {true, true, true}},
      {"size([x IN a.l WHERE x > b.x | x * 2]) > 1", true, {true, false, true}},
      {"any(x IN a.l WHERE x = e.w) AND reduce(s = 0, x IN a.l | s + x) > 1", true, {true, true, false}},
      {"(a)-->(b) AND NOT (b)-[:T]->()", true, {true, false, true}},
      {"a = b OR e IS NULL OR type(e) = 'T' OR labels(a) = []", true, {true, true, true}},
      {"{k: a.x}.k = 1 AND [a.x, 2][0] = 1", true, {true, false, false}},
      {"a.x", true, {true, false, false}},
      // A lone MATCH without RETURN: the walk to the first match, then false.
      {"EXISTS { MATCH (a)-->() }", true, {true, false, false}},
      // What a batch row cannot give leaves the query to the row pipeline.
      {"count(a) > 1", false, {}},
      {"a.x > 1 AND u = 2", false, {}},
      {"[x IN a.l | u] = []", false, {}},
      {"[(a)-->(c) | c.x] = []", false, {}},
      {"(a)-->(c:L)", false, {}},
      {"$missing = 1", false, {}},
  };
  const EvalContext context = context_with_p();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    ParsedWhere parsed(c.condition);
    ASSERT_TRUE(parsed.ok());
    std::array<bool, kMaxElements> uses{};
    auto predicate = CompiledPredicate::lower(parsed.where(), element_of, context, uses);
    EXPECT_EQ(predicate != nullptr, c.lowered);
    if (predicate && c.lowered) {
      EXPECT_EQ(uses, c.uses);
    }
  }
}

TEST(CompiledLowering, PatternsIntroduceOnlyNamesTheRowsDoNotBind) {
  // The rows bind a, e, b and nothing else.
  const auto vouched = [](std::string_view name) {
    const int element = element_of(name);
    return element >= 0 ? element : CompiledValue::kUnboundName;
  };
  const EvalContext context = context_with_p();
  const std::pair<const char*, bool> cases[] = {
      {"[(a)-->(c) | c.x] = [] AND size([p = (b)<-[r]-(:L) WHERE r.w > 1 | p]) > 0", true},
      {"(a)-->(c:L) AND NOT (c)-->()", true},
      {"[x IN a.l WHERE (a)-->(x)] = []", true},
      {"[(a)-->(c) | c.x] = [] AND c.x = 1", false},
      {"c.x = 1", false},
  };
  for (const auto& [condition, lowered] : cases) {
    SCOPED_TRACE(condition);
    ParsedWhere parsed(condition);
    ASSERT_TRUE(parsed.ok());
    std::array<bool, kMaxElements> uses{};
    EXPECT_EQ(CompiledPredicate::lower(parsed.where(), vouched, context, uses) != nullptr, lowered);
  }
}

// One batch of every node of `store` (as element 0), in id order.
struct NodeBatch {
  Batch batch;
  Selection selection;

  explicit NodeBatch(const GraphBackend& store) {
    std::array<bool, kMaxElements> used{};
    used[0] = true;
    batch.reserve(used);
    store.for_each_node([&](const NodeView& node) {
      if (batch.full()) batch.grow();
      batch.ids[0][batch.size] = node.id();
      batch.properties[0][batch.size] = node.properties();
      ++batch.size;
      return true;
    });
    select_all(batch, selection);
  }
};

// The ids (as x values) a WHERE keeps, or "needs rows".
std::string kept(const std::string& condition, const GraphBackend& store, bool bind = true) {
  ParsedWhere parsed(condition);
  const EvalContext context = context_with_p();
  std::array<bool, kMaxElements> uses{};
  auto predicate = CompiledPredicate::lower(parsed.where(), element_of, context, uses);
  if (!predicate) return "not lowered";
  const FunctionRegistry functions = build_function_registry();
  const ExpressionEvaluator evaluator{store, functions};
  if (bind) predicate->bind_run(evaluator, context);
  NodeBatch rows(store);
  if (!predicate->filter(rows.batch, rows.selection)) return "needs rows";
  std::string out;
  for (uint16_t row : rows.selection) {
    const PropertyValueHandle x = rows.batch.properties[0][row].find("x");
    out += (out.empty() ? "" : " ") + (x != nullptr ? std::to_string(x->as_int()) : std::string("-"));
  }
  return out;
}

TEST(CompiledLowering, AndOrReadTheRightOperandOnlyWhereTheEvaluatorDoes) {
  PropertyGraph store;
  ASSERT_TRUE(execute_with_params(store,
                                  "UNWIND [0, 1, 2, 5] AS x CREATE (:N {x: x, s: 'v' + toString(x), "
                                  "t: CASE x WHEN 0 THEN 'z' ELSE x * 10 END})",
                                  {})
                  .ok());
  // 'z' - 1 fails; the rows where the left operand decides never reach it.
  EXPECT_EQ(kept("a.x = 0 OR a.t - 1 > 4", store), "0 1 2 5");
  EXPECT_EQ(kept("a.x <> 0 AND a.t - 1 > 14", store), "2 5");
  EXPECT_EQ(kept("NOT (a.x = 0 OR a.t - 1 < 14)", store), "2 5");
  EXPECT_EQ(kept("a.x = 0 XOR a.t - 1 > 4", store), "needs rows");
  EXPECT_EQ(kept("a.t - 1 > 4 OR a.x = 0", store), "needs rows");
  // Values that are not booleans count by their truth, but after a null left
  // operand of AND or OR they give null (null AND 0 and null OR 1 are null).
  EXPECT_EQ(kept("NOT (a.q AND a.x)", store), "");
  EXPECT_EQ(kept("NOT (a.q OR a.x)", store), "");
  EXPECT_EQ(kept("a.q OR a.x", store), "");
  EXPECT_EQ(kept("a.x OR a.q", store), "1 2 5");
  EXPECT_EQ(kept("NOT (a.x OR a.q)", store), "");
  EXPECT_EQ(kept("NOT (a.x AND a.q)", store), "0");
  EXPECT_EQ(kept("a.x AND a.x > 1", store), "2 5");
  EXPECT_EQ(kept("NOT a.x XOR a.s", store), "1 2 5");
  EXPECT_EQ(kept("CASE WHEN a.x > 1 THEN a.s END", store), "2 5");
}

TEST(CompiledLowering, OperationsNeedingARunFailUntilBound) {
  PropertyGraph store;
  ASSERT_TRUE(execute_with_params(store, "UNWIND [0, 1] AS x CREATE (:N {x: x, s: 'V'})", {}).ok());
  for (const char* condition : {"toLower(a.s) = 'v'", "a:N", "a.x = size(a.s)", "[y IN [a.x] | toString(y)] = ['1']"}) {
    EXPECT_EQ(kept(condition, store, false), "needs rows") << condition;
    EXPECT_NE(kept(condition, store, true), "needs rows") << condition;
  }
  // Constants, stored properties, arithmetic and comprehensions over them need no run.
  EXPECT_EQ(kept("a.x + 1 = 2 AND a.s IN ['V'] AND a.s STARTS WITH 'V'", store, false), "1");
  EXPECT_EQ(kept("[y IN [a.x] | y] = [1] AND [a.x, a.s][1] = 'V'", store, false), "1");
}

}  // namespace
}  // namespace kyv::vec

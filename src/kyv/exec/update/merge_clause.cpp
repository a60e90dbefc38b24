// MERGE: for every row, the matches of the pattern (with ON MATCH), or what
// CREATE builds when there is none (with ON CREATE). A named pattern binds the
// path that was matched or created.
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/match/match_constraints.h"
#include "kyv/exec/match/pattern_matcher.h"
#include "kyv/exec/run/entity_values.h"
#include "kyv/exec/run/reference_pipeline.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/update/merge_hop.h"
#include "kyv/exec/update/pattern_creator.h"
#include "kyv/exec/update/updating_clauses.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/value_order.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

ExecutionError semantic(std::string text) { return ExecutionError::constraint_violation("Semantic error: " + text); }

ExecStatus check_mergeable(const PatternPart& part) {
  if (part.element.kind() != PatternElement::Kind::Chain)
    return fail(semantic("shortestPath and allShortestPaths cannot be used in MERGE"));
  for (const auto& [rel, node] : part.element.chain().chain)
    if (rel.length) return fail(semantic("Variable length relationships cannot be used in MERGE"));
  return Unit{};
}

// A written property that evaluates to Null cannot be merged.
ExecStatus check_null_properties(const ExpressionEvaluator& evaluator, const std::optional<PatternProperties>& props,
                                 const EvalContext& context, const char* prefix) {
  if (!props || props->kind() != PatternProperties::Kind::Map) return Unit{};
  for (const auto& [key, expression] : props->map()) {
    auto v = evaluate(evaluator, expression, context);
    if (!v.ok()) return v.take_error();
    if (v->is_null()) return fail(ExecutionError::constraint_violation(std::string(prefix) + key + "'"));
  }
  return Unit{};
}

ExecStatus check_nulls(const ExpressionEvaluator& evaluator, const PatternChain& chain, const EvalContext& context) {
  KYV_TRY_STATUS(check_null_properties(evaluator, chain.start.properties, context,
                                       "Semantic error: Cannot merge node with null property value for key '"));
  for (const auto& [rel, node] : chain.chain) {
    KYV_TRY_STATUS(check_null_properties(evaluator, rel.properties, context,
                                         "Semantic error: Cannot merge relationship with null property value for key '"));
    KYV_TRY_STATUS(check_null_properties(evaluator, node.properties, context,
                                         "Cannot merge node with null property value for key '"));
  }
  return Unit{};
}

// The pattern CREATE is given: a bound node must fit its node pattern, which
// then only names it (its labels and properties are already there). Without
// bound nodes that is the clause's own part; otherwise a copy kept in `settled`.
ExecResult<const PatternPart*> creatable_part(const ExpressionEvaluator& evaluator, const PatternPart& part,
                                              const EvalContext& context, std::optional<PatternPart>& settled) {
  auto bound_node = [&](const NodePattern& node) -> const Value* {
    if (!node.variable) return nullptr;
    const Value* bound = context.lookup(*node.variable);
    if (bound == nullptr || !bound->is(Value::Kind::Node)) return nullptr;  // CREATE refuses non-nodes
    return bound;
  };
  // A bound node whose pattern gives neither labels nor properties passes the
  // test and is named as it is: only the others call for a settled copy.
  auto to_settle = [&](const NodePattern& node) {
    return (!node.labels.empty() || node.properties) && bound_node(node) != nullptr;
  };
  const PatternChain& written = part.element.chain();
  bool any_bound = to_settle(written.start);
  for (const auto& step : written.chain) any_bound = any_bound || to_settle(step.second);
  if (!any_bound) return &part;

  settled = part;
  PatternChain& chain = std::get<PatternChain>(settled->element.value);
  auto settle = [&](NodePattern& node) -> ExecStatus {
    const Value* bound = bound_node(node);
    if (bound == nullptr) return Unit{};
    match_detail::NodeConstraint test(node);
    auto ok = test.test(evaluator, context, bound->as_node());
    if (!ok.ok()) return ok.take_error();
    if (!*ok)
      return fail(semantic("Cannot merge: node `" + *node.variable +
                           "` is already bound to a node that does not match the pattern"));
    node.labels.clear();
    node.properties.reset();
    return Unit{};
  };
  KYV_TRY_STATUS(settle(chain.start));
  for (auto& step : chain.chain) KYV_TRY_STATUS(settle(step.second));
  return &*settled;
}

// A pattern of one node and no path name: its matches are the node's candidates
// (match/node_candidates), found without the pattern matcher's rows, each
// looked up by a property's value where the store keeps such lookups.
bool single_node(const PatternPart& part) {
  return !part.variable && part.element.kind() == PatternElement::Kind::Chain && part.element.chain().chain.empty();
}

// The matches of a single-node pattern for one row, as the matcher finds them:
// the candidates in the store's order, each a value read as the matcher reads it.
class NodeMatches {
 public:
  explicit NodeMatches(const NodePattern& pattern) : pattern_(pattern), numbers_(match_detail::NodeConstraint::unknown_numbers()) {}

  // With `first_only`, stops at the first match and keeps no value: found()
  // then holds one Null for a match.
  ExecStatus find(const GraphBackend& store, const ExpressionEvaluator& evaluator, const EvalContext& context,
                  bool first_only) {
    found_.clear();
    match_detail::NodeConstraint test(pattern_);
    test.start_from(numbers_);
    auto done = match_detail::for_each_node_candidate(store, evaluator, context, test, [&](const NodeView& view) {
      poll_interrupt();
      found_.push_back(first_only ? Value::null() : node_value(store, view));
      return !first_only;
    });
    numbers_ = test.numbers();
    if (!done.ok()) return done.take_error();
    return Unit{};
  }
  std::vector<Value>& found() { return found_; }

 private:
  const NodePattern& pattern_;
  match_detail::NodeNumbers numbers_;  // the label and key numbers found so far
  std::vector<Value> found_;
};

}  // namespace

ExecResult<ClauseResult> execute_merge(Executor& executor, const MergeClause& clause, const EvalContext& context,
                                       RecordSet records, bool rows_read_after) {
  KYV_TRY_STATUS(check_mergeable(clause.pattern));
  const ExpressionEvaluator evaluator = executor.evaluator();
  const PatternMatcher matcher{executor.store, executor.functions};
  // The pattern as the matcher takes it, copied at its first use.
  std::optional<Pattern> pattern;
  ClauseResult result;
  PatternCreator creator(executor, result.stats, /*context_views_row=*/true);
  // One context over the caller's views each row in turn: what CREATE binds in
  // the row is bound in it too, where ON CREATE finds it.
  EvalContext c = EvalContext::layered_over(context);
  // A single node's matches are read straight from its candidates, and the ON
  // MATCH / ON CREATE items set on one row at a time with their scratch kept.
  std::optional<NodeMatches> node_matches;
  if (single_node(clause.pattern) && !reference_pipeline_forced())
    node_matches.emplace(clause.pattern.element.chain().start);
  const std::optional<std::string>& node_variable = clause.pattern.element.chain().start.variable;
  std::optional<BoundHop> bound_hop;
  if (!node_matches && !reference_pipeline_forced()) bound_hop = BoundHop::of(clause.pattern);
  std::vector<Value> hop_matches;
  RowSetter setter(executor, context);
  for (Record& row : records) {
    poll_interrupt();
    c.load_record_view(row);
    KYV_TRY_STATUS(check_nulls(evaluator, clause.pattern.element.chain(), c));
    if (node_matches && (!node_variable || c.lookup(*node_variable) == nullptr)) {
      // Rows that nothing reads are left out, their entities unread; without ON
      // MATCH they need only know whether there is a match.
      const bool any_match = !rows_read_after && !clause.on_match;
      KYV_TRY_STATUS(node_matches->find(executor.store, evaluator, c, any_match));
      std::vector<Value>& found = node_matches->found();
      if (!found.empty()) {
        for (size_t i = 0; i < found.size() && !any_match; ++i) {
          Record merged = i + 1 == found.size() ? std::move(row) : row;
          if (node_variable) record_insert(merged, *node_variable, std::move(found[i]));
          if (clause.on_match)
            KYV_TRY_STATUS(setter.run(clause.on_match->items, merged, result.stats, rows_read_after));
          if (rows_read_after) result.records.push_back(std::move(merged));
        }
        found.clear();
        continue;
      }
      KYV_TRY_STATUS(check_creatable(clause.pattern));
      KYV_TRY_STATUS(creator.create_part(clause.pattern, c, row));
      if (clause.on_create) KYV_TRY_STATUS(setter.run(clause.on_create->items, row, result.stats, rows_read_after));
      if (rows_read_after) {
        result.records.push_back(std::move(row));
      } else {
        row = Record();
      }
      continue;
    }
    // Rows that nothing reads need only know whether there is a match, without
    // ON MATCH.
    const bool any_hop = !rows_read_after && !clause.on_match;
    if (bound_hop && bound_hop->find(executor.store, c, any_hop, hop_matches)) {
      if (!hop_matches.empty()) {
        for (size_t i = 0; i < hop_matches.size() && !any_hop; ++i) {
          // The last match takes the row itself: its entities not read yet are
          // then held by the merged row alone, which SET sets aside unread.
          Record merged = i + 1 == hop_matches.size() ? std::move(row) : row;
          if (bound_hop->rel_variable()) record_insert(merged, *bound_hop->rel_variable(), std::move(hop_matches[i]));
          if (clause.on_match)
            KYV_TRY_STATUS(setter.run(clause.on_match->items, merged, result.stats, rows_read_after));
          if (rows_read_after) result.records.push_back(std::move(merged));
        }
        continue;
      }
    } else {
      if (!pattern) pattern.emplace().parts.push_back(clause.pattern);
      auto matches = match_pattern(matcher, *pattern, c, false);
      if (!matches.ok()) return matches.take_error();
      if (!matches->empty()) {
        for (size_t i = 0; i < matches->size(); ++i) {
          if (!clause.on_match && !rows_read_after) break;
          Record& m = (*matches)[i];
          Record merged = i + 1 == matches->size() ? std::move(row) : row;
          record_extend(merged, std::move(m));
          if (clause.on_match)
            KYV_TRY_STATUS(setter.run(clause.on_match->items, merged, result.stats, rows_read_after));
          if (rows_read_after) result.records.push_back(std::move(merged));
        }
        continue;
      }
    }
    // What CREATE does for this one row, its counts going straight into the clause's.
    std::optional<PatternPart> settled;
    auto part = creatable_part(evaluator, clause.pattern, c, settled);
    if (!part.ok()) return part.take_error();
    KYV_TRY_STATUS(check_creatable(**part));
    // The new entities are held by the row alone: SET need not read them before
    // it writes them.
    KYV_TRY_STATUS(creator.create_part(**part, c, row));
    if (clause.on_create) KYV_TRY_STATUS(setter.run(clause.on_create->items, row, result.stats, rows_read_after));
    if (rows_read_after) result.records.push_back(std::move(row));
  }
  result.stats.derive_counters();
  return result;
}

}  // namespace kyv

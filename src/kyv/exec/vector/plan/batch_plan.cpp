#include "kyv/exec/vector/plan/batch_plan.h"

#include <algorithm>
#include <cctype>

#include "kyv/exec/projection/projection.h"
#include "kyv/exec/rows/clause_steps.h"
#include "kyv/exec/vector/expression/compiled_paths.h"
#include "kyv/exec/vector/join/lone_nodes_fold.h"
#include "kyv/exec/vector/join/optional_counts.h"
#include "kyv/exec/vector/join/optional_stage.h"
#include "kyv/exec/vector/join/parts_scan.h"
#include "kyv/exec/vector/output/aggregate_feed.h"
#include "kyv/exec/vector/output/recombined_aggregate.h"
#include "kyv/exec/vector/plan/passed_tests.h"
#include "kyv/exec/vector/plan/star_projection.h"
#include "kyv/exec/vector/scan/first_ends.h"
#include "kyv/exec/vector/scan/id_paths.h"
#include "kyv/exec/vector/scan/path_columns.h"
#include "kyv/exec/vector/stage/value_source.h"
#include "kyv/exec/vector/stage/with_stage.h"
#include "kyv/functions/function_registry.h"
#include "kyv/store/graph_backend.h"

namespace kyv::vec {

// The variables of the chain and their elements; false when one is named twice.
// The relationships of a variable-length hop are no column of the batch: its
// variable gets element -1, a name the rows bind that no operation reads.
bool chain_variables(const PatternChain& chain, std::vector<std::pair<std::string, int>>& out) {
  auto add = [&](const std::optional<std::string>& name, int element) {
    if (!name) return true;
    for (const auto& [n, e] : out)
      if (n == *name) return false;
    out.emplace_back(*name, element);
    return true;
  };
  if (!add(chain.start.variable, 0)) return false;
  for (size_t k = 0; k < chain.chain.size(); ++k) {
    const auto& [rel, node] = chain.chain[k];
    if (!add(rel.variable, rel.length ? -1 : static_cast<int>(2 * k + 1)) ||
        !add(node.variable, static_cast<int>(2 * k + 2)))
      return false;
  }
  return true;
}

const PatternChain* plain_chain(const MatchClause& match) {
  if (!match.hints.empty() || match.pattern.parts.size() != 1) return nullptr;
  const PatternPart& part = match.pattern.parts.front();
  if (part.variable || part.element.kind() != PatternElement::Kind::Chain) return nullptr;
  const PatternChain& chain = part.element.chain();
  if (chain.chain.size() > kMaxHops) return nullptr;
  return &chain;
}

namespace {

// The variable of count(v) or count(DISTINCT v), or nullptr.
const Expression* counted_variable(const Expression& e) {
  if (e.kind() != Expression::Kind::FunctionCall) return nullptr;
  const FunctionCall& call = e.as<FunctionCall>();
  if (!call.namespace_.empty() || call.arguments.size() != 1 || call.name.size() != 5) return nullptr;
  std::string lowered = call.name;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
  const Expression& argument = call.arguments.front();
  return lowered == "count" && argument.kind() == Expression::Kind::Variable ? &argument : nullptr;
}

// Binds the plan's values to the run (the store, functions and parameters their
// operations read).
void bind_run(BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base) {
  for (OutputItem& item : plan.items) {
    if (item.value) item.value->bind_run(evaluator, base);
    for (OutputItem& further : item.more) further.value->bind_run(evaluator, base);
  }
  for (OrderKey& key : plan.order)
    if (key.value) key.value->bind_run(evaluator, base);
  if (plan.first_match && plan.first_match->filter) plan.first_match->filter->bind_run(evaluator, base);
  if (plan.filter) plan.filter->bind_run(evaluator, base);
  if (plan.start_filter)
    for (auto& piece : plan.start_filter->pieces) piece->bind_run(evaluator, base);
}

// Whether bind_run gives any of the plan's values something: an operation or a
// predicate does; property reads, ids and constants hold nothing of a run.
bool binds_run(BatchPlan& plan) {
  if ((plan.first_match && plan.first_match->filter) || plan.filter || plan.start_filter) return true;
  bool any = false;
  auto note = [&](CompiledValue& value) { any = any || value.operation != nullptr; };
  for (OutputItem& item : plan.items) {
    if (item.value) item.value->for_each(note);
    for (OutputItem& further : item.more) further.value->for_each(note);
  }
  for (OrderKey& key : plan.order)
    if (key.value) key.value->for_each(note);
  return any;
}

// The ORDER BY keys of a Rows plan: a column named by the key, or a compiled
// value of the pattern. A key is evaluated with the projected columns over the
// input's names, so a name a column hides (unless it holds that very variable)
// is never read from the pattern. False when a key is neither.
bool lower_order_keys(BatchPlan& plan, CompiledValue::ElementOf element_of, const EvalContext& base) {
  const auto& items = plan.projection->items.items;
  bool hides = false;
  for (size_t i = 0; i < items.size(); ++i) {
    const Expression& e = items[i].expression;
    const bool same = e.kind() == Expression::Kind::Variable && e.as<ex::Variable>().name == plan.names[i];
    hides = hides || (!same && element_of(plan.names[i]) >= 0);
  }
  for (const OrderItem& o : *plan.projection->order_by) {
    OrderKey key;
    if (o.expression.kind() == Expression::Kind::Variable) {
      const std::string& name = o.expression.as<ex::Variable>().name;
      for (size_t i = 0; i < plan.names.size() && key.item < 0; ++i)
        if (plan.names[i] == name) key.item = static_cast<int>(i);
    }
    // A path is compared as the value its read gives (compiled_paths.h).
    const bool path = o.expression.kind() == Expression::Kind::Variable &&
                      is_path_name(element_of(o.expression.as<ex::Variable>().name));
    if (path && key.item >= 0 && plan.items[static_cast<size_t>(key.item)].kind == OutputItem::Kind::Path) key.item = -1;
    if (key.item >= 0) {
      // Whole entities are compared as values, which the columns do not hold.
      if (plan.items[static_cast<size_t>(key.item)].kind != OutputItem::Kind::Value) return false;
    } else {
      // A whole entity as a key is compared as a value, which the columns do not hold.
      if (hides || (o.expression.kind() == Expression::Kind::Variable && !path)) return false;
      key.value = CompiledValue::lower(o.expression, element_of, base, plan.uses);
      if (!key.value) return false;
    }
    plan.order.push_back(std::move(key));
  }
  return true;
}

// The first node after the chain's start that gives labels and properties, so
// that the matcher can look it up by a property value; nullptr when none does.
const NodePattern* looked_up_later(const PatternChain& chain) {
  for (const auto& [relationship, node] : chain.chain) {
    // The matcher looks no node up past a variable-length hop.
    if (relationship.length) return nullptr;
    if (!node.labels.empty() && node.properties) return &node;
  }
  return nullptr;
}

// The names a WITH passes on unchanged: each item a pattern variable of the
// first chain under its own name, nothing dropped, sorted, paged or filtered.
// Empty when the WITH does more.
std::vector<std::string> passed_variables(const WithClause& with, CompiledValue::ElementOf element_of) {
  const Projection& p = with.projection;
  if (p.items.kind != ProjectionItems::Kind::Explicit || p.distinct || p.order_by || p.skip || p.limit ||
      with.where_clause)
    return {};
  std::vector<std::string> names;
  for (const ProjectionItem& item : p.items.items) {
    if (item.expression.kind() != Expression::Kind::Variable) return {};
    const std::string& name = item.expression.as<ex::Variable>().name;
    if ((item.alias && *item.alias != name) || element_of(name) < 0) return {};
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// For `MATCH c1 [WHERE w] WITH <variables of c1> [OPTIONAL] MATCH c2 ...` where
// c2 starts at a node the WITH passes on, or `MATCH c1 [WHERE w] [OPTIONAL] MATCH
// c2 ...` where c2 starts at a node of c1: the first MATCH as
// plan.first_match, and in `variables` the names the second MATCH and what
// follows see (c2's own, then the other passed ones, carried into the batches
// after c2's elements). The position of the second MATCH, or 0 when the part is
// not of that form.
size_t plan_first_match(const std::vector<Clause>& clauses, size_t first, const EvalContext& base, BatchPlan& plan,
                        std::vector<std::pair<std::string, int>>& variables) {
  const bool with = clauses.size() > first + 1 && clauses[first + 1].kind == Clause::Kind::With;
  const size_t second_at = with ? first + 2 : first + 1;
  const auto second_kind = clauses.size() > second_at ? clauses[second_at].kind : Clause::Kind::Return;
  if (clauses.size() < second_at + 2 || clauses[first].kind != Clause::Kind::Match ||
      !(second_kind == Clause::Kind::OptionalMatch || second_kind == Clause::Kind::Match))
    return 0;
  const MatchClause& match = clauses[first].match();
  FirstMatch stage;
  stage.chain = plain_chain(match);
  std::vector<std::pair<std::string, int>> own;
  if (stage.chain == nullptr || !chain_variables(*stage.chain, own)) return 0;
  auto element_of = [&](std::string_view name) {
    for (const auto& [n, e] : own)
      if (n == name) return e;
    return -1;
  };
  std::vector<std::string> passed;
  if (with) {
    passed = passed_variables(clauses[first + 1].with(), element_of);
  } else {
    for (const auto& [name, element] : own) passed.push_back(name);
  }
  const PatternChain* second = plain_chain(clauses[second_at].match());
  if (second == nullptr && second_kind == Clause::Kind::Match) second = walked_path_chain(clauses[second_at].match());
  if (passed.empty() || second == nullptr || !second->start.variable) return 0;
  // An optional chain of no hop leaves its start as it was, found or not.
  if (second_kind == Clause::Kind::OptionalMatch && second->chain.empty()) return 0;
  const std::string& start = *second->start.variable;
  if (std::find(passed.begin(), passed.end(), start) == passed.end() || element_of(start) % 2 != 0) return 0;
  if (!chain_variables(*second, variables)) return 0;
  for (const auto& [name, element] : variables)
    if (element != 0 && std::find(passed.begin(), passed.end(), name) != passed.end()) return 0;
  stage.from = element_of(start);
  stage.uses[static_cast<size_t>(stage.from)] = true;
  // A carried element keeps its kind: nodes at even, relationships at odd elements.
  std::array<size_t, 2> next = {2 * second->chain.size() + 2, 2 * second->chain.size() + 1};
  for (const std::string& name : passed) {
    if (name == start) continue;
    // A variable-length hop's relationships are no element to carry.
    if (element_of(name) < 0) return 0;
    size_t& slot = next[static_cast<size_t>(element_of(name) % 2)];
    if (slot >= kMaxElements) return 0;
    stage.carried.emplace_back(element_of(name), static_cast<int>(slot));
    stage.uses[static_cast<size_t>(element_of(name))] = true;
    variables.emplace_back(name, static_cast<int>(slot));
    slot += 2;
  }
  if (match.where_clause) {
    stage.filter = CompiledPredicate::lower(*match.where_clause, element_of, base, stage.uses);
    if (!stage.filter) return 0;
    // The WHERE may pin c1's start to a property value, as a part's own (below).
    if (stage.chain->start.variable) {
      auto is_element = [&](std::string_view name) {
        const int e = element_of(name);
        return e >= 0 && static_cast<size_t>(e) < kMaxElements;
      };
      stage.anchor = find_where_anchor(*match.where_clause, *stage.chain->start.variable, is_element,
                                       first_hop_of(*stage.chain));
      if (stage.anchor && !chain_maps_cannot_fail(*stage.chain, *stage.anchor)) stage.anchor.reset();
      // A lookup by property value needs the start's label; one by id does not.
      if (stage.anchor && !stage.anchor->by_id && stage.chain->start.labels.empty()) stage.anchor.reset();
    }
  }
  plan.first_match = std::make_unique<FirstMatch>(std::move(stage));
  return second_at;
}

// The aggregate call under calls of one argument each (`size(collect(x))`), the
// calls appended to `calls` innermost first; `e` itself when it is no such form.
const Expression& aggregate_under_calls(const Expression& e, std::vector<const FunctionCall*>& calls) {
  const Expression* inner = &e;
  std::vector<const FunctionCall*> outer;
  while (inner->kind() == Expression::Kind::FunctionCall) {
    const FunctionCall& call = inner->as<FunctionCall>();
    if (!call.namespace_.empty() || is_aggregate_function(call.name)) break;
    if (call.distinct || call.arguments.size() != 1) return e;
    outer.push_back(&call);
    inner = &call.arguments.front();
  }
  if (outer.empty() || inner->kind() != Expression::Kind::FunctionCall || !inner->as<FunctionCall>().namespace_.empty())
    return e;
  calls.assign(outer.rbegin(), outer.rend());
  return *inner;
}

// True for a node or relationship element (not a value slot).
bool is_entity(int element) { return element >= 0 && static_cast<size_t>(element) < kMaxElements; }

}  // namespace

// The items, names, output kind, ORDER BY keys and page bounds of `projection`.
bool lower_projection(BatchPlan& plan, const Projection& projection, CompiledValue::ElementOf element_of,
                      FunctionRef<bool(int)> is_relationship, const ExpressionEvaluator& evaluator,
                      const EvalContext& base) {
  plan.projection = &projection;
  if (projection.items.kind != ProjectionItems::Kind::Explicit || projection.items.items.empty()) return false;
  plan.names = projection_column_names(projection.items.items);
  for (size_t i = 0; i < plan.names.size(); ++i) {
    if (is_hidden_column(plan.names[i])) return false;
    for (size_t j = 0; j < i; ++j)
      if (plan.names[j] == plan.names[i]) return false;
  }
  bool counts = false, values = false;
  for (const ProjectionItem& item : projection.items.items) {
    const Expression& e = item.expression;
    OutputItem out;
    const Expression& aggregated = aggregate_under_calls(e, out.wrappers);
    if (e.kind() == Expression::Kind::CountAll) {
      counts = true;
    } else if (const Expression* argument = counted_variable(e);
               argument != nullptr && !is_value_slot(element_of(argument->as<ex::Variable>().name)) &&
               !is_path_name(element_of(argument->as<ex::Variable>().name))) {
      const FunctionCall& call = e.as<FunctionCall>();
      out.element = element_of(argument->as<ex::Variable>().name);
      if (out.element < 0) return false;
      counts = true;
      if (may_be_null(plan, out.element)) {
        // Of an optional chain's element: its null rows are not counted.
        auto present = count_present(out.element, call.distinct);
        if (!present) return false;
        out = std::move(*present);
        plan.uses[static_cast<size_t>(out.element)] = true;
      } else if (call.distinct) {
        out.kind = OutputItem::Kind::CountDistinct;
        ColumnReadsOnly::mark(plan.uses, static_cast<size_t>(out.element));  // its id alone
      }
    } else if (aggregated.kind() == Expression::Kind::FunctionCall &&
               aggregated.as<FunctionCall>().namespace_.empty() &&
               is_aggregate_function(aggregated.as<FunctionCall>().name)) {
      // An aggregate of one compiled value, fed as the row pipeline feeds it.
      const FunctionCall& call = aggregated.as<FunctionCall>();
      if (call.arguments.empty()) return false;
      // Further arguments (a percentile) are evaluated for each run, as the row
      // pipeline evaluates them over the run's context alone (aggregate_feed.h).
      if (call.arguments.size() > 1) {
        if (!restarts_per_run(call)) return false;
        out.restart = &call;
      }
      auto start = start_aggregate(call, evaluator, base);
      if (!start) return false;
      const Expression& argument = call.arguments.front();
      out.kind = OutputItem::Kind::Aggregate;
      out.value = CompiledValue::lower(argument, element_of, base, plan.uses);
      if (!out.value) return false;
      out.start = std::move(*start);
      counts = true;
    } else if (auto recombined = lower_recombined_aggregate(e, element_of, base, plan.uses)) {
      out.kind = OutputItem::Kind::Aggregate;
      out.value = std::move(recombined->value);
      out.start = std::move(recombined->start);
      out.recombined = std::move(recombined->recombined);
      out.keep = recombined->keep;
      out.more = std::move(recombined->more);
      counts = true;
    } else if (path_item(plan, e, out, plan.uses)) {
      values = true;
    } else if (e.kind() == Expression::Kind::Variable && is_entity(element_of(e.as<ex::Variable>().name))) {
      // A whole node or relationship: its id in the columns.
      out.kind = OutputItem::Kind::Entity;
      out.element = element_of(e.as<ex::Variable>().name);
      out.relationship = is_relationship(out.element);
      plan.uses[static_cast<size_t>(out.element)] = true;
      values = true;
    } else {
      out.kind = OutputItem::Kind::Value;
      out.value = CompiledValue::lower(e, element_of, base, plan.uses);
      if (!out.value) return false;
      values = true;
    }
    plan.items.push_back(std::move(out));
  }
  if (counts && !values) {
    // SKIP and LIMIT page the one row at the end (output/one_row_output).
    if (projection.distinct || projection.order_by) return false;
    plan.output = BatchPlan::Output::Counts;
  } else if (counts) {
    for (const OutputItem& item : plan.items)
      if (item.kind == OutputItem::Kind::Path) return false;
    plan.output = BatchPlan::Output::Groups;
  } else {
    if (projection.order_by && !lower_order_keys(plan, element_of, base)) return false;
    auto bounds = evaluate_page_bounds(projection, evaluator, base);
    if (!bounds.ok()) return false;
    plan.bounds = *bounds;
    plan.output = BatchPlan::Output::Rows;
  }

  return true;
}

void note_value(BatchPlan& plan, CompiledValue& value) {
  if (value.kind == CompiledValue::Kind::Constant && value.parameter != nullptr) plan.parameters.push_back(&value);
  if (value.kind == CompiledValue::Kind::Property && value.property.key() == kNoPropertyKey) plan.keepable = false;
}

void bind_plan_run(BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base) {
  bind_run(plan, evaluator, base);
}

void note_plan_values(BatchPlan& plan) {
  if (plan.output != BatchPlan::Output::Groups) plan.shape = row_shape_of(plan.names);
  auto reads_map = [&](CompiledValue& value) {
    note_value(plan, value);
    if (value.kind == CompiledValue::Kind::Property && value.element >= 0)
      plan.read_maps[static_cast<size_t>(value.element)] = true;
  };
  for (OutputItem& item : plan.items) {
    if (item.value) item.value->for_each(reads_map);
    for (OutputItem& further : item.more) further.value->for_each(reads_map);
  }
  for (OrderKey& key : plan.order)
    if (key.value) key.value->for_each(reads_map);
  if (plan.filter) plan.filter->for_each_value(reads_map);
  if (plan.start_filter)
    for (auto& piece : plan.start_filter->pieces) piece->for_each_value(reads_map);
}

namespace {

// The value slot of the relationship list of the variable-length hop of
// `plan.chain` whose variable is `name`, marked in `plan.hop_lists`; -1 when
// no such hop.
int hop_list_slot(BatchPlan& plan, std::string_view name) {
  if (plan.parts) {
    const int column = plan.parts->list_column(name);
    if (column >= 0) plan.hop_lists[static_cast<size_t>(column)] = true;
    return column < 0 ? -1 : kValueSlot + column;
  }
  if (plan.chain == nullptr) return -1;
  for (size_t k = 0; k < plan.chain->chain.size(); ++k) {
    const RelationshipPattern& rel = plan.chain->chain[k].first;
    if (!rel.length || !rel.variable || *rel.variable != name) continue;
    plan.hop_lists[2 * k + 1] = true;
    return kValueSlot + static_cast<int>(2 * k + 1);
  }
  return -1;
}

// The plan of the part, its first MATCH matched on its own (`two_matches`: the
// form of plan_first_match) or not.
std::optional<BatchPlan> plan_part(const std::vector<Clause>& clauses, const ExpressionEvaluator& evaluator,
                                   const EvalContext& base, bool two_matches) {
  const size_t first = !clauses.empty() && clauses[0].kind == Clause::Kind::Unwind ? 1 : 0;
  BatchPlan plan;
  std::vector<std::pair<std::string, int>> variables;
  const size_t match_at = two_matches ? plan_first_match(clauses, first, base, plan, variables) : first;
  if (match_at == 0 && two_matches) return std::nullopt;
  if (clauses.size() < match_at + 2) return std::nullopt;
  if (clauses[match_at].kind != Clause::Kind::Match && clauses[match_at].kind != Clause::Kind::OptionalMatch)
    return std::nullopt;
  plan.optional = clauses[match_at].kind == Clause::Kind::OptionalMatch;
  const Clause& projecting = clauses[match_at + 1];
  if (projecting.kind == Clause::Kind::Return) {
    if (clauses.size() != match_at + 2) return std::nullopt;
  } else if (projecting.kind == Clause::Kind::With) {
    // The rest of the part runs row by row; procedures stay with the row
    // pipeline. An updating clause gathers its rows and changes nothing before
    // the batched path is done, so giving up still leaves no effect behind.
    if (clauses.size() == match_at + 2) return std::nullopt;
    for (size_t i = match_at + 2; i < clauses.size(); ++i)
      if (clauses[i].kind == Clause::Kind::Call) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (base.parent() != nullptr || !base.binds_nothing()) return std::nullopt;
  const MatchClause& match = clauses[match_at].match();
  plan.chain = plain_chain(match);
  if (!plan.optional && plan.chain == nullptr) plan_walked_path(plan, match);
  if (two_matches && plan.chain == nullptr) return std::nullopt;
  if (!two_matches && (plan.chain == nullptr || !chain_variables(*plan.chain, variables))) {
    // The parts scan gives no null rows: an OPTIONAL MATCH of several parts
    // stays with the row pipeline.
    if (plan.optional) return std::nullopt;
    plan.chain = nullptr;
    plan.parts = lay_out_parts(match);
    if (!plan.parts) return std::nullopt;
    variables = plan.parts->variables;
  }
  for (const auto& [name, element] : variables)
    if (plan.chain_path && name == *plan.chain_path) return std::nullopt;
  if (first == 1) {
    // The UNWIND's variable is read by the first chain's property maps only.
    plan.unwind = &clauses[0].unwind();
    std::vector<std::pair<std::string, int>> names;
    if (plan.parts) {
      names = variables;
      if (plan.parts->path_part(plan.unwind->variable) >= 0) return std::nullopt;
    } else {
      if (plan.chain_path && *plan.chain_path == plan.unwind->variable) return std::nullopt;
      chain_variables(two_matches ? *plan.first_match->chain : *plan.chain, names);
    }
    for (const auto& [name, element] : names)
      if (name == plan.unwind->variable) return std::nullopt;
    // Without a WITH between them, the second chain sees the UNWIND's variable too.
    if (two_matches && clauses[match_at - 1].kind != Clause::Kind::With)
      for (const auto& [name, element] : variables)
        if (name == plan.unwind->variable) return std::nullopt;
  }
  // The rows bind the pattern's variables and the UNWIND's variable, no other
  // name. The UNWIND's variable, when read, is a value slot after the chain's
  // elements (not past a first MATCH, whose WITH does not pass it on).
  auto element_of = [&](std::string_view name) {
    for (const auto& [n, e] : variables)
      if (n == name) return e >= 0 ? e : hop_list_slot(plan, name);
    if (plan.parts && plan.parts->path_part(name) >= 0) return path_name(plan.parts->path_part(name));
    if (plan.chain_path && name == *plan.chain_path) return path_name(0);
    if (plan.unwind == nullptr || name != plan.unwind->variable) return CompiledValue::kUnboundName;
    // Read past a pattern of several parts or an optional chain's null rows, it
    // stays with the row pipeline.
    if (two_matches || plan.parts || plan.optional) return -1;
    const size_t slot = 2 * plan.chain->chain.size() + 1;
    if (slot >= kMaxElements) return -1;
    plan.unwind_slot = static_cast<int>(slot);
    return kValueSlot + plan.unwind_slot;
  };
  // A chain's relationships sit at odd elements; a carried element is what it
  // was in the first chain.
  auto is_relationship = [&](int element) {
    if (plan.first_match)
      for (const auto& [from, to] : plan.first_match->carried)
        if (to == element) return from % 2 == 1;
    return element % 2 == 1;
  };

  if (projecting.kind == Clause::Kind::With) {
    plan.with = &projecting.with();
    plan.next_clause = match_at + 2;
    // `*` passes on every name the rows bind: the pattern's, its paths', and the
    // UNWIND's unless a WITH before the second MATCH dropped it.
    std::vector<std::string> bound;
    if (plan.unwind && !(two_matches && clauses[match_at - 1].kind == Clause::Kind::With))
      bound.push_back(plan.unwind->variable);
    for (const auto& [name, element] : variables) bound.push_back(name);
    for (const PatternPart& part : match.pattern.parts)
      if (part.variable) bound.push_back(*part.variable);
    if (!expand_star_with(plan, bound, clauses)) return std::nullopt;
  }
  const Projection& projection = plan.with ? plan.with->projection : projecting.return_().projection;
  ColumnReadsOnly column_reads(plan.uses);
  if (!lower_projection(plan, projection, element_of, is_relationship, evaluator, base)) return std::nullopt;

  if (match.where_clause) {
    plan.filter = CompiledPredicate::lower(*match.where_clause, element_of, base, plan.uses);
    if (!plan.filter) return std::nullopt;
  }
  column_reads.close();
  if (plan.chain != nullptr && !plan.first_match) plan.column_only = column_reads.column_reads;
  const PatternChain* first_chain = plan.parts ? plan.parts->parts.front().chain : plan.chain;
  // An unnamed start may still be pinned through its first hop's relationship.
  if (match.where_clause && !plan.first_match &&
      (first_chain->start.variable || (!plan.parts && first_hop_of(*first_chain)))) {
    auto is_element = [&](std::string_view name) { return is_entity(element_of(name)); };
    // The UNWIND's element, read in each element's scan, may pin the start's id.
    auto unwound = [&](std::string_view name) {
      return plan.unwind != nullptr && name == plan.unwind->variable && is_value_slot(element_of(name));
    };
    plan.anchor = find_where_anchor(*match.where_clause, first_chain->start.variable.value_or(std::string()),
                                    is_element, unwound,
                                    plan.parts ? nullptr : first_hop_of(*first_chain));
    // A lookup by property value of a part needs the start's label (a chain's
    // is among every node); one by id is the chain scan's alone.
    if (plan.anchor && (plan.anchor->by_id || first_chain->start.labels.empty()) && plan.parts != nullptr)
      plan.anchor.reset();
    if (plan.anchor && !plan.parts && !chain_maps_cannot_fail(*plan.chain, *plan.anchor)) plan.anchor.reset();
    if (plan.anchor && plan.parts && !parts_maps_cannot_fail(*plan.parts, *plan.anchor)) plan.anchor.reset();
    // Pinned to the element itself, the id of each row's start is its element:
    // the starts of all the elements are scanned at once, the element written
    // from the start's id where a row reads it (the maps the anchor allows read
    // parameters and literals only).
    if (plan.anchor && plan.unwind && plan.chain && !plan.optional && plan.anchor->by_id &&
        !plan.anchor->through_first_hop && plan.anchor->list == nullptr && plan.anchor->value != nullptr &&
        plan.anchor->or_more.empty() && !plan.anchor->integers_only) {
      const Expression& value = without_parentheses(*plan.anchor->value);
      plan.unwound_ids = value.is(Expression::Kind::Variable) &&
                         value.as<ex::Variable>().name == plan.unwind->variable &&
                         (plan.unwind_slot < 0 || plan.uses[0]);
    }
  }
  // Else a later node of one chain pinned by id gives the starts that reach it.
  if (match.where_clause && !plan.first_match && !plan.anchor && plan.chain && !plan.chain->start.properties) {
    auto is_element = [&](std::string_view name) { return is_entity(element_of(name)); };
    auto unwound = [&](std::string_view name) {
      return plan.unwind != nullptr && name == plan.unwind->variable && is_value_slot(element_of(name));
    };
    for (size_t i = 0; i < plan.chain->chain.size() && !plan.far_anchor; ++i) {
      const auto& [rel, node] = plan.chain->chain[i];
      if (rel.length) break;
      if (!node.variable) continue;
      plan.far_anchor = find_where_anchor(*match.where_clause, *node.variable, is_element, unwound);
      if (plan.far_anchor && (!plan.far_anchor->by_id || !chain_maps_cannot_fail(*plan.chain, *plan.far_anchor)))
        plan.far_anchor.reset();
      plan.far_position = i + 1;
    }
  }
  // A later part whose start no earlier part binds finds its starts as the
  // first part does: the WHERE may pin them to a property value.
  if (match.where_clause && plan.parts && !plan.first_match) {
    auto is_element = [&](std::string_view name) { return is_entity(element_of(name)); };
    for (size_t k = 1; k < plan.parts->parts.size(); ++k) {
      const PartLayout& part = plan.parts->parts[k];
      const NodePattern& start = part.chain->start;
      if (part.node_bound[0] != Bound::Free || !start.variable || start.labels.empty()) continue;
      std::optional<WhereAnchor> anchor = find_where_anchor(*match.where_clause, *start.variable, is_element);
      if (anchor && !anchor->by_id && anchor->list == nullptr && anchor->or_more.empty() &&
          parts_maps_cannot_fail(*plan.parts, *anchor)) {
        plan.part_anchors.emplace_back(k, std::move(*anchor));
        continue;
      }
      // The column an element of a part before k binds, else -1.
      auto earlier_column = [&](std::string_view name) {
        for (const auto& [n, column] : plan.parts->variables) {
          if (n != name || column < 0) continue;
          for (size_t j = 0; j < k; ++j) {
            const PartLayout& p = plan.parts->parts[j];
            for (size_t i = 0; i < p.nodes.size(); ++i)
              if (p.nodes[i] == column && p.node_bound[i] == Bound::Free) return column;
            for (size_t i = 0; i < p.rels.size(); ++i)
              if (p.rels[i] == column && p.rel_bound[i] == Bound::Free) return column;
          }
        }
        return -1;
      };
      std::optional<RowPin> pin = find_row_pin(*match.where_clause, *start.variable, is_element,
                                               [&](std::string_view name) { return earlier_column(name) >= 0; });
      if (!pin || !parts_maps_cannot_fail(*plan.parts, pin->assumed)) continue;
      if (pin->value != nullptr) {
        for (std::string& name : names_read(*pin->value)) {
          const int column = earlier_column(name);
          pin->reads.emplace_back(std::move(name), column);
        }
      } else {
        pin->column = earlier_column(pin->other);
      }
      plan.part_row_pins.emplace_back(k, std::move(*pin));
    }
  }
  // The WHERE's conjuncts that read no part after one are judged on that part's rows.
  if (match.where_clause && plan.parts && !plan.first_match) {
    auto is_element = [&](std::string_view name) { return is_entity(element_of(name)); };
    plan.part_filters = find_part_filters(*match.where_clause, *plan.parts, is_element);
  }
  // A lone node's WHERE is judged on it as soon as it is found anyway.
  if (match.where_clause && !plan.first_match && !plan.parts && !plan.optional && plan.chain->start.variable &&
      !plan.chain->chain.empty()) {
    auto is_element = [&](std::string_view name) { return is_entity(element_of(name)); };
    plan.start_filter = find_start_filter(*match.where_clause, *plan.chain->start.variable, is_element, element_of, base);
    // A property map of a hop that fails must meet every start the walk meets.
    if (plan.start_filter && !chain_maps_cannot_fail(*plan.chain, plan.start_filter->assumed)) plan.start_filter.reset();
  }
  // A chain whose start is walked label by label while a later node may be
  // looked up by a property value: each run asks how many nodes that lookup
  // finds (looked_up_later_is_selective).
  if (!plan.first_match && !plan.anchor && plan.chain && !plan.chain->start.properties)
    plan.later_lookup = looked_up_later(*plan.chain);
  if (!plan.anchor && plan.parts) plan.later_lookup = looked_up_later(*plan.parts);
  if (plan.chain != nullptr && !plan.optional && !plan.chain_path) {
    const FirstEnds ends = first_ends_hop(*plan.chain, match.where_clause ? &*match.where_clause : nullptr, projection);
    plan.first_ends = ends.hop;
    plan.first_ends_any_order = ends.any_order;
  }
  give_path_columns(plan);
  note_plan_values(plan);
  if (plan.first_match && plan.first_match->filter) {
    FirstMatch& stage = *plan.first_match;
    stage.filter->for_each_value([&](CompiledValue& value) {
      note_value(plan, value);
      if (value.kind == CompiledValue::Kind::Property && value.element >= 0)
        stage.read_maps[static_cast<size_t>(value.element)] = true;
    });
  }
  // The WITH's rows go on batched where the clauses after it allow
  // (with_stage.h); else they enter the row pipeline, whose WHERE of a WITH
  // that does not aggregate reads the input rows as well.
  if (plan.with) {
    auto bound_before = [&](std::string_view name) { return element_of(name) != CompiledValue::kUnboundName; };
    plan.stage = plan_with_stage(plan, clauses, bound_before, evaluator, base);
    if (!plan.stage && plan.with->where_clause && plan.output == BatchPlan::Output::Rows) return std::nullopt;
  }
  bind_run(plan, evaluator, base);
  return plan;
}

// A part planned as its clauses stand, or after the folds that rewrite it whole
// (all but the fold of lone node MATCHes, which plan_batched repeats).
std::optional<BatchPlan> plan_as_written(const std::vector<Clause>& clauses, const ExpressionEvaluator& evaluator,
                                         const EvalContext& base) {
  if (value_source_projects_with(clauses)) return plan_value_source(clauses, evaluator, base);
  // The label tests every node passes dropped first (passed_tests.h).
  PassedTests passed;
  if (auto dropped = drop_passed_tests(clauses, evaluator.store, passed)) {
    auto plan = plan_batched(*dropped, evaluator, base);
    if (plan) {
      // The plan may point into the copy; the rest of the part runs on its own
      // clauses, of which the copy changed none past the first projection.
      plan->passed_clauses = std::move(dropped);
      auto& labels = plan->passed.labels;
      labels.insert(labels.end(), passed.labels.begin(), passed.labels.end());
      plan->passed.keys.insert(plan->passed.keys.end(), passed.keys.begin(), passed.keys.end());
      return plan;
    }
  }
  // A part answered whole once its plain `WITH *` is folded away; the positions
  // of a prefix plan's clauses are the written ones, so it is planned unfolded.
  if (auto folded = fold_star_withs(clauses)) {
    auto plan = plan_batched(*folded, evaluator, base);
    if (plan && plan->with == nullptr) {
      // A plan folded again inside keeps its own copy of the clauses, which it points into.
      if (!plan->folded_clauses) plan->folded_clauses = std::move(folded);
      return plan;
    }
  }
  // An OPTIONAL MATCH only counted per row, as a grouped join (optional_counts.h).
  if (auto folded = fold_optional_counts(clauses)) {
    auto plan = plan_batched(*folded, evaluator, base);
    if (plan && !plan->own_clauses && !plan->folded_clauses) {
      (plan->with != nullptr ? plan->own_clauses : plan->folded_clauses) = std::move(folded);
      return plan;
    }
  }
  // A MATCH whose one hop is only counted per start node (optional_counts.h).
  if (auto folded = fold_match_counts(clauses)) {
    auto plan = plan_batched(*folded, evaluator, base);
    if (plan && !plan->own_clauses && !plan->folded_clauses) {
      (plan->with != nullptr ? plan->own_clauses : plan->folded_clauses) = std::move(folded);
      return plan;
    }
  }
  if (auto plan = plan_part(clauses, evaluator, base, true)) return plan;
  return plan_part(clauses, evaluator, base, false);
}

}  // namespace

std::optional<BatchPlan> plan_batched(const std::vector<Clause>& clauses, const ExpressionEvaluator& evaluator,
                                      const EvalContext& base) {
  if (auto plan = plan_as_written(clauses, evaluator, base)) return plan;
  // A MATCH of lone nodes and the MATCH after it, as one MATCH (join/lone_nodes_fold.h),
  // folded again until a plan is found. A loop, not a call per fold: a part of
  // thousands of MATCH clauses then holds one folded copy of its clauses at a time.
  std::shared_ptr<const std::vector<Clause>> folded;
  while ((folded = fold_lone_node_matches(folded ? *folded : clauses))) {
    auto plan = plan_as_written(*folded, evaluator, base);
    if (!plan) continue;
    if (plan->with != nullptr || plan->own_clauses) return std::nullopt;
    // A plan folded again points into its own copy of the clauses.
    if (!plan->folded_clauses) plan->folded_clauses = std::move(folded);
    return plan;
  }
  return std::nullopt;
}

bool looked_up_later_is_selective(const BatchPlan& plan, const ExpressionEvaluator& evaluator,
                                   const EvalContext& base) {
  if (plan.later_lookup == nullptr) return false;
  match_detail::NodeConstraint test(*plan.later_lookup);
  auto key = test.lookup_key(evaluator, base);
  if (!key) return false;
  // Past this many nodes the scan of every start is cheaper than walking back
  // from each of them and forward again.
  constexpr uint64_t kSelective = 256;
  uint64_t found = 0;
  const LookupWalk walk = evaluator.store.for_each_node_with_label_property(
      plan.later_lookup->labels.front(), key->key, key->value, [&](const NodeView&) { return ++found < kSelective; });
  return walk != LookupWalk::NotIndexable && found < kSelective;
}

bool rebind_plan(BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base) {
  if (base.parent() != nullptr || !base.binds_nothing()) return false;
  // A test dropped as passed by every node is asked for again: the store may
  // have changed since.
  if (!plan.passed.hold(evaluator.store)) return false;
  for (CompiledValue* value : plan.parameters) {
    const Value* v = base.parameter(*value->parameter);
    if (v == nullptr) return false;
    value->constant = *v;
  }
  if (plan.output == BatchPlan::Output::Rows) {
    auto bounds = evaluate_page_bounds(*plan.projection, evaluator, base);
    if (!bounds.ok()) return false;
    plan.bounds = *bounds;
  }
  if (plan.stage && !rebind_with_stage(*plan.stage, evaluator, base)) return false;
  if (plan.binds_run < 0) plan.binds_run = binds_run(plan) ? 1 : 0;
  if (plan.binds_run == 1) bind_run(plan, evaluator, base);
  return true;
}

}  // namespace kyv::vec

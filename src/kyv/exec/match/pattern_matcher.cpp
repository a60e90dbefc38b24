// The pattern matching driver: each part on its own, then the join of the parts.
#include "kyv/exec/match/pattern_matcher.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/match/joined_rows.h"
#include "kyv/exec/match/part_planner.h"
#include "kyv/exec/run/reference_pipeline.h"
#include "kyv/value/value_order.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

using match_detail::RowSink;
using match_detail::PartCandidates;
using match_detail::join_hash;
using match_detail::same_columns;
using match_detail::add_part_variables;

bool compatible(const Record& left, const Record& right) { return match_detail::rows_agree(left, right); }
Record merged(const Record& left, const Record& right) { return match_detail::merged_rows(left, right); }
Record merged(const Record& left, Record&& right) { return match_detail::merged_rows(left, std::move(right)); }

ExecResult<bool> stream_part(const PatternMatcher& matcher, const PatternPart& part, const EvalContext& context,
                             RowSink sink) {
  if (part.element.kind() != PatternElement::Kind::Chain)
    return match_detail::match_shortest_part(matcher, part, context, sink);
  match_detail::ChainMatcher chain(matcher, part, part.element.chain(), context);
  return chain.run(sink);
}

ExecResult<RecordSet> collect_part(const PatternMatcher& matcher, const PatternPart& part,
                                   const EvalContext& context) {
  RecordSet rows;
  auto r = stream_part(matcher, part, context, [&](Record&& row) {
    rows.push_back(std::move(row));
    return true;
  });
  if (!r.ok()) return r.take_error();
  return rows;
}


bool has_variable_length(const PatternPart& part) {
  if (part.element.kind() != PatternElement::Kind::Chain) return false;
  for (const auto& hop : part.element.chain().chain)
    if (hop.first.length) return true;
  return false;
}

}  // namespace

RecordSet join_records(RecordSet left, RecordSet right) {
  RecordSet out;
  if (left.empty() || right.empty()) return out;
  if (is_unit_record_set(left)) {
    // The unit row joins every right row unchanged.
    out.reserve(right.size());
    for (Record& r : right) {
      Record row;
      record_extend(row, std::move(r));
      out.push_back(std::move(row));
    }
    return out;
  }
  // The shared, visible columns; when every row of each side has the same columns
  // the right rows are bucketed by them, otherwise every pair is checked.
  std::vector<std::string> shared;
  const bool uniform = same_columns(left) && same_columns(right);
  if (uniform) {
    for (const std::string& name : right.front().columns())
      if (!is_hidden_column(name) && record_get(left.front(), name) != nullptr) shared.push_back(name);
  }
  if (!uniform || shared.empty()) {
    for (const Record& l : left)
      for (const Record& r : right) {
        poll_interrupt();
        if (compatible(l, r)) out.push_back(merged(l, r));
      }
    return out;
  }
  auto key_of = [&](const Record& row) {
    size_t h = 0;
    for (const std::string& name : shared) h = h * 1000003u ^ join_hash(*record_get(row, name));
    return h;
  };
  std::unordered_map<size_t, std::vector<size_t>> buckets;
  for (size_t i = 0; i < right.size(); ++i) buckets[key_of(right[i])].push_back(i);
  for (const Record& l : left) {
    auto it = buckets.find(key_of(l));
    if (it == buckets.end()) continue;
    for (size_t i : it->second) {
      poll_interrupt();
      if (compatible(l, right[i])) out.push_back(merged(l, right[i]));
    }
  }
  return out;
}

namespace {

// The join of parts [from, to) of `pattern`, matched whole; empty as soon as one
// of them matches nothing.
ExecResult<RecordSet> join_parts(const PatternMatcher& matcher, const Pattern& pattern, const EvalContext& context,
                                 size_t from, size_t to) {
  RecordSet accumulated = unit_record_set();
  for (size_t i = from; i < to; ++i) {
    auto rows = collect_part(matcher, pattern.parts[i], context);
    if (!rows.ok()) return rows.take_error();
    if (rows->empty()) return RecordSet{};
    accumulated = join_records(std::move(accumulated), std::move(*rows));
    if (accumulated.empty()) break;
  }
  return accumulated;
}

}  // namespace

namespace {

// match_pattern's rows through a PartPlan, or nullopt when the parts are not
// planned. With `optional`, the parts without rows are left out first.
std::optional<ExecResult<RecordSet>> planned_rows(const PatternMatcher& matcher, const Pattern& pattern,
                                                  const EvalContext& context, bool optional) {
  std::vector<const PatternPart*> parts;
  for (const PatternPart& part : pattern.parts) parts.push_back(&part);
  auto plan = match_detail::PartPlan::make(matcher, parts, context);
  if (!plan) return std::nullopt;
  if (optional) {
    std::vector<const PatternPart*> found;
    for (size_t k = 0; k < parts.size(); ++k) {
      auto any = plan->part_has_rows(k);
      if (!any.ok()) return ExecResult<RecordSet>(any.take_error());
      if (*any) found.push_back(parts[k]);
    }
    if (found.empty()) return ExecResult<RecordSet>(unit_record_set());
    if (found.size() != parts.size()) {
      plan = match_detail::PartPlan::make(matcher, found, context);
      if (!plan) return std::nullopt;
    }
  }
  RecordSet rows;
  auto r = plan->run([&](Record&& row) {
    rows.push_back(std::move(row));
    return true;
  });
  if (!r.ok()) return ExecResult<RecordSet>(r.take_error());
  if (optional && rows.empty()) return ExecResult<RecordSet>(unit_record_set());
  return ExecResult<RecordSet>(std::move(rows));
}

}  // namespace

ExecResult<RecordSet> match_pattern(const PatternMatcher& matcher, const Pattern& pattern,
                                    const EvalContext& context, bool optional) {
  if (pattern.parts.size() >= 2 && !reference_pipeline_forced()) {
    if (auto planned = planned_rows(matcher, pattern, context, optional)) return std::move(*planned);
  }
  RecordSet accumulated = unit_record_set();
  for (const PatternPart& part : pattern.parts) {
    auto rows = collect_part(matcher, part, context);
    if (!rows.ok()) return rows.take_error();
    if (rows->empty()) {
      if (!optional) return RecordSet{};
      continue;
    }
    accumulated = join_records(std::move(accumulated), std::move(*rows));
  }
  if (optional && accumulated.empty()) return unit_record_set();
  return accumulated;
}

ExecResult<bool> stream_pattern_matches(const PatternMatcher& matcher, const Pattern& pattern,
                                        const EvalContext& context, FunctionRef<bool(Record&&)> sink) {
  if (pattern.parts.empty()) {
    Record unit;
    return sink(std::move(unit));
  }
  // One part streams: the last one with a variable-length hop (where the paths
  // may run into the millions), else the last one. The parts before it and the
  // parts after it are each matched whole and joined, and every streamed row
  // meets the rows of both sides that agree with it; the merged row has the
  // columns and values that match_pattern gives it.
  size_t streamed = pattern.parts.size() - 1;
  for (size_t i = pattern.parts.size(); i-- > 0;) {
    if (has_variable_length(pattern.parts[i])) {
      streamed = i;
      break;
    }
  }
  auto before = join_parts(matcher, pattern, context, 0, streamed);
  if (!before.ok()) return before.take_error();
  if (before->empty()) return true;
  auto after = join_parts(matcher, pattern, context, streamed + 1, pattern.parts.size());
  if (!after.ok()) return after.take_error();
  if (after->empty()) return true;
  const RecordSet& left = *before;
  const RecordSet& right = *after;
  const bool left_unit = is_unit_record_set(left);
  const bool right_unit = is_unit_record_set(right);
  return stream_part(matcher, pattern.parts[streamed], context, [&](Record&& row) {
    if (left_unit && right_unit) return sink(std::move(row));
    for (const Record& l : left) {
      if (!compatible(l, row)) continue;
      Record middle = left_unit ? row : merged(l, row);
      for (const Record& r : right) {
        poll_interrupt();
        if (right_unit) {
          if (!sink(std::move(middle))) return false;
          break;
        }
        if (compatible(middle, r) && !sink(merged(middle, r))) return false;
      }
    }
    return true;
  });
}

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether part k can be matched from the node an earlier part bound to its start
// variable instead of over the whole graph: a plain chain whose only variable in
// common with the earlier parts is its start, unbound outside the pattern, and
// without property maps, so that matching it can fail on no node.
bool matched_from_start(const PatternPart& part, const std::vector<std::string>& earlier, const EvalContext& context) {
  if (part.element.kind() != PatternElement::Kind::Chain || part.variable) return false;
  const PatternChain& chain = part.element.chain();
  const auto& start = chain.start.variable;
  if (!start || !contains(earlier, *start) || context.lookup(*start) != nullptr) return false;
  if (chain.start.properties) return false;
  for (const auto& [rel, node] : chain.chain) {
    if (rel.properties || node.properties) return false;
    if ((rel.variable && (contains(earlier, *rel.variable) || *rel.variable == *start)) ||
        (node.variable && (contains(earlier, *node.variable) || *node.variable == *start)))
      return false;
  }
  return true;
}

// Two parts, the second continuing from the first one's node: the first part's
// rows are joined as they come, each with the second part's rows from its node.
// The second part has no property maps, so it can fail on no node and its probe
// can come first; when it has no rows at all, the first part still runs whole for
// its errors.
ExecResult<bool> stream_second_part_from_start(const PatternMatcher& matcher, const Pattern& pattern,
                                               const EvalContext& context, FunctionRef<bool(Record&&)> sink) {
  const PatternPart& second = pattern.parts[1];
  bool any = false;
  auto probe = stream_part(matcher, second, context, [&](Record&&) {
    any = true;
    return false;
  });
  if (!probe.ok()) return probe.take_error();
  if (!any) {
    auto whole = stream_part(matcher, pattern.parts[0], context, [](Record&&) { return true; });
    if (!whole.ok()) return whole.take_error();
    return true;
  }
  match_detail::ChainMatcher from_start(matcher, second, second.element.chain(), context);
  const std::string& start = *second.element.chain().start.variable;
  std::optional<ExecutionError> error;
  bool stopped = false;
  auto first = stream_part(matcher, pattern.parts[0], context, [&](Record&& row) {
    const Value* node = record_get(row, start);
    if (node == nullptr || !node->is(Value::Kind::Node)) return true;
    // The parts share only the start node, which run_from holds to: every row of
    // the second part agrees with the first part's row.
    auto r = from_start.run_from(node->node_id(), [&](Record&& more) {
      stopped = !sink(merged(row, std::move(more)));
      return !stopped;
    });
    if (!r.ok()) {
      error = std::move(r.error());
      return false;
    }
    return !stopped;
  });
  if (error) return fail(std::move(*error));
  if (!first.ok()) return first.take_error();
  return !stopped;
}

}  // namespace

ExecResult<bool> stream_joined_matches(const PatternMatcher& matcher, const Pattern& pattern,
                                       const EvalContext& context, FunctionRef<bool(Record&&)> sink,
                                       const std::vector<match_detail::NodePin>* pins) {
  const size_t n = pattern.parts.size();
  if (n == 0 || (n == 1 && (pins == nullptr || pins->empty() || reference_pipeline_forced())))
    return stream_pattern_matches(matcher, pattern, context, sink);
  if (reference_pipeline_forced()) {
    // Every part whole, joined in the written order.
    auto rows = match_pattern(matcher, pattern, context, false);
    if (!rows.ok()) return rows.take_error();
    for (Record& row : *rows)
      if (!sink(std::move(row))) return false;
    return true;
  }
  {
    std::vector<const PatternPart*> parts;
    for (const PatternPart& part : pattern.parts) parts.push_back(&part);
    if (auto plan = match_detail::PartPlan::make(matcher, parts, context, pins)) return plan->run(sink);
  }
  if (n == 1) return stream_pattern_matches(matcher, pattern, context, sink);
  if (n == 2) {
    std::vector<std::string> earlier;
    add_part_variables(pattern.parts[0], earlier);
    if (matched_from_start(pattern.parts[1], earlier, context))
      return stream_second_part_from_start(matcher, pattern, context, sink);
  }
  // Every part is matched whole first, so that each part's errors surface as in
  // match_pattern; a part without rows ends the match before the later ones run.
  // A part that continues from an earlier part's node (matched_from_start) is
  // only probed for a first row here, and matched from that node for each row of
  // the earlier parts: its rows there are the whole part's rows that agree with
  // the row, in the same order, as the whole part lists each start's rows together.
  std::vector<RecordSet> parts(n);
  std::vector<std::unique_ptr<match_detail::ChainMatcher>> from_start(n);
  std::vector<std::string> earlier;
  for (size_t k = 0; k < n; ++k) {
    const PatternPart& part = pattern.parts[k];
    if (k > 0 && matched_from_start(part, earlier, context)) {
      from_start[k] = std::make_unique<match_detail::ChainMatcher>(matcher, part, part.element.chain(), context);
      bool any = false;
      auto probe = stream_part(matcher, part, context, [&](Record&&) {
        any = true;
        return false;
      });
      if (!probe.ok()) return probe.take_error();
      if (!any) return true;
    } else {
      auto rows = collect_part(matcher, part, context);
      if (!rows.ok()) return rows.take_error();
      if (rows->empty()) return true;
      parts[k] = std::move(*rows);
    }
    add_part_variables(part, earlier);
  }
  // Bucketing needs one column list per part, as join_records does.
  std::vector<PartCandidates> candidates;
  candidates.reserve(n);
  bool uniform = true;
  std::vector<std::string> seen_columns;
  for (size_t k = 0; k < n; ++k) {
    uniform = uniform && !from_start[k] && same_columns(parts[k]);
    std::vector<std::string> shared;
    if (uniform && k > 0) {
      for (const std::string& name : parts[k].front().columns())
        if (!is_hidden_column(name) && contains(seen_columns, name)) shared.push_back(name);
    }
    if (uniform)
      for (const std::string& name : parts[k].front().columns()) seen_columns.push_back(name);
    candidates.emplace_back(parts[k], shared);
  }
  // Nested loops, the first part outermost: the rows come in the order of the
  // repeated join, each merged row built once per prefix.
  std::vector<Record> prefix(n + 1);
  std::vector<const std::vector<size_t>*> rows_of(n);
  std::vector<std::vector<size_t>> all(n);
  std::vector<size_t> at(n, 0);
  std::optional<ExecutionError> error;
  bool stopped = false;
  // The rows of part k for the row prefix[k]. The last part, continuing from an
  // earlier node, hands its rows on as it finds them.
  auto enter = [&](size_t k) {
    at[k] = 0;
    if (from_start[k]) {
      parts[k].clear();
      rows_of[k] = nullptr;
      const std::string& start = *pattern.parts[k].element.chain().start.variable;
      const Value* node = record_get(prefix[k], start);
      if (node == nullptr || !node->is(Value::Kind::Node)) return;
      const bool last = k + 1 == n;
      auto r = from_start[k]->run_from(node->node_id(), [&](Record&& row) {
        if (!last) {
          parts[k].push_back(std::move(row));
          return true;
        }
        if (!compatible(prefix[k], row)) return true;
        stopped = !sink(merged(prefix[k], std::move(row)));
        return !stopped;
      });
      if (last) {
        if (!r.ok()) error = std::move(r.error());
        return;
      }
      if (!r.ok()) {
        error = std::move(r.error());
        return;
      }
    }
    rows_of[k] = candidates[k].lookup(prefix[k], all[k]);
  };
  size_t k = 0;
  enter(0);
  while (true) {
    if (error) return fail(std::move(*error));
    if (stopped) return false;
    if (rows_of[k] == nullptr || at[k] == rows_of[k]->size()) {
      if (k == 0) return true;
      --k;
      ++at[k];
      continue;
    }
    const Record& row = parts[k][(*rows_of[k])[at[k]]];
    if (!compatible(prefix[k], row)) {
      ++at[k];
      continue;
    }
    prefix[k + 1] = merged(prefix[k], row);
    if (k + 1 == n) {
      if (!sink(std::move(prefix[n]))) return false;
      ++at[k];
      continue;
    }
    ++k;
    enter(k);
  }
}

namespace {

// A pattern of one hop between a node the row binds and an end it leaves
// anonymous (or names without binding it), with no labels, property maps,
// relationship variable or length on either: it matches when the bound node has
// a relationship of a wanted type in the hop's direction, which the store counts
// from its lists. Absent for every other pattern (and under the reference
// pipeline, which walks).
std::optional<bool> adjacent_exists(const PatternMatcher& matcher, const Pattern& pattern,
                                    const EvalContext& context) {
  if (pattern.parts.size() != 1 || pattern.parts[0].variable) return std::nullopt;
  const PatternElement& element = pattern.parts[0].element;
  if (element.kind() != PatternElement::Kind::Chain || element.chain().chain.size() != 1) return std::nullopt;
  const PatternChain& chain = element.chain();
  const auto& [rel, far] = chain.chain[0];
  if (rel.variable || rel.length || rel.properties) return std::nullopt;
  for (const NodePattern* end : {&chain.start, &far})
    if (!end->labels.empty() || end->properties) return std::nullopt;
  auto bound_node = [&](const NodePattern& end) -> const Value* {
    if (!end.variable) return nullptr;
    return context.lookup(*end.variable);
  };
  const Value* start = bound_node(chain.start);
  const Value* end = bound_node(far);
  // Exactly one end bound, to a node; the other free.
  const Value* bound = start != nullptr ? start : end;
  if ((start != nullptr) == (end != nullptr) || !bound->is(Value::Kind::Node)) return std::nullopt;
  if (chain.start.variable && far.variable && *chain.start.variable == *far.variable) return std::nullopt;
  if (reference_pipeline_forced()) return std::nullopt;
  RelationshipDirection direction = rel.direction;
  if (start == nullptr && direction != RelationshipDirection::Both)
    direction = direction == RelationshipDirection::Outgoing ? RelationshipDirection::Incoming
                                                             : RelationshipDirection::Outgoing;
  const uint64_t node = bound->node_id();
  if (direction == RelationshipDirection::Both)  // a node without outgoing relationships has no self-loop
    return match_detail::count_adjacent(matcher.store, node, RelationshipDirection::Outgoing, rel.types) != 0 ||
           match_detail::count_adjacent(matcher.store, node, RelationshipDirection::Incoming, rel.types) != 0;
  return match_detail::count_adjacent(matcher.store, node, direction, rel.types) != 0;
}

}  // namespace

ExecResult<bool> pattern_has_match(const PatternMatcher& matcher, const Pattern& pattern,
                                   const EvalContext& context) {
  if (auto found = adjacent_exists(matcher, pattern, context)) return *found;
  bool found = false;
  auto r = stream_pattern_matches(matcher, pattern, context, [&](Record&&) {
    found = true;
    return false;
  });
  if (!r.ok()) return r.take_error();
  return found;
}

}  // namespace kyv

// The pattern matching driver: each part on its own, then the join of the parts.
#include "kyv/exec/pattern_matcher.h"

#include <unordered_map>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/chain_matcher.h"
#include "kyv/value/value_order.h"

namespace kyv {

namespace {

using match_detail::RowSink;

// Hands each row of one part to `sink` as it is found; the sink returns false to stop the search
// early.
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

// Columns whose names start with two underscores neither link two parts nor make their rows
// disagree.
bool is_hidden(const std::string& name) { return name.size() >= 2 && name[0] == '_' && name[1] == '_'; }

// A hash consistent with values_equal for the kinds that joins meet most (nodes,
// relationships, numbers, strings); every other kind shares one bucket per kind
// family and is told apart by values_equal.
size_t join_hash(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Node: return std::hash<uint64_t>{}(v.as_node().id) ^ 0x9e3779b97f4a7c15ULL;
    case Value::Kind::Relationship: return std::hash<uint64_t>{}(v.as_relationship().id) ^ 0x7f4a7c159e3779b9ULL;
    case Value::Kind::Integer: {
      // Integers are hashed as doubles so that 1 and 1.0 share a bucket, and both zeros are folded
      // into 0.0. Large integers that round to the same double merely collide; values_equal still
      // separates them.
      double d = static_cast<double>(v.as_int());
      return std::hash<double>{}(d == 0 ? 0.0 : d);
    }
    case Value::Kind::Float: {
      double d = v.as_float();
      return std::hash<double>{}(d == 0 ? 0.0 : d);
    }
    case Value::Kind::String: return std::hash<std::string>{}(v.as_string());
    default: return static_cast<size_t>(v.kind()) * 0x51ed27u;
  }
}

// Rows agree unless a visible column present in both holds different values; a column missing on
// either side is no conflict. Rows with no column in common therefore always agree.
bool compatible(const Record& left, const Record& right) {
  for (const std::string& name : right.columns) {
    if (is_hidden(name)) continue;
    const Value* r = record_get(right, name);
    const Value* l = record_get(left, name);
    if (r != nullptr && l != nullptr && !values_equal(*l, *r)) return false;
  }
  return true;
}

Record merged(const Record& left, const Record& right) {
  Record out = left;
  record_merge(out, right);
  return out;
}

bool same_columns(const RecordSet& rows) {
  for (const Record& r : rows)
    if (r.columns != rows.front().columns) return false;
  return true;
}

}  // namespace

// An empty side gives an empty result. Without shared columns every pair agrees, so 3 left and 4
// right rows give 12. Output follows the left order and, within it, the right order on both
// routes, since buckets are filled by ascending index.
RecordSet join_records(RecordSet left, RecordSet right) {
  RecordSet out;
  if (left.empty() || right.empty()) return out;
  // The shared, visible columns; when every row of each side has the same columns
  // the right rows are bucketed by them, otherwise every pair is checked.
  std::vector<std::string> shared;
  const bool uniform = same_columns(left) && same_columns(right);
  if (uniform) {
    for (const std::string& name : right.front().columns)
      if (!is_hidden(name) && record_get(left.front(), name) != nullptr) shared.push_back(name);
  }
  if (!uniform || shared.empty()) {
    for (const Record& l : left)
      for (const Record& r : right)
        if (compatible(l, r)) out.push_back(merged(l, r));
    return out;
  }
  auto key_of = [&](const Record& row) {
    size_t h = 0;
    // The lookup needs no null check: `shared` is filled only when all rows of a side have the
    // same columns, so each row has each of these names.
    for (const std::string& name : shared) h = h * 1000003u ^ join_hash(*record_get(row, name));
    return h;
  };
  std::unordered_map<size_t, std::vector<size_t>> buckets;
  for (size_t i = 0; i < right.size(); ++i) buckets[key_of(right[i])].push_back(i);
  for (const Record& l : left) {
    // An equal hash only nominates rows; compatible still decides, as different values can share a
    // bucket.
    auto it = buckets.find(key_of(l));
    if (it == buckets.end()) continue;
    for (size_t i : it->second)
      if (compatible(l, right[i])) out.push_back(merged(l, right[i]));
  }
  return out;
}

ExecResult<RecordSet> match_pattern(const PatternMatcher& matcher, const Pattern& pattern,
                                    const EvalContext& context, bool optional) {
  // A join with an empty side yields nothing, so the fold must start from the unit set rather than
  // from an empty one.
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
  // Reached with no rows when parts matched separately but their rows disagree; an optional match
  // then still yields the unit set.
  if (optional && accumulated.empty()) return unit_record_set();
  return accumulated;
}

// Answers yes or no without building the full join. With a single part the loop below does not
// run, and the first row found is compared with the unit set alone. Errors from matching are
// passed on, not read as "no match".
ExecResult<bool> pattern_has_match(const PatternMatcher& matcher, const Pattern& pattern,
                                   const EvalContext& context) {
  if (pattern.parts.empty()) return true;
  // Every part but the last is matched whole; the last streams until one of its
  // rows agrees with a row of the others.
  RecordSet accumulated = unit_record_set();
  for (size_t i = 0; i + 1 < pattern.parts.size(); ++i) {
    auto rows = collect_part(matcher, pattern.parts[i], context);
    if (!rows.ok()) return rows.take_error();
    if (rows->empty()) return false;
    accumulated = join_records(std::move(accumulated), std::move(*rows));
    // Nothing can agree with an empty join, so the remaining parts need not be searched.
    if (accumulated.empty()) return false;
  }
  bool found = false;
  auto r = stream_part(matcher, pattern.parts.back(), context, [&](Record&& row) {
    for (const Record& l : accumulated)
      if (compatible(l, row)) {
        found = true;
        // One agreeing row settles the answer; returning false ends the search of the last part.
        return false;
      }
    return true;
  });
  if (!r.ok()) return r.take_error();
  return found;
}

}  // namespace kyv

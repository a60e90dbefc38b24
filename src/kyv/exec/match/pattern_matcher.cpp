// The pattern matching driver: each part on its own, then the join of the parts.
#include "kyv/exec/match/pattern_matcher.h"

#include <unordered_map>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/match/chain_matcher.h"
#include "kyv/value/value_order.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

using match_detail::RowSink;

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


// A hash consistent with values_equal for the kinds that joins meet most (nodes,
// relationships, numbers, strings); every other kind shares one bucket per kind
// family and is told apart by values_equal.
size_t join_hash(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Node: return std::hash<uint64_t>{}(v.as_node().id) ^ 0x9e3779b97f4a7c15ULL;
    case Value::Kind::Relationship: return std::hash<uint64_t>{}(v.as_relationship().id) ^ 0x7f4a7c159e3779b9ULL;
    case Value::Kind::Integer: {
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

bool compatible(const Record& left, const Record& right) {
  for (const std::string& name : right.columns) {
    if (is_hidden_column(name)) continue;
    const Value* r = record_get(right, name);
    const Value* l = record_get(left, name);
    if (r != nullptr && l != nullptr && !values_equal(*l, *r)) return false;
  }
  return true;
}

Record merged(const Record& left, const Record& right) {
  Record out = left;
  record_extend(out, right);
  return out;
}

bool same_columns(const RecordSet& rows) {
  for (const Record& r : rows)
    if (r.columns != rows.front().columns) return false;
  return true;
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
    for (const std::string& name : right.front().columns)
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

ExecResult<RecordSet> match_pattern(const PatternMatcher& matcher, const Pattern& pattern,
                                    const EvalContext& context, bool optional) {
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

ExecResult<bool> pattern_has_match(const PatternMatcher& matcher, const Pattern& pattern,
                                   const EvalContext& context) {
  bool found = false;
  auto r = stream_pattern_matches(matcher, pattern, context, [&](Record&&) {
    found = true;
    return false;
  });
  if (!r.ok()) return r.take_error();
  return found;
}

}  // namespace kyv

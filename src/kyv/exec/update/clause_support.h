// Helpers shared by the updating clauses.
//
// Every loop of an updating clause counts its rows as steps of work
// (poll_interrupt), and every change is one more step (the journaled store's):
// a clause that writes for long stops on Ctrl-C as a long read does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/record.h"
#include "kyv/value/errors.h"
#include "kyv/value/property_key.h"
#include "kyv/value/property_value.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

struct PatternProperties;

// The context one row is evaluated in: the caller's context with the row's
// columns bound over it. The caller's context is never changed.
inline EvalContext row_context(const EvalContext& base, const Record& row) {
  EvalContext c = EvalContext::layered_over(base);
  c.bind_record(row);
  return c;
}

// What a caller that evaluates one written property map for many rows keeps
// from row to row: the stored key of each of its names, in order, and for each
// name read from a map-valued variable, the position it had in the last map.
struct PatternKeys {
  std::vector<PropertyKey> keys;
  std::vector<size_t> positions;

  // The entry `name` of `map`, looked for first at entry i's last position.
  const Value* find(size_t i, const ValueMap& map, const std::string& name) {
    size_t& at = positions[i];
    if (at < map.size() && map.at_index(at).first == name) return &map.at_index(at).second;
    const size_t found = map.index_of(name);
    if (found == ValueMap::npos) return nullptr;
    at = found;
    return &map.at_index(found).second;
  }
};

// value_to_property_value of a value read in place: texts and lists are not
// copied as values first.
PropertyValue stored_form(const Value& v);

// Whether `value` may be stored as one property: no maps and no graph values,
// in lists at any depth either (the error SET gives otherwise).
ExecStatus check_property_value(const Value& value);

// The property map written in a node or relationship pattern, evaluated for
// storing: a `$param` that is missing or not a map gives an empty map.
// `keys`, when given, belongs to this written map.
ExecResult<PropertyMap> evaluate_pattern_properties(const ExpressionEvaluator& evaluator,
                                                    const std::optional<PatternProperties>& properties,
                                                    const EvalContext& context, PatternKeys* keys = nullptr);

}  // namespace kyv

// CREATE: for every row, the pattern's nodes (reusing those the row binds) and
// relationships, with the new entities bound in the row.
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/update/pattern_creator.h"
#include "kyv/exec/update/updating_clauses.h"
#include "kyv/store/graph_backend.h"

namespace kyv {

ExecResult<PropertyMap> evaluate_pattern_properties(const ExpressionEvaluator& evaluator,
                                                    const std::optional<PatternProperties>& properties,
                                                    const EvalContext& context,
                                                    const std::vector<PropertyKey>* keys) {
  // The written map and a parameter's map hold each name once.
  PropertyMap map;
  if (!properties) return map;
  if (properties->kind() == PatternProperties::Kind::Parameter) {
    const Value* p = context.parameter(properties->parameter());
    if (p == nullptr || !p->is(Value::Kind::Map)) return map;
    map.reserve(p->as_map().size());
    for (const auto& [key, value] : p->as_map()) map.push_back_unique(key, value_to_property_value(value));
    return map;
  }
  const ExpressionMap& written = properties->map();
  map.reserve(written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    const auto& [name, expression] = written.at_index(i);
    auto v = evaluate(evaluator, expression, context);
    if (!v.ok()) return v.take_error();
    if (keys != nullptr)
      map.push_back_unique((*keys)[i], value_to_property_value(std::move(*v)));
    else
      map.push_back_unique(name, value_to_property_value(std::move(*v)));
  }
  return map;
}

ExecResult<ClauseResult> execute_create(Executor& executor, const std::vector<PatternPart>& parts,
                                        const EvalContext& context, RecordSet records) {
  KYV_TRY_STATUS(check_creatable(parts));
  ClauseResult result;
  PatternCreator creator(executor, result.stats);
  // Each row's working context starts empty over the caller's; one context serves
  // every row, emptied before the next. The rows become the output in place.
  EvalContext working = EvalContext::layered_over(context);
  for (Record& row : records) {
    working.load_record(row);
    for (const PatternPart& part : parts) KYV_TRY_STATUS(creator.create_part(part, working, row));
  }
  result.records = std::move(records);
  result.stats.derive_counters();
  return result;
}

}  // namespace kyv

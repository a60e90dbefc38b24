// CREATE: for every row, the pattern's nodes (reusing those the row binds) and
// relationships, with the new entities bound in the row.
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/update/pattern_creator.h"
#include "kyv/exec/update/property_map_filler.h"
#include "kyv/exec/update/updating_clauses.h"
#include "kyv/store/graph_backend.h"

namespace kyv {


PropertyValue stored_form(const Value& v) {
  // A text is stored from its shared block and a list element by element; the
  // other kinds are cheap to copy or rare.
  if (v.is(Value::Kind::String)) return PropertyValue::string(v.shared_string());
  if (v.is(Value::Kind::List)) {
    PropertyList out;
    out.reserve(v.as_list().size());
    for (const Value& e : v.as_list()) out.push_back(stored_form(e));
    return PropertyValue::list(std::move(out));
  }
  return value_to_property_value(v);
}

ExecResult<PropertyMap> evaluate_pattern_properties(const ExpressionEvaluator& evaluator,
                                                    const std::optional<PatternProperties>& properties,
                                                    const EvalContext& context, PatternKeys* keys) {
  // The written map and a parameter's map hold each name once.
  if (!properties) return PropertyMap();
  if (properties->kind() == PatternProperties::Kind::Parameter) {
    const Value* p = context.parameter(properties->parameter());
    if (p == nullptr || !p->is(Value::Kind::Map)) return PropertyMap();
    PropertyMapFiller filler(p->as_map().size());
    for (const auto& [key, value] : p->as_map()) filler.add(intern_property_key(key), stored_form(value));
    return filler.take();
  }
  const ExpressionMap& written = properties->map();
  PropertyMapFiller filler(written.size());
  // `row.name` over a map-valued variable is read in place, not evaluated into a
  // copy. Entries that read one variable (the common `{a: row.a, b: row.b}`) look
  // it up once, and each name is tried first where the previous row had it: the
  // rows of one list mostly share their maps' order.
  const std::string* last_name = nullptr;
  const Value* last_bound = nullptr;
  for (size_t i = 0; i < written.size(); ++i) {
    const auto& [name, expression] = written.at_index(i);
    auto key = [&] { return keys != nullptr ? keys->keys[i] : intern_property_key(name); };
    const auto* access = expression.get_if<ex::PropertyAccess>();
    const auto* variable = access != nullptr ? access->object->get_if<ex::Variable>() : nullptr;
    if (variable != nullptr) {
      if (last_name == nullptr || *last_name != variable->name) {
        last_name = &variable->name;
        last_bound = context.lookup(variable->name, variable->hint);
      }
      if (last_bound != nullptr && last_bound->is(Value::Kind::Map)) {
        const ValueMap& map = last_bound->as_map();
        const Value* entry = keys != nullptr ? keys->find(i, map, access->key) : map.find(access->key);
        filler.add(key(), entry != nullptr ? stored_form(*entry) : PropertyValue::null());
        continue;
      }
    }
    auto v = evaluate(evaluator, expression, context);
    if (!v.ok()) return v.take_error();
    filler.add(key(), value_to_property_value(std::move(*v)));
  }
  return filler.take();
}

ExecStatus create_for_rows(PatternCreator& creator, const std::vector<PatternPart>& parts, const EvalContext& context,
                           RecordSet& rows) {
  // One working context over the caller's views each row in turn, so that what
  // CREATE binds in the row is bound in the context too.
  EvalContext working = EvalContext::layered_over(context);
  for (Record& row : rows) {
    poll_interrupt();
    working.load_record_view(row);
    for (const PatternPart& part : parts) KYV_TRY_STATUS(creator.create_part(part, working, row));
  }
  return Unit{};
}

ExecResult<ClauseResult> execute_create(Executor& executor, const std::vector<PatternPart>& parts,
                                        const EvalContext& context, RecordSet records) {
  KYV_TRY_STATUS(check_creatable(parts));
  ClauseResult result;
  PatternCreator creator(executor, result.stats, /*context_views_row=*/true);
  // The rows become the output in place.
  KYV_TRY_STATUS(create_for_rows(creator, parts, context, records));
  result.records = std::move(records);
  result.stats.derive_counters();
  return result;
}

}  // namespace kyv

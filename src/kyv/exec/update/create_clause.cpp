// CREATE: for every row, the pattern's nodes (reusing those the row binds) and
// relationships, with the new entities bound in the row.
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator_parts.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/update/pattern_creator.h"
#include "kyv/exec/update/updating_clauses.h"
#include "kyv/store/graph_backend.h"

namespace kyv {

namespace {

// The entries of a map being made, gathered so that the map gets its block once
// (a map filled entry by entry moves to a new block at every size up to four).
// A few entries sit inline; more go to the heap.
class PropertyMapFiller {
 public:
  explicit PropertyMapFiller(size_t n) {
    if (n > kInline) {
      spill_keys_.reserve(n);
      spill_values_.reserve(n);
    }
  }
  void add(PropertyKey key, PropertyValue value) {
    if (spill_keys_.capacity() == 0) {
      keys_[count_] = key;
      values_[count_] = std::move(value);
    } else {
      spill_keys_.push_back(key);
      spill_values_.push_back(std::move(value));
    }
    ++count_;
  }
  // REQUIRES: the keys added are distinct.
  PropertyMap take() {
    PropertyMap map;
    if (spill_keys_.capacity() == 0) {
      map.assign_unique(keys_, values_, count_);
    } else {
      map.assign_unique(spill_keys_.data(), spill_values_.data(), count_);
    }
    return map;
  }

 private:
  static constexpr size_t kInline = 8;
  size_t count_ = 0;
  PropertyKey keys_[kInline];
  PropertyValue values_[kInline];
  std::vector<PropertyKey> spill_keys_;
  std::vector<PropertyValue> spill_values_;
};

}  // namespace

ExecResult<PropertyMap> evaluate_pattern_properties(const ExpressionEvaluator& evaluator,
                                                    const std::optional<PatternProperties>& properties,
                                                    const EvalContext& context,
                                                    const std::vector<PropertyKey>* keys) {
  // The written map and a parameter's map hold each name once.
  if (!properties) return PropertyMap();
  if (properties->kind() == PatternProperties::Kind::Parameter) {
    const Value* p = context.parameter(properties->parameter());
    if (p == nullptr || !p->is(Value::Kind::Map)) return PropertyMap();
    PropertyMapFiller filler(p->as_map().size());
    for (const auto& [key, value] : p->as_map()) filler.add(intern_property_key(key), value_to_property_value(value));
    return filler.take();
  }
  const ExpressionMap& written = properties->map();
  PropertyMapFiller filler(written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    const auto& [name, expression] = written.at_index(i);
    auto key = [&] { return keys != nullptr ? (*keys)[i] : intern_property_key(name); };
    // `row.name` over a map-valued row is read in place, not evaluated into a copy.
    const Value* entry = nullptr;
    if (const auto* access = expression.get_if<ex::PropertyAccess>();
        access != nullptr && eval::bound_map_entry(*access, context, entry)) {
      filler.add(key(), entry != nullptr ? value_to_property_value(*entry) : PropertyValue::null());
      continue;
    }
    auto v = evaluate(evaluator, expression, context);
    if (!v.ok()) return v.take_error();
    filler.add(key(), value_to_property_value(std::move(*v)));
  }
  return filler.take();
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

// CREATE: for every row, the pattern's nodes (reusing those the row binds) and
// relationships, with the new entities bound in the row.
#include "kyv/cypher/ast/query.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/entity_values.h"
#include "kyv/exec/update/updating_clauses.h"
#include "kyv/store/graph_backend.h"

namespace kyv {

namespace {

ExecutionError semantic(std::string text) { return ExecutionError::constraint_violation("Semantic error: " + text); }

// What CREATE cannot build, refused before anything is written.
ExecStatus check_creatable(const std::vector<PatternPart>& parts) {
  for (const PatternPart& part : parts) {
    if (part.element.kind() != PatternElement::Kind::Chain)
      return fail(semantic("shortestPath and allShortestPaths cannot be used in CREATE"));
    for (const auto& [rel, node] : part.element.chain().chain) {
      if (rel.length) return fail(semantic("Variable length relationships cannot be used in CREATE"));
      if (rel.types.size() != 1)
        return fail(semantic("Exactly one relationship type must be specified for CREATE"));
    }
  }
  return Unit{};
}

class Creator {
 public:
  Creator(Executor& executor, MutationStats& stats) : executor_(executor), evaluator_(executor.evaluator()), stats_(stats) {}

  // Creates one part for the row; binds its variables in `out` and `context`.
  ExecStatus create_part(const PatternPart& part, EvalContext& context, Record& out) {
    const PatternChain& chain = part.element.chain();
    std::vector<Value> nodes, rels;
    auto start = resolve_node(chain.start, context, out);
    if (!start.ok()) return start.take_error();
    uint64_t current = *start;
    if (part.variable) nodes.push_back(node_value(current));
    for (const auto& [rel, node] : chain.chain) {
      auto props = evaluate_pattern_properties(evaluator_, rel.properties, context);
      if (!props.ok()) return props.take_error();
      auto target = resolve_node(node, context, out);
      if (!target.ok()) return target.take_error();
      const bool incoming = rel.direction == RelationshipDirection::Incoming;
      const uint64_t from = incoming ? *target : current;
      const uint64_t to = incoming ? current : *target;
      std::vector<std::string> non_null = non_null_keys(*props);
      auto id = executor_.store.create_relationship(from, to, rel.types.front(), std::move(*props));
      if (!id.ok()) return id.take_error();
      ++stats_.relationships_created;
      stats_.created_relationships.insert(*id);
      for (std::string& key : non_null) stats_.set_relationship_properties.insert(EntityProperty{*id, std::move(key)});
      if (rel.variable || part.variable) {
        auto value = read_relationship_value(executor_.store, *id);
        Value v = value ? *value : Value::null();
        if (rel.variable) record_insert(out, *rel.variable, v);
        if (part.variable) rels.push_back(v);
      }
      current = *target;
      if (part.variable) nodes.push_back(node_value(current));
    }
    if (part.variable) {
      PathValue path;
      for (const Value& n : nodes)
        if (n.is(Value::Kind::Node)) path.nodes.push_back(n.as_node());
      for (const Value& r : rels)
        if (r.is(Value::Kind::Relationship)) path.relationships.push_back(r.as_relationship());
      Value p = Value::path(std::move(path));
      record_insert(out, *part.variable, p);
      context.set(*part.variable, std::move(p));
    }
    return Unit{};
  }

 private:
  Value node_value(uint64_t id) {
    auto v = read_node_value(executor_.store, id);
    return v ? *v : Value::null();
  }

  static std::vector<std::string> non_null_keys(const PropertyMap& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map)
      if (!value.is(PropertyValue::Kind::Null)) keys.push_back(key);
    return keys;
  }

  // The id of the node the pattern stands for: the node its variable holds, or a
  // new node.
  ExecResult<uint64_t> resolve_node(const NodePattern& pattern, EvalContext& context, Record& out) {
    if (pattern.variable) {
      if (const Value* bound = context.lookup(*pattern.variable)) {
        if (!bound->is(Value::Kind::Node))
          return fail(semantic("Cannot create node `" + *pattern.variable + "`: the variable is bound to " +
                               type_name(*bound)));
        if (!pattern.labels.empty() || pattern.properties)
          return fail(semantic("Cannot add labels or properties to node `" + *pattern.variable +
                               "` in CREATE: the variable is already bound"));
        return bound->node_id();
      }
    }
    auto props = evaluate_pattern_properties(evaluator_, pattern.properties, context);
    if (!props.ok()) return props.take_error();
    std::vector<std::string> new_labels = collect_new_labels(pattern.labels, executor_.store);
    std::vector<std::string> non_null = non_null_keys(*props);
    uint64_t id = executor_.store.create_node(pattern.labels, std::move(*props));
    ++stats_.nodes_created;
    stats_.created_nodes.insert(id);
    for (std::string& label : new_labels) stats_.added_labels.insert(std::move(label));
    for (std::string& key : non_null) stats_.set_node_properties.insert(EntityProperty{id, std::move(key)});
    if (pattern.variable) {
      Value v = node_value(id);
      record_insert(out, *pattern.variable, v);
      context.set(*pattern.variable, std::move(v));
    }
    return id;
  }

  Executor& executor_;
  ExpressionEvaluator evaluator_;
  MutationStats& stats_;
};

}  // namespace

ExecResult<PropertyMap> evaluate_pattern_properties(const ExpressionEvaluator& evaluator,
                                                    const std::optional<PatternProperties>& properties,
                                                    const EvalContext& context) {
  PropertyMap map;
  if (!properties) return map;
  if (properties->kind() == PatternProperties::Kind::Parameter) {
    const Value* p = context.parameter(properties->parameter());
    if (p == nullptr || !p->is(Value::Kind::Map)) return map;
    for (const auto& [key, value] : p->as_map()) map.insert(key, value_to_property_value(value));
    return map;
  }
  for (const auto& [key, expression] : properties->map()) {
    auto v = evaluate(evaluator, expression, context);
    if (!v.ok()) return v.take_error();
    map.insert(key, value_to_property_value(std::move(*v)));
  }
  return map;
}

ExecResult<ClauseResult> execute_create(Executor& executor, const std::vector<PatternPart>& parts,
                                        const EvalContext& context, RecordSet records) {
  KYV_TRY_STATUS(check_creatable(parts));
  ClauseResult result;
  Creator creator(executor, result.stats);
  result.records.reserve(records.size());
  for (Record& row : records) {
    EvalContext working = row_context(context, row);
    Record out = std::move(row);
    for (const PatternPart& part : parts) KYV_TRY_STATUS(creator.create_part(part, working, out));
    result.records.push_back(std::move(out));
  }
  result.stats.derive_counters();
  return result;
}

}  // namespace kyv

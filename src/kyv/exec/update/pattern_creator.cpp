/*
 * Turns the parts of a CREATE pattern into nodes and relationships in the store, one part and one
 * row per create_part call. check_creatable comes first, since create_part takes for granted the
 * shapes it rules out. create_part walks the chain from left to right, with resolve_node giving
 * the id of each end, and every new entity is stored, then counted in the shared statistics, then
 * put in the row if it has a variable. The caches for keys and labels last across calls and partly
 * go by the addresses of pattern objects, so the syntax tree must stay in place while a creator is
 * in use.
 */
#include "kyv/exec/update/pattern_creator.h"

#include <algorithm>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/run/entity_values.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/store/graph_backend.h"

namespace kyv {

namespace {

ExecutionError semantic_error(std::string text) { return ExecutionError::constraint_violation("Semantic error: " + text); }

}  // namespace

// Rejects a part before anything is written. create_part calls chain() without looking at the kind
// and takes types.front(), so both rely on this check.
ExecStatus check_creatable(const PatternPart& part) {
  if (part.element.kind() != PatternElement::Kind::Chain)
    return fail(semantic_error("shortestPath and allShortestPaths cannot be used in CREATE"));
  for (const auto& [rel, node] : part.element.chain().chain) {
    if (rel.length) return fail(semantic_error("Variable length relationships cannot be used in CREATE"));
    // `[]` has 0 types and `[:A|B]` has 2, so both fail here; a stored relationship gets exactly
    // one.
    if (rel.types.size() != 1) return fail(semantic_error("Exactly one relationship type must be specified for CREATE"));
  }
  return Unit{};
}

ExecStatus check_creatable(const std::vector<PatternPart>& parts) {
  for (const PatternPart& part : parts) KYV_TRY_STATUS(check_creatable(part));
  return Unit{};
}

PatternCreator::PatternCreator(Executor& executor, MutationStats& stats, bool context_views_row)
    : executor_(executor), evaluator_(executor.evaluator()), stats_(stats), context_views_row_(context_views_row) {}

// An error returns at once and undoes nothing here: nodes and relationships made earlier in the
// chain stay in the store and in the statistics.
ExecStatus PatternCreator::create_part(const PatternPart& part, EvalContext& context, Record& row) {
  const PatternChain& chain = part.element.chain();
  std::vector<Value> nodes, rels;
  auto start = resolve_node(chain.start, context, row);
  if (!start.ok()) return start.take_error();
  uint64_t current = *start;
  if (part.variable) nodes.push_back(node_value(current));
  for (const auto& [rel, node] : chain.chain) {
    // Evaluated before the target is resolved, so a failing property expression returns before
    // that node is made.
    auto props = evaluate_pattern_properties(evaluator_, rel.properties, context, written_keys(rel.properties));
    if (!props.ok()) return props.take_error();
    auto target = resolve_node(node, context, row);
    if (!target.ok()) return target.take_error();
    const bool incoming = rel.direction == RelationshipDirection::Incoming;
    // For `(a)<-[:R]-(b)` current is a and the target is b, so the relationship runs from b to a.
    // Any direction other than Incoming runs from current to target.
    const uint64_t from = incoming ? *target : current;
    const uint64_t to = incoming ? current : *target;
    // Must follow resolve_node, which refills key_numbers_ for its own node, and must precede the
    // move of the map into the store.
    number_non_null_keys(*props, stats_.set_relationship_properties);
    auto id = executor_.store.create_relationship(from, to, rel.types.front(), std::move(*props));
    if (!id.ok()) return id.take_error();
    ++stats_.relationships_created;
    stats_.created_relationships.insert_new(*id);
    for (uint32_t key : key_numbers_) stats_.set_relationship_properties.insert_new(*id, key);
    // The read back from the store is spent only when a variable or a path needs the value.
    if (rel.variable || part.variable) {
      auto value = read_relationship_value(executor_.store, *id);
      Value v = value ? *value : Value::null();
      if (rel.variable) record_insert(row, *rel.variable, v);
      if (part.variable) rels.push_back(v);
    }
    // The walk goes on in written order, whichever way the relationship points.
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
    record_insert(row, *part.variable, p);
    // When the context views the row, the insert above already makes the path visible to lookups;
    // otherwise the context needs its own copy.
    if (!context_views_row_) context.set(*part.variable, std::move(p));
  }
  return Unit{};
}

Value PatternCreator::node_value(uint64_t id) const {
  auto v = read_node_value(executor_.store, id);
  return v ? *v : Value::null();
}

// The numbers, in `keys`, of the map's names whose value is not Null, into
// key_numbers_ (taken before the map goes to the store).
void PatternCreator::number_non_null_keys(const PropertyMap& map, PropertyKeySet& keys) {
  // One buffer serves nodes and relationships alike, so its numbers hold only until the next call.
  key_numbers_.clear();
  for (size_t i = 0; i < map.size(); ++i)
    if (!map.value_at(i).is(PropertyValue::Kind::Null)) key_numbers_.push_back(stats_key_number(keys, map.key_at(i)));
}

// Gives a key's number within one statistics set, asking by name only the first time. The set's
// address picks the table, so `keys` must be one of the two property sets of stats_.
uint32_t PatternCreator::stats_key_number(PropertyKeySet& keys, PropertyKey key) {
  // Stored keys are small dense numbers: each set's numbers sit in a table by key.
  std::vector<uint32_t>& numbers = &keys == &stats_.set_node_properties ? node_key_numbers_ : relationship_key_numbers_;
  if (key < numbers.size() && numbers[key] != kUnnumbered) return numbers[key];
  const uint32_t number = keys.key_number(property_key_name(key));
  // Key 5 with a table of 2 entries grows it to 6; the slots between stay kUnnumbered and are
  // filled when their keys turn up.
  if (key >= numbers.size()) numbers.resize(static_cast<size_t>(key) + 1, kUnnumbered);
  numbers[key] = number;
  return number;
}

// Interns the names of a literal map once and finds them again by the address of the properties.
// Null means there are no properties or they are not a written map, so there are no fixed names to
// prepare.
PatternKeys* PatternCreator::written_keys(const std::optional<PatternProperties>& properties) {
  if (!properties || properties->kind() != PatternProperties::Kind::Map) return nullptr;
  for (auto& [written, keys] : written_keys_)
    if (written == &*properties) return &keys;
  PatternKeys keys;
  keys.keys.reserve(properties->map().size());
  for (const auto& [name, expression] : properties->map()) keys.keys.push_back(intern_property_key(name));
  keys.positions.assign(keys.keys.size(), 0);
  written_keys_.emplace_back(&*properties, std::move(keys));
  return &written_keys_.back().second;
}

// Whether every label of the pattern is one that a node made here carries: such a
// label stays in use, so the store need not be asked about it again.
bool PatternCreator::labels_known_in_use(const NodePattern& pattern) const {
  // Running the same pattern for row after row hits the pointer comparison and skips the label
  // search.
  if (pattern.labels.empty() || &pattern == last_pattern_in_use_) return true;
  for (const std::string& label : pattern.labels)
    if (std::find(labels_in_use_.begin(), labels_in_use_.end(), label) == labels_in_use_.end()) return false;
  return true;
}

// The label set of a node pattern's labels (written order, repeats dropped), built
// once per list of labels: each new node then takes a copy.
const LabelSet& PatternCreator::label_set(const std::vector<std::string>& labels) {
  // Lists match only in the same order, so `:A:B` and `:B:A` get separate entries.
  for (const auto& [list, set] : label_sets_)
    if (list == labels) return set;
  label_sets_.emplace_back(labels, LabelSet(labels));
  return label_sets_.back().second;
}

// The id of the node the pattern stands for: the node its variable holds, or a
// new node.
ExecResult<uint64_t> PatternCreator::resolve_node(const NodePattern& pattern, EvalContext& context, Record& row) {
  if (pattern.variable) {
    // In `(a)-[:R]->(a)` the first a is created and bound, so the second finds it here and the
    // relationship becomes a loop on one node.
    if (const Value* bound = context.lookup(*pattern.variable)) {
      if (!bound->is(Value::Kind::Node))
        return fail(semantic_error("Cannot create node `" + *pattern.variable + "`: the variable is bound to " +
                             type_name(*bound)));
      if (!pattern.labels.empty() || pattern.properties)
        return fail(semantic_error("Cannot add labels or properties to node `" + *pattern.variable +
                             "` in CREATE: the variable is already bound"));
      return bound->node_id();
    }
  }
  auto props = evaluate_pattern_properties(evaluator_, pattern.properties, context, written_keys(pattern.properties));
  if (!props.ok()) return props.take_error();
  std::vector<std::string> added;
  if (!labels_known_in_use(pattern)) {
    // Asked before the node is created, because afterwards its labels would already be in use and
    // none would count as new.
    added = collect_new_labels(pattern.labels, executor_.store);
    for (const std::string& label : pattern.labels)
      if (std::find(labels_in_use_.begin(), labels_in_use_.end(), label) == labels_in_use_.end())
        labels_in_use_.push_back(label);
  }
  last_pattern_in_use_ = &pattern;
  number_non_null_keys(*props, stats_.set_node_properties);
  const uint64_t id = pattern.labels.empty()
                          ? executor_.store.create_node_with_label_set(LabelSet(), std::move(*props))
                          : executor_.store.create_node_with_label_set(label_set(pattern.labels), std::move(*props));
  ++stats_.nodes_created;
  stats_.created_nodes.insert_new(id);
  // Entered only once the node exists, so a failed property evaluation adds no label to the
  // statistics.
  for (std::string& label : added) stats_.added_labels.insert(std::move(label));
  for (uint32_t key : key_numbers_) stats_.set_node_properties.insert_new(id, key);
  if (pattern.variable) {
    Value v = node_value(id);
    record_insert(row, *pattern.variable, v);
    // Later nodes and property expressions of the pattern look the variable up in the context, so
    // it must be bound before returning.
    if (!context_views_row_) context.set(*pattern.variable, std::move(v));
  }
  return id;
}

}  // namespace kyv

// SET: every item of every row is evaluated into pending writes first, then the
// writes are applied in order, then every node and relationship the rows hold
// is read back from the store.
#include <utility>
#include <variant>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/run/thread_spares.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/update/property_map_filler.h"
#include "kyv/exec/update/row_entities.h"
#include "kyv/exec/update/updating_clauses.h"
#include "kyv/store/graph_backend.h"

namespace kyv {

namespace {

struct PendingWrite {
  enum class Kind : uint8_t { NodeProperty, RelationshipProperty, ReplaceNode, MergeNode, ReplaceRelationship,
                              MergeRelationship, AddLabel };
  Kind kind;
  uint64_t id;
  std::string key;       // property name or label
  PropertyValue value;   // single property
  PropertyMap map;       // replace / merge
};

// The map a `v = source` or `v += source` item writes, or nullopt when the
// source is not a map, node or relationship.
std::optional<PropertyMap> source_map(const Value& source) { return merged_item_map(source); }

ExecStatus collect_item(const ExpressionEvaluator& evaluator, const SetItem& item, const EvalContext& context,
                        std::vector<PendingWrite>& pending) {
  using K = PendingWrite::Kind;
  switch (item.kind()) {
    case SetItem::Kind::Property: {
      const auto& p = std::get<set_item::Property>(item.value);
      auto target = evaluate(evaluator, p.target, context);
      if (!target.ok()) return target.take_error();
      auto value = evaluate(evaluator, p.value, context);
      if (!value.ok()) return value.take_error();
      KYV_TRY_STATUS(check_property_value(*value));
      if (target->is(Value::Kind::Node))
        pending.push_back({K::NodeProperty, target->node_id(), p.key, value_to_property_value(std::move(*value)), {}});
      else if (target->is(Value::Kind::Relationship))
        pending.push_back({K::RelationshipProperty, target->relationship_id(), p.key,
                           value_to_property_value(std::move(*value)), {}});
      return Unit{};
    }
    case SetItem::Kind::AllProperties:
    case SetItem::Kind::MergeProperties: {
      const bool replace = item.kind() == SetItem::Kind::AllProperties;
      const std::string& variable = replace ? std::get<set_item::AllProperties>(item.value).variable
                                            : std::get<set_item::MergeProperties>(item.value).variable;
      const Expression& source_expr = replace ? std::get<set_item::AllProperties>(item.value).value
                                              : std::get<set_item::MergeProperties>(item.value).value;
      auto source = evaluate(evaluator, source_expr, context);
      if (!source.ok()) return source.take_error();
      auto map = source_map(*source);
      if (!map) return Unit{};
      const Value* target = context.lookup(variable);
      if (target == nullptr) return Unit{};
      if (target->is(Value::Kind::Node))
        pending.push_back({replace ? K::ReplaceNode : K::MergeNode, target->node_id(), {}, {}, std::move(*map)});
      else if (target->is(Value::Kind::Relationship))
        pending.push_back({replace ? K::ReplaceRelationship : K::MergeRelationship, target->relationship_id(), {},
                           {}, std::move(*map)});
      return Unit{};
    }
    case SetItem::Kind::Labels: {
      const auto& l = std::get<set_item::Labels>(item.value);
      const Value* target = context.lookup(l.variable);
      if (target == nullptr || !target->is(Value::Kind::Node)) return Unit{};
      for (const std::string& label : l.labels) pending.push_back({K::AddLabel, target->node_id(), label, {}, {}});
      return Unit{};
    }
  }
  return Unit{};
}

// `target`'s entries with `source`'s set into them as if one by one: a present
// key keeps its place with the new value, a new one goes at the end. The map
// gets its block once.
PropertyMap merged_properties(PropertiesRef target, PropertyMap& source) {
  PropertyMapFiller merged(target.size() + source.size());
  for (size_t i = 0; i < target.size(); ++i) {
    const PropertyValueHandle value = target.value_at(i);
    merged.add(target.key_at(i), PropertyValue(*value));
  }
  for (size_t i = 0; i < source.size(); ++i) {
    const size_t at = target.index_of(source.key_at(i));
    if (at != PropertiesRef::npos) {
      merged.value(at) = std::move(source.value_at(i));
    } else {
      merged.add(source.key_at(i), std::move(source.value_at(i)));
    }
  }
  return merged.take();
}

ExecStatus apply(GraphBackend& store, PendingWrite& w, MutationStats& stats) {
  using K = PendingWrite::Kind;
  switch (w.kind) {
    case K::NodeProperty:
      KYV_TRY_STATUS(store.set_node_property(w.id, w.key, std::move(w.value)));
      stats.set_node_properties.insert(w.id, w.key);
      return Unit{};
    case K::RelationshipProperty:
      KYV_TRY_STATUS(store.set_relationship_property(w.id, w.key, std::move(w.value)));
      stats.set_relationship_properties.insert(w.id, w.key);
      return Unit{};
    case K::ReplaceNode: {
      if (!store.get_node(w.id)) return fail(ExecutionError::node_not_found(w.id));
      for (auto&& [key, value] : w.map) stats.set_node_properties.insert(w.id, key);
      return store.replace_node_properties(w.id, std::move(w.map));
    }
    case K::ReplaceRelationship: {
      if (!store.get_relationship(w.id)) return fail(ExecutionError::relationship_not_found(w.id));
      for (auto&& [key, value] : w.map) stats.set_relationship_properties.insert(w.id, key);
      return store.replace_relationship_properties(w.id, std::move(w.map));
    }
    case K::MergeNode: return merge_into_node(store, w.id, std::move(w.map), stats);
    case K::MergeRelationship:
      // Replacing a relationship's properties copies its map whole; a few
      // properties are set one by one instead.
      for (auto&& [key, value] : w.map) {
        KYV_TRY_STATUS(store.set_relationship_property(w.id, key, std::move(value)));
        stats.set_relationship_properties.insert(w.id, key);
      }
      return Unit{};
    case K::AddLabel:
      stats.added_labels.insert(w.key);
      return store.add_label(w.id, w.key);
  }
  return Unit{};
}

}  // namespace

std::optional<PropertyMap> merged_item_map(const Value& source) {
  const ValueMap* m = nullptr;
  if (source.is(Value::Kind::Map)) m = &source.as_map();
  else if (source.is(Value::Kind::Node)) m = &source.as_node().properties;
  else if (source.is(Value::Kind::Relationship)) m = &source.as_relationship().properties;
  if (m == nullptr) return std::nullopt;
  // A map holds each key once.
  PropertyMapFiller out(m->size());
  for (const auto& [key, value] : *m) out.add(intern_property_key(key), stored_form(value));
  return out.take();
}

ExecStatus merge_into_node(GraphBackend& store, uint64_t id, PropertyMap map, MutationStats& stats) {
  if (map.empty()) return Unit{};
  auto node = store.get_node(id);
  if (!node) return fail(ExecutionError::node_not_found(id));
  for (auto&& [key, value] : map) stats.set_node_properties.insert(id, key);
  // Fewer properties than the node holds are set one by one, each changing
  // its own key alone; more are merged into the node's map, rebuilt once.
  if (map.size() < node->properties().size()) {
    for (auto&& [key, value] : map) KYV_TRY_STATUS(store.set_node_property(id, key, std::move(value)));
    return Unit{};
  }
  return store.replace_node_properties(id, merged_properties(node->properties(), map));
}

// A value that may be stored as one property: no maps and no graph values, in
// lists at any depth either.
ExecStatus check_property_value(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::List:
      for (const Value& v : value.as_list()) KYV_TRY_STATUS(check_property_value(v));
      return Unit{};
    case Value::Kind::Map: return fail(ExecutionError::type_error("Cannot store map as property value"));
    case Value::Kind::Node:
    case Value::Kind::Relationship:
    case Value::Kind::Path:
      return fail(ExecutionError::type_error(std::string("Cannot store ") + type_name(value) + " as property value"));
    default: return Unit{};
  }
}

ExecStatus apply_set(Executor& executor, const std::vector<SetItem>& items, const EvalContext& context,
                     RecordSet& records, MutationStats& stats, bool rows_read_after) {
  const ExpressionEvaluator evaluator = executor.evaluator();
  std::vector<PendingWrite> pending;
  EvalContext c = EvalContext::layered_over(context);  // views each row in turn
  for (const Record& row : records) {
    poll_interrupt();
    c.load_record_view(row);
    for (const SetItem& item : items) KYV_TRY_STATUS(collect_item(evaluator, item, c, pending));
  }
  RowEntities entities;
  entities.set_aside_unread(records);
  for (PendingWrite& w : pending) KYV_TRY_STATUS(apply(executor.store, w, stats));
  if (rows_read_after) entities.refresh(executor.store, records);
  return Unit{};
}

struct RowSetter::Scratch {
  std::vector<PendingWrite> pending;
  RowEntities entities;
};

namespace {

// The most writes and entities a scratch kept for the thread's next setter holds room for.
constexpr size_t kSpareScratch = 16;

// The thread's spare scratch (a RowSetter::Scratch), owned. A plain pointer is
// reached without a call; the first spare sets up its release at the thread's end.
constinit thread_local void* spare_scratch [[gnu::tls_model("initial-exec")]] = nullptr;
constinit thread_local bool spare_scratch_released [[gnu::tls_model("initial-exec")]] = false;

}  // namespace

void RowSetter::free_spare_scratch() noexcept { delete static_cast<Scratch*>(std::exchange(spare_scratch, nullptr)); }

std::unique_ptr<RowSetter::Scratch> RowSetter::take_scratch() {
  if (spare_scratch != nullptr)
    return std::unique_ptr<Scratch>(static_cast<Scratch*>(std::exchange(spare_scratch, nullptr)));
  return std::make_unique<Scratch>();
}

void RowSetter::keep_scratch(std::unique_ptr<Scratch>& scratch) noexcept {
  if (spare_scratch != nullptr || scratch->pending.capacity() > kSpareScratch ||
      scratch->entities.capacity() > kSpareScratch)
    return;
  scratch->pending.clear();
  scratch->entities.drop();
  if (!spare_scratch_released) {
    release_at_thread_end(&RowSetter::free_spare_scratch);
    spare_scratch_released = true;
  }
  spare_scratch = scratch.release();
}

RowSetter::RowSetter(Executor& executor, const EvalContext& context)
    : executor_(executor), context_(EvalContext::layered_over(context)), scratch_(take_scratch()) {}

RowSetter::~RowSetter() { keep_scratch(scratch_); }

ExecStatus RowSetter::run(const std::vector<SetItem>& items, Record& row, MutationStats& stats, bool row_read_after) {
  const ExpressionEvaluator evaluator = executor_.evaluator();
  std::vector<PendingWrite>& pending = scratch_->pending;
  pending.clear();
  context_.load_record_view(row);
  for (const SetItem& item : items) KYV_TRY_STATUS(collect_item(evaluator, item, context_, pending));
  scratch_->entities.set_aside_unread(row);
  for (PendingWrite& w : pending) KYV_TRY_STATUS(apply(executor_.store, w, stats));
  if (row_read_after) {
    scratch_->entities.refresh(executor_.store, row);
  } else {
    scratch_->entities.drop();
  }
  return Unit{};
}

ExecResult<ClauseResult> execute_set(Executor& executor, const std::vector<SetItem>& items,
                                     const EvalContext& context, RecordSet records) {
  ClauseResult result;
  KYV_TRY_STATUS(apply_set(executor, items, context, records, result.stats));
  result.records = std::move(records);
  result.stats.derive_counters();
  return result;
}

}  // namespace kyv

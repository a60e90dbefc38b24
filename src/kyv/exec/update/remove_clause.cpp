// REMOVE: the property and label removals of every row are gathered first (each
// distinct pair once), applied (properties before labels), and the rows' nodes
// and relationships are read back from the store.
#include <string>
#include <variant>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/run/mutation_stats.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/update/row_entities.h"
#include "kyv/exec/update/updating_clauses.h"
#include "kyv/store/graph_backend.h"

namespace kyv {

namespace {

// (id, name) pairs in the order first gathered, each once. The names are the
// clause's own (they outlive the list). A few pairs are told apart by a look
// along the list; past that the ids are kept per name.
struct PairList {
  static constexpr size_t kFewPairs = 8;
  std::vector<std::pair<uint64_t, const std::string*>> order;
  std::vector<std::pair<const std::string*, EntityIdSet>> seen;  // empty while the pairs are few
  void add(uint64_t id, const std::string& name) {
    if (seen.empty()) {
      for (const auto& [known_id, known] : order)
        if (known_id == id && *known == name) return;
      if (order.size() < kFewPairs) {
        order.emplace_back(id, &name);
        return;
      }
      for (const auto& [known_id, known] : order) ids_of(*known).insert(known_id);
    }
    if (ids_of(name).insert(id)) order.emplace_back(id, &name);
  }

 private:
  EntityIdSet& ids_of(const std::string& name) {
    for (auto& [known, set] : seen)
      if (*known == name) return set;
    return seen.emplace_back(&name, EntityIdSet{}).second;
  }
};

}  // namespace

namespace {

// The gathered removals applied: properties before labels, each pair once.
ExecStatus apply_removals(GraphBackend& store, const PairList& node_props, const PairList& rel_props,
                          const PairList& labels, MutationStats& stats) {
  for (const auto& [id, key] : node_props.order) {
    auto r = store.remove_node_property(id, *key);
    if (!r.ok()) return r.take_error();
  }
  for (const auto& [id, key] : rel_props.order) {
    auto r = store.remove_relationship_property(id, *key);
    if (!r.ok()) return r.take_error();
  }
  for (const auto& [id, label] : labels.order) {
    auto r = store.remove_label(id, *label);
    if (!r.ok()) return r.take_error();
    if (*r) stats.removed_labels.insert(*label);
  }
  return Unit{};
}

}  // namespace

ExecResult<ClauseResult> execute_remove(Executor& executor, const std::vector<RemoveItem>& items,
                                        const EvalContext& context, RecordSet records) {
  const ExpressionEvaluator evaluator = executor.evaluator();
  PairList node_props, rel_props, labels;
  EvalContext c = EvalContext::layered_over(context);  // views each row in turn
  for (const Record& row : records) {
    poll_interrupt();
    c.load_record_view(row);
    for (const RemoveItem& item : items) {
      if (item.kind() == RemoveItem::Kind::Labels) {
        const auto& l = std::get<remove_item::Labels>(item.value);
        const Value* target = c.lookup(l.variable);
        if (target == nullptr || !target->is(Value::Kind::Node)) continue;
        for (const std::string& label : l.labels) labels.add(target->node_id(), label);
        continue;
      }
      const auto& p = std::get<remove_item::Property>(item.value);
      auto target = evaluate(evaluator, p.target, c);
      if (!target.ok()) return target.take_error();
      if (target->is(Value::Kind::Node)) node_props.add(target->node_id(), p.key);
      else if (target->is(Value::Kind::Relationship)) rel_props.add(target->relationship_id(), p.key);
    }
  }
  GraphBackend& store = executor.store;
  ClauseResult result;
  RowEntities entities;
  entities.set_aside_unread(records);
  KYV_TRY_STATUS(apply_removals(store, node_props, rel_props, labels, result.stats));
  entities.refresh(store, records);
  result.records = std::move(records);
  result.stats.derive_counters();
  return result;
}

ExecStatus remove_from_nodes(GraphBackend& store, const std::vector<RemoveItem>& items,
                             std::span<const uint64_t> ids, MutationStats& stats) {
  PairList node_props, rel_props, labels;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i % 1024 == 0) poll_interrupt();
    for (const RemoveItem& item : items) {
      if (item.kind() == RemoveItem::Kind::Labels) {
        for (const std::string& label : std::get<remove_item::Labels>(item.value).labels) labels.add(ids[i], label);
        continue;
      }
      node_props.add(ids[i], std::get<remove_item::Property>(item.value).key);
    }
  }
  return apply_removals(store, node_props, rel_props, labels, stats);
}

}  // namespace kyv

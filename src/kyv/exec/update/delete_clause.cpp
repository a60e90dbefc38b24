// DELETE and DETACH DELETE: the nodes and relationships every row names are
// gathered first and checked, then the relationships are removed, then the nodes.
#include <unordered_set>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/update/updating_clauses.h"
#include "kyv/store/graph_backend.h"

namespace kyv {

namespace {

// Ids in the order first named, each once.
struct IdList {
  // Adding 5, 3, 5 leaves order as 5, 3; seen also serves as the membership set for the
  // relationship check.
  std::vector<uint64_t> order;
  std::unordered_set<uint64_t> seen;
  void add(uint64_t id) {
    if (seen.insert(id).second) order.push_back(id);
  }
};

// Looks at both directions, the incoming one only if no outgoing relationship has already settled
// the answer.
bool has_relationship_outside(const GraphBackend& store, uint64_t node_id, const std::unordered_set<uint64_t>& going) {
  bool found = false;
  auto check = [&](uint64_t, const RelationshipView& rel) {
    if (going.count(rel.id()) == 0) found = true;
    return !found;
  };
  store.for_each_outgoing(node_id, check);
  if (!found) store.for_each_incoming(node_id, check);
  return found;
}

}  // namespace

// rel_set must hold the same ids as rels: it lets a plain DELETE take a node whose relationships
// all go in the same clause. Each id may appear only once, or the second pass over it would count
// a deletion after the first had cancelled a creation.
ExecStatus delete_entities(GraphBackend& store, const std::vector<uint64_t>& nodes, const std::vector<uint64_t>& rels,
                           const std::unordered_set<uint64_t>& rel_set, bool detach, MutationStats& stats) {
  // Every check before the first change, so that a refused delete changes nothing.
  for (uint64_t id : rels)
    if (!store.relationship_endpoints(id)) return fail(ExecutionError::relationship_not_found(id));
  for (uint64_t id : nodes) {
    poll_interrupt();
    if (!store.get_node(id)) return fail(ExecutionError::node_not_found(id));
    if (!detach && has_relationship_outside(store, id, rel_set)) {
      // The store refuses in its own words and changes nothing.
      auto refused = store.delete_node(id);
      if (!refused.ok()) return refused.take_error();
      return fail(ExecutionError::internal("node " + std::to_string(id) + " was deleted while refused"));
    }
  }

  // Each kind in one batch: one store call, one undo entry.
  if (!rels.empty()) {
    KYV_TRY_STATUS(store.delete_relationships(rels, nullptr));
    for (uint64_t id : rels) {
      // Deleting a relationship created under the same statistics cancels its creation: with 2
      // created, removing one leaves 1 created and adds nothing to the deleted count.
      if (stats.created_relationships.erase(id)) {
        if (stats.relationships_created > 0) --stats.relationships_created;
      } else {
        ++stats.relationships_deleted;
      }
    }
  }
  if (nodes.empty()) return Unit{};
  // Labels must be read while the nodes still exist, and before created_nodes loses its entries
  // below.
  for (uint64_t id : nodes) {
    if (stats.created_nodes.contains(id)) continue;
    if (auto view = store.get_node(id))
      for (const std::string& label : view->labels()) stats.removed_labels.insert(label);
  }
  auto attached = store.delete_nodes(nodes, detach, nullptr);
  if (!attached.ok()) return attached.take_error();
  // Relationships named by the clause are already gone here, so those removed by detaching are
  // added without counting any twice.
  stats.relationships_deleted += *attached;
  for (uint64_t id : nodes) {
    if (stats.created_nodes.erase(id)) {
      if (stats.nodes_created > 0) --stats.nodes_created;
    } else {
      ++stats.nodes_deleted;
    }
  }
  return Unit{};
}

// Evaluates every row before deleting anything, so later rows still see the entities earlier rows
// name, and an evaluation error leaves this clause's deletions undone.
ExecResult<RecordSet> execute_delete(Executor& executor, const DeleteClause& clause, const EvalContext& context,
                                     RecordSet records, MutationStats& stats) {
  const ExpressionEvaluator evaluator = executor.evaluator();
  GraphBackend& store = executor.store;
  IdList nodes, rels;
  EvalContext c = EvalContext::layered_over(context);  // views each row in turn
  for (const Record& row : records) {
    poll_interrupt();
    c.load_record_view(row);
    for (const Expression& expression : clause.expressions) {
      auto v = evaluate(evaluator, expression, c);
      if (!v.ok()) return v.take_error();
      switch (v->kind()) {
        case Value::Kind::Null: break;
        case Value::Kind::Node: nodes.add(v->node_id()); break;
        case Value::Kind::Relationship: rels.add(v->relationship_id()); break;
        // A path gives up its relationships along with its nodes, so plain DELETE accepts it if
        // its nodes have no others.
        case Value::Kind::Path:
          for (const auto& r : v->as_path().relationships) rels.add(r.id);
          for (const auto& n : v->as_path().nodes) nodes.add(n.id);
          break;
        default: return fail(ExecutionError::delete_error(std::string("Cannot delete ") + type_name(*v)));
      }
    }
  }

  KYV_TRY_STATUS(delete_entities(store, nodes.order, rels.order, rels.seen, clause.detach, stats));
  return records;
}

}  // namespace kyv

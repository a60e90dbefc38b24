#include "kyv/exec/update/gathered_foreach.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/exec/update/property_map_filler.h"
#include "kyv/exec/update/row_entities.h"
#include "kyv/exec/update/updating_clauses.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/property_key.h"
#include "kyv/value/property_value.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

// Functions of their arguments' values alone: none reads the store, the clock or
// a random source, so a call evaluated before the body's writes gives what it
// gives after them.
constexpr std::array<std::string_view, 35> kArgumentValueFunctions = {
    "abs",       "ceil",    "coalesce", "exp",     "floor",   "head",       "id",          "last",      "left",
    "length",    "log",     "log10",    "ltrim",   "nodes",   "range",      "relationships", "replace", "reverse",
    "right",     "round",   "rtrim",    "sign",    "size",    "split",      "sqrt",        "substring", "tail",
    "toboolean", "tofloat", "tointeger", "tolower", "tostring", "toupper",  "trim",        "type",
};

bool reads_argument_values(const FunctionCall& call) {
  if (!call.namespace_.empty() || call.distinct) return false;
  std::string name = call.name;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return std::find(kArgumentValueFunctions.begin(), kArgumentValueFunctions.end(), name) != kArgumentValueFunctions.end();
}

// True when evaluating `e` reads nothing but the context's values, parameters
// and literals: no pattern, subquery, label test, aggregate or other function.
bool reads_row_values_only(const Expression& e) {
  using K = Expression::Kind;
  switch (e.kind()) {
    case K::LabelCheck:
    case K::PatternComprehension:
    case K::ExistsSubquery:
    case K::CountAll:
    case K::PatternPredicate: return false;
    case K::FunctionCall:
      if (!reads_argument_values(e.as<FunctionCall>())) return false;
      break;
    default: break;
  }
  bool ok = true;
  for_each_child(e, [&ok](const Expression& child) { ok = ok && reads_row_values_only(child); });
  return ok;
}

// True when `e` names a variable anywhere (its value may differ from row to row).
bool reads_variable(const Expression& e) {
  if (e.kind() == Expression::Kind::Variable) return true;
  bool found = false;
  for_each_child(e, [&found](const Expression& child) { found = found || reads_variable(child); });
  return found;
}

// True when every clause of `body` is a SET of property and label items, a
// REMOVE, or a FOREACH of such a body, each expression reading values only.
bool gathered_body_form(const std::vector<UpdateClause>& body) {
  for (const UpdateClause& clause : body) {
    switch (clause.kind()) {
      case UpdateClause::Kind::Set:
        for (const SetItem& item : std::get<SetClause>(clause.value).items) {
          if (item.kind() == SetItem::Kind::Labels) continue;
          if (item.kind() == SetItem::Kind::MergeProperties) {
            if (!reads_row_values_only(std::get<set_item::MergeProperties>(item.value).value)) return false;
            continue;
          }
          if (item.kind() != SetItem::Kind::Property) return false;
          const auto& p = std::get<set_item::Property>(item.value);
          if (!reads_row_values_only(p.target) || !reads_row_values_only(p.value)) return false;
        }
        break;
      case UpdateClause::Kind::Remove:
        for (const RemoveItem& item : std::get<RemoveClause>(clause.value).items)
          if (item.kind() == RemoveItem::Kind::Property &&
              !reads_row_values_only(std::get<remove_item::Property>(item.value).target))
            return false;
        break;
      case UpdateClause::Kind::Foreach: {
        const auto& nested = std::get<ForeachClause>(clause.value);
        if (!reads_row_values_only(nested.expression) || !gathered_body_form(nested.clauses)) return false;
        break;
      }
      default: return false;
    }
  }
  return true;
}

// One change of the body, in the order the row pipeline makes them.
struct BodyWrite {
  enum class Op : uint8_t { NodeProperty, RelationshipProperty, MergeNode, MergeRelationship, AddLabel,
                            RemoveNodeProperty, RemoveRelationshipProperty, RemoveLabel };
  Op op;
  uint32_t key;             // NodeProperty, RelationshipProperty: the index of its key;
                            // MergeNode, MergeRelationship: the index of its map
  const std::string* name;  // the property or label name, the clause's own
  uint64_t id;
  PropertyValue value;
};

// A property name the body sets: its store key and its numbers in the
// statistics' sets, found on first need.
struct BodyKey {
  const std::string* name;
  PropertyKey key;
  uint32_t node_number = UINT32_MAX;
  uint32_t relationship_number = UINT32_MAX;
};

// Binds the loop variable `name` to `element` in `c`'s own scope, replacing
// the value of an earlier element in place.
void bind_element(EvalContext& c, const std::string& name, const Value& element) {
  if (Value* bound = c.scope().find(name)) {
    *bound = element;
    return;
  }
  c.set(name, element);
}

class BodyWrites {
 public:
  BodyWrites(Executor& executor) : evaluator_(executor.evaluator()) {}

  // The writes of `body` in `c`, appended; false when a value fails or may not
  // be stored (the row pipeline is to meet it).
  bool gather(const std::vector<UpdateClause>& body, const EvalContext& c) {
    for (const UpdateClause& clause : body) {
      switch (clause.kind()) {
        case UpdateClause::Kind::Set:
          if (!gather_set(std::get<SetClause>(clause.value).items, c)) return false;
          break;
        case UpdateClause::Kind::Remove:
          if (!gather_remove(std::get<RemoveClause>(clause.value).items, c)) return false;
          break;
        case UpdateClause::Kind::Foreach:
          if (!gather_foreach(std::get<ForeachClause>(clause.value), c)) return false;
          break;
        default: return false;
      }
    }
    return true;
  }

  ExecStatus apply(GraphBackend& store, MutationStats& stats) {
    using Op = BodyWrite::Op;
    for (size_t i = 0; i < writes_.size(); ++i) {
      BodyWrite& w = writes_[i];
      switch (w.op) {
        case Op::NodeProperty: {
          BodyKey& k = keys_[w.key];
          if (k.node_number == UINT32_MAX) k.node_number = stats.set_node_properties.key_number(*k.name);
          std::optional<ExecResult<size_t>> grouped = write_by_key(store, stats, i);
          if (grouped) {
            if (!grouped->ok()) return grouped->take_error();
            i = **grouped - 1;
            break;
          }
          // Writes of one key one after the other (one item over many rows and
          // elements) go to the store as one column, the same changes in order.
          size_t end = i + 1;
          while (end < writes_.size() && writes_[end].op == Op::NodeProperty && writes_[end].key == w.key) ++end;
          if (end - i >= kColumnWrites) {
            KYV_TRY_STATUS(write_node_run(store, i, end));
            for (size_t r = i; r < end; ++r) stats.set_node_properties.insert(writes_[r].id, k.node_number);
            i = end - 1;
            break;
          }
          auto done = store.exchange_node_property(w.id, k.key, std::move(w.value));
          if (!done.ok()) return done.take_error();
          stats.set_node_properties.insert(w.id, k.node_number);
          break;
        }
        case Op::RelationshipProperty: {
          BodyKey& k = keys_[w.key];
          auto done = store.exchange_relationship_property(w.id, k.key, std::move(w.value));
          if (!done.ok()) return done.take_error();
          if (k.relationship_number == UINT32_MAX)
            k.relationship_number = stats.set_relationship_properties.key_number(*k.name);
          stats.set_relationship_properties.insert(w.id, k.relationship_number);
          break;
        }
        case Op::MergeNode:
          // As SET merges a map into one node (its values are written once).
          KYV_TRY_STATUS(merge_into_node(store, w.id, std::move(maps_[w.key]), stats));
          break;
        case Op::MergeRelationship:
          for (auto&& [key, value] : maps_[w.key]) {
            KYV_TRY_STATUS(store.set_relationship_property(w.id, key, std::move(value)));
            stats.set_relationship_properties.insert(w.id, key);
          }
          break;
        case Op::AddLabel:
          stats.added_labels.insert(*w.name);
          KYV_TRY_STATUS(store.add_label(w.id, *w.name));
          break;
        case Op::RemoveNodeProperty: {
          auto r = store.remove_node_property(w.id, *w.name);
          if (!r.ok()) return r.take_error();
          break;
        }
        case Op::RemoveRelationshipProperty: {
          auto r = store.remove_relationship_property(w.id, *w.name);
          if (!r.ok()) return r.take_error();
          break;
        }
        case Op::RemoveLabel: {
          auto r = store.remove_label(w.id, *w.name);
          if (!r.ok()) return r.take_error();
          if (*r) stats.removed_labels.insert(*w.name);
          break;
        }
      }
    }
    return Unit{};
  }

 private:
  // The node property writes and removals from `begin` on (up to the first
  // write of another kind) made key by key, each key's writes as one column in
  // order, then the removals in order, where that ends in what making them in
  // order would: no value is null (which would take its key out and put it
  // back at the end of the node's keys), no key removed is one written, and
  // every node is given its new keys in the order the keys first appear (so each
  // node's keys stand as they would). The end of the writes made (or the error
  // of one); nullopt, nothing done, where those do not hold or the writes are
  // few.
  std::optional<ExecResult<size_t>> write_by_key(GraphBackend& store, MutationStats& stats, size_t begin) {
    using Op = BodyWrite::Op;
    constexpr int kMostKeys = 64;
    std::vector<int> rank(keys_.size(), -1);
    std::vector<uint32_t> order;  // the keys written, in the order they first appear
    size_t end = begin;
    size_t written = 0;
    for (; end < writes_.size(); ++end) {
      const BodyWrite& w = writes_[end];
      if (w.op == Op::RemoveNodeProperty) continue;
      if (w.op != Op::NodeProperty) break;
      if (w.value.is_null()) return std::nullopt;
      if (rank[w.key] < 0) {
        if (static_cast<int>(order.size()) == kMostKeys) return std::nullopt;
        rank[w.key] = static_cast<int>(order.size());
        order.push_back(w.key);
      }
      ++written;
    }
    if (written < kColumnWrites || order.size() < 2) return std::nullopt;
    // Each node's new keys, as a mask of ranks, and the highest rank it got.
    std::unordered_map<uint64_t, std::pair<uint64_t, int>> given;
    given.reserve(written);
    for (size_t r = begin; r < end; ++r) {
      const BodyWrite& w = writes_[r];
      if (w.op == Op::RemoveNodeProperty) {
        for (uint32_t key : order)
          if (*keys_[key].name == *w.name) return std::nullopt;
        continue;
      }
      auto& [mask, highest] = given.try_emplace(w.id, 0, -1).first->second;
      const int at = rank[w.key];
      if ((mask >> at) & 1) continue;
      if (at < highest) return std::nullopt;
      mask |= uint64_t{1} << at;
      highest = at;
    }
    for (uint32_t key : order) {
      BodyKey& k = keys_[key];
      if (k.node_number == UINT32_MAX) k.node_number = stats.set_node_properties.key_number(*k.name);
      run_ids_.clear();
      run_values_.clear();
      for (size_t r = begin; r < end; ++r) {
        if (writes_[r].op != Op::NodeProperty || writes_[r].key != key) continue;
        run_ids_.push_back(writes_[r].id);
        run_values_.push_back(std::move(writes_[r].value));
      }
      auto done = store.exchange_node_properties(run_ids_, k.key, run_values_, nullptr);
      if (!done.ok()) return ExecResult<size_t>(done.take_error());
      for (uint64_t id : run_ids_) stats.set_node_properties.insert(id, k.node_number);
    }
    for (size_t r = begin; r < end; ++r) {
      if (writes_[r].op != Op::RemoveNodeProperty) continue;
      auto removed = store.remove_node_property(writes_[r].id, *writes_[r].name);
      if (!removed.ok()) return ExecResult<size_t>(removed.take_error());
    }
    return ExecResult<size_t>(end);
  }

  // `e` evaluated in `c`; a bound variable read in place.
  ExecResult<Value> value_of(const Expression& e, const EvalContext& c) const {
    if (const auto* variable = e.get_if<ex::Variable>())
      if (const Value* bound = c.lookup(variable->name, variable->hint)) return *bound;
    return evaluate(evaluator_, e, c);
  }

  // Runs of writes of one node key at least this long are written as a column.
  static constexpr size_t kColumnWrites = 16;

  // Writes [begin, end), all NodeProperty of one key, through one store call.
  ExecStatus write_node_run(GraphBackend& store, size_t begin, size_t end) {
    run_ids_.clear();
    run_values_.clear();
    for (size_t r = begin; r < end; ++r) {
      run_ids_.push_back(writes_[r].id);
      run_values_.push_back(std::move(writes_[r].value));
    }
    return store.exchange_node_properties(run_ids_, keys_[writes_[begin].key].key, run_values_, nullptr);
  }

  // The index of `name` among the keys the body sets.
  uint32_t key_index(const std::string& name) {
    for (size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i].name == &name) return static_cast<uint32_t>(i);
    keys_.push_back(BodyKey{&name, intern_property_key(name)});
    return static_cast<uint32_t>(keys_.size() - 1);
  }

  // As SET collects its items for one row: each item's target, then its value.
  bool gather_set(const std::vector<SetItem>& items, const EvalContext& c) {
    for (const SetItem& item : items) {
      if (item.kind() == SetItem::Kind::MergeProperties) {
        const auto& m = std::get<set_item::MergeProperties>(item.value);
        auto source = value_of(m.value, c);
        if (!source.ok()) return false;
        std::optional<PropertyMap> map = merged_item_map(*source);
        if (!map) continue;
        const Value* target = c.lookup(m.variable);
        if (target == nullptr) continue;
        BodyWrite::Op op;
        uint64_t id;
        if (target->is(Value::Kind::Node)) {
          op = BodyWrite::Op::MergeNode, id = target->node_id();
        } else if (target->is(Value::Kind::Relationship)) {
          op = BodyWrite::Op::MergeRelationship, id = target->relationship_id();
        } else {
          continue;
        }
        maps_.push_back(std::move(*map));
        writes_.push_back(BodyWrite{op, static_cast<uint32_t>(maps_.size() - 1), nullptr, id, {}});
        continue;
      }
      if (item.kind() == SetItem::Kind::Labels) {
        const auto& l = std::get<set_item::Labels>(item.value);
        const Value* target = c.lookup(l.variable);
        if (target == nullptr || !target->is(Value::Kind::Node)) continue;
        for (const std::string& label : l.labels)
          writes_.push_back(BodyWrite{BodyWrite::Op::AddLabel, 0, &label, target->node_id(), {}});
        continue;
      }
      const auto& p = std::get<set_item::Property>(item.value);
      auto target = value_of(p.target, c);
      if (!target.ok()) return false;
      auto value = value_of(p.value, c);
      if (!value.ok() || !check_property_value(*value).ok()) return false;
      BodyWrite::Op op;
      uint64_t id;
      if (target->is(Value::Kind::Node)) {
        op = BodyWrite::Op::NodeProperty, id = target->node_id();
      } else if (target->is(Value::Kind::Relationship)) {
        op = BodyWrite::Op::RelationshipProperty, id = target->relationship_id();
      } else {
        continue;
      }
      writes_.push_back(BodyWrite{op, key_index(p.key), &p.key, id, value_to_property_value(std::move(*value))});
    }
    return true;
  }

  // As REMOVE gathers one row's removals: each distinct (entity, property) once,
  // then each distinct (node, label) once, in the order first named.
  bool gather_remove(const std::vector<RemoveItem>& items, const EvalContext& c) {
    const size_t first = writes_.size();
    auto named = [&](BodyWrite::Op op, uint64_t id, const std::string& name) {
      for (size_t i = first; i < writes_.size(); ++i)
        if (writes_[i].op == op && writes_[i].id == id && *writes_[i].name == name) return true;
      return false;
    };
    for (const RemoveItem& item : items) {
      if (item.kind() != RemoveItem::Kind::Property) continue;
      const auto& p = std::get<remove_item::Property>(item.value);
      auto target = value_of(p.target, c);
      if (!target.ok()) return false;
      BodyWrite::Op op;
      uint64_t id;
      if (target->is(Value::Kind::Node)) {
        op = BodyWrite::Op::RemoveNodeProperty, id = target->node_id();
      } else if (target->is(Value::Kind::Relationship)) {
        op = BodyWrite::Op::RemoveRelationshipProperty, id = target->relationship_id();
      } else {
        continue;
      }
      if (!named(op, id, p.key)) writes_.push_back(BodyWrite{op, 0, &p.key, id, {}});
    }
    for (const RemoveItem& item : items) {
      if (item.kind() != RemoveItem::Kind::Labels) continue;
      const auto& l = std::get<remove_item::Labels>(item.value);
      const Value* target = c.lookup(l.variable);
      if (target == nullptr || !target->is(Value::Kind::Node)) continue;
      for (const std::string& label : l.labels)
        if (!named(BodyWrite::Op::RemoveLabel, target->node_id(), label))
          writes_.push_back(BodyWrite{BodyWrite::Op::RemoveLabel, 0, &label, target->node_id(), {}});
    }
    return true;
  }

  // A nested FOREACH over one element of the loop around it: its list, then the
  // body for each element.
  bool gather_foreach(const ForeachClause& clause, const EvalContext& c) {
    auto list = evaluate(evaluator_, clause.expression, c);
    if (!list.ok()) return false;
    if (!list->is(Value::Kind::List)) return true;
    EvalContext inner = EvalContext::layered_over(c);
    for (const Value& element : list->as_list()) {
      poll_interrupt();
      bind_element(inner, clause.variable, element);
      if (!gather(clause.clauses, inner)) return false;
    }
    return true;
  }

  ExpressionEvaluator evaluator_;
  std::vector<BodyWrite> writes_;
  std::vector<uint64_t> run_ids_;
  std::vector<PropertyValue> run_values_;
  std::vector<BodyKey> keys_;
  std::vector<PropertyMap> maps_;  // the maps merged, each once
};

}  // namespace

std::optional<ExecStatus> run_gathered_foreach(Executor& executor, const ForeachClause& clause,
                                             const EvalContext& base, RecordSet& rows, MutationStats& stats) {
  if (!gathered_body_form(clause.clauses)) return std::nullopt;
  const ExpressionEvaluator evaluator = executor.evaluator();
  // A list of literals and parameters alone is the same on every row: made once.
  const bool same_list = reads_row_values_only(clause.expression) && !reads_variable(clause.expression);
  // Every row's list first, as the row pipeline evaluates them: the first that
  // fails is the clause's error, nothing changed yet. The row is viewed in
  // place, below the loop variable, as the row pipeline's row context binds it.
  EvalContext c = EvalContext::layered_over(base);
  std::vector<std::pair<size_t, Value>> lists;
  std::optional<ExecResult<Value>> made;
  for (size_t i = 0; i < rows.size(); ++i) {
    poll_interrupt();
    if (!same_list || !made) {
      c.load_record_view(rows[i]);
      made = evaluate(evaluator, clause.expression, c);
    }
    if (!made->ok()) return ExecStatus(made->take_error());
    if ((*made)->is(Value::Kind::List)) lists.emplace_back(i, **made);
  }
  BodyWrites gatherer(executor);
  for (const auto& [index, list] : lists) {
    c.load_record_view(rows[index]);
    for (const Value& element : list.as_list()) {
      poll_interrupt();
      bind_element(c, clause.variable, element);
      if (!gatherer.gather(clause.clauses, c)) return std::nullopt;
    }
  }
  // Nothing reads the rows after the loop: their nodes and relationships not
  // read yet are let go unread rather than read at the first write.
  lists.clear();
  RowEntities unread;
  unread.set_aside_unread(rows);
  unread.drop();
  return gatherer.apply(executor.store, stats);
}

}  // namespace kyv

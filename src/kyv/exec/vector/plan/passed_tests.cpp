#include "kyv/exec/vector/plan/passed_tests.h"

#include <algorithm>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/store/graph_backend.h"

namespace kyv::vec {

bool every_node_has_label(const GraphBackend& store, std::string_view label) {
  const uint64_t nodes = store.node_count();
  return nodes > 0 && store.count_nodes_with_label(label) == nodes;
}

bool PassedTests::hold(const GraphBackend& store) const {
  for (const std::string& label : labels)
    if (!every_node_has_label(store, label)) return false;
  for (PropertyKey key : keys)
    if (!store.every_node_holds_key(key)) return false;
  return true;
}

namespace {

// Whether a subquery's clauses only read (its patterns then lose tests too).
bool only_reads(const std::vector<Clause>& clauses) {
  return std::all_of(clauses.begin(), clauses.end(), [](const Clause& c) {
    return c.kind == Clause::Kind::Match || c.kind == Clause::Kind::OptionalMatch || c.kind == Clause::Kind::With ||
           c.kind == Clause::Kind::Return;
  });
}

// The node variables of `pattern`'s chains that name nothing else there.
std::vector<std::string> node_names(const Pattern& pattern) {
  std::vector<std::string> nodes, others;
  for (const PatternPart& part : pattern.parts) {
    if (part.variable) others.push_back(*part.variable);
    if (part.element.kind() != PatternElement::Kind::Chain) continue;
    const PatternChain& chain = part.element.chain();
    if (chain.start.variable) nodes.push_back(*chain.start.variable);
    for (const auto& [rel, node] : chain.chain) {
      if (rel.variable) others.push_back(*rel.variable);
      if (node.variable) nodes.push_back(*node.variable);
    }
  }
  std::erase_if(nodes, [&](const std::string& n) { return std::find(others.begin(), others.end(), n) != others.end(); });
  return nodes;
}

// The key of `e` when it is `v.k IS NOT NULL` for a node `v` of `nodes` and
// every node holds a value for `k`, else kNoPropertyKey.
PropertyKey passed_null_check(const Expression& e, const std::vector<std::string>& nodes, const GraphBackend& store) {
  const auto* check = e.get_if<ex::NullPredicate>();
  if (check == nullptr || check->is_null) return kNoPropertyKey;
  const auto* access = check->operand->get_if<ex::PropertyAccess>();
  if (access == nullptr) return kNoPropertyKey;
  const auto* variable = access->object->get_if<ex::Variable>();
  if (variable == nullptr || std::find(nodes.begin(), nodes.end(), variable->name) == nodes.end())
    return kNoPropertyKey;
  const PropertyKey key = find_property_key(access->key);
  return key != kNoPropertyKey && store.every_node_holds_key(key) ? key : kNoPropertyKey;
}

// Whether a conjunct of `where` (its ANDs looked through) is such a check.
bool has_passed_null_check(const Expression& where, const std::vector<std::string>& nodes, const GraphBackend& store) {
  if (const auto* op = where.get_if<ex::BinaryOp>(); op != nullptr && op->op == BinaryOperator::And)
    return has_passed_null_check(*op->left, nodes, store) || has_passed_null_check(*op->right, nodes, store);
  return passed_null_check(where, nodes, store) != kNoPropertyKey;
}

// Drops the tests of one part's clauses, copied once something changes.
class Dropping {
 public:
  Dropping(const GraphBackend& store, PassedTests& passed) : store_(store), passed_(passed) {}

  bool dropped() const { return dropped_; }

  // The node patterns reached by a hop in `pattern`'s chains.
  void pattern(Pattern& pattern) {
    for (PatternPart& part : pattern.parts) {
      if (part.element.kind() != PatternElement::Kind::Chain) continue;
      for (auto& [rel, node] : std::get<PatternChain>(part.element.value).chain) this->node(node);
    }
  }

  // The patterns inside `e`: pattern predicates, pattern comprehensions and
  // EXISTS subqueries that only match.
  void expression(Expression& e) {
    switch (e.kind()) {
      case Expression::Kind::PatternPredicate: pattern(e.as<ex::PatternPredicate>().pattern); return;
      case Expression::Kind::PatternComprehension: {
        auto& c = e.as<PatternComprehension>();
        pattern(c.pattern);
        if (c.filter) expression(*c.filter);
        expression(*c.projection);
        return;
      }
      case Expression::Kind::ExistsSubquery: {
        Query& query = *e.as<ex::ExistsSubquery>().query;
        if (query.parts.size() != 1 || !only_reads(query.parts[0].clauses)) return;
        for (Clause& clause : query.parts[0].clauses) {
          if (clause.kind != Clause::Kind::Match && clause.kind != Clause::Kind::OptionalMatch) continue;
          match(std::get<MatchClause>(clause.value));
        }
        return;
      }
      default: for_each_child(e, [this](Expression& child) { expression(child); });
    }
  }

  void match(MatchClause& match) {
    // Hints name labels of their variables: such a clause is left as written.
    if (!match.hints.empty()) return;
    pattern(match.pattern);
    if (!match.where_clause) return;
    // A WHERE that is nothing but such checks goes whole.
    if (conjuncts(*match.where_clause, node_names(match.pattern))) {
      match.where_clause.reset();
      return;
    }
    expression(*match.where_clause);
  }

 private:
  // Drops the null checks every node passes from the conjuncts of `e`; true when
  // `e` is one itself (its caller drops it).
  bool conjuncts(Expression& e, const std::vector<std::string>& nodes) {
    if (auto* op = e.get_if<ex::BinaryOp>(); op != nullptr && op->op == BinaryOperator::And) {
      const bool left = conjuncts(*op->left, nodes);
      const bool right = conjuncts(*op->right, nodes);
      if (left && right) return true;
      if (left || right) {
        Expression kept = std::move(left ? *op->right : *op->left);
        e = std::move(kept);
      }
      return false;
    }
    const PropertyKey key = passed_null_check(e, nodes, store_);
    if (key == kNoPropertyKey) return false;
    if (std::find(passed_.keys.begin(), passed_.keys.end(), key) == passed_.keys.end()) passed_.keys.push_back(key);
    dropped_ = true;
    return true;
  }

  // A node reached by a hop loses the labels every node carries; one that is
  // looked up by a property map keeps them.
  void node(NodePattern& node) {
    if (node.properties || node.labels.empty()) return;
    auto kept = std::remove_if(node.labels.begin(), node.labels.end(), [&](const std::string& label) {
      if (!every_node_has_label(store_, label)) return false;
      auto& labels = passed_.labels;
      if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
      return true;
    });
    if (kept == node.labels.end()) return;
    node.labels.erase(kept, node.labels.end());
    dropped_ = true;
  }

  const GraphBackend& store_;
  PassedTests& passed_;
  bool dropped_ = false;
};

// Whether a node pattern reached by a hop gives a label that every node
// carries (the clauses are copied only then).
class Finding {
 public:
  explicit Finding(const GraphBackend& store) : store_(store) {}

  bool pattern(const Pattern& pattern) const {
    for (const PatternPart& part : pattern.parts) {
      if (part.element.kind() != PatternElement::Kind::Chain) continue;
      for (const auto& [rel, node] : part.element.chain().chain) {
        if (node.properties) continue;
        for (const std::string& label : node.labels)
          if (every_node_has_label(store_, label)) return true;
      }
    }
    return false;
  }

  bool expression(const Expression& e) const {
    switch (e.kind()) {
      case Expression::Kind::PatternPredicate: return pattern(e.as<ex::PatternPredicate>().pattern);
      case Expression::Kind::PatternComprehension: {
        const auto& c = e.as<PatternComprehension>();
        return pattern(c.pattern) || (c.filter && expression(*c.filter)) || expression(*c.projection);
      }
      case Expression::Kind::ExistsSubquery: {
        const Query& query = *e.as<ex::ExistsSubquery>().query;
        if (query.parts.size() != 1 || !only_reads(query.parts[0].clauses)) return false;
        for (const Clause& clause : query.parts[0].clauses)
          if ((clause.kind == Clause::Kind::Match || clause.kind == Clause::Kind::OptionalMatch) &&
              match(clause.match()))
            return true;
        return false;
      }
      default: {
        bool found = false;
        for_each_child(e, [&](const Expression& child) { found = found || expression(child); });
        return found;
      }
    }
  }

  bool match(const MatchClause& match) const {
    if (!match.hints.empty()) return false;
    if (pattern(match.pattern)) return true;
    return match.where_clause &&
           (has_passed_null_check(*match.where_clause, node_names(match.pattern), store_) ||
            expression(*match.where_clause));
  }

 private:
  const GraphBackend& store_;
};

}  // namespace

std::shared_ptr<const std::vector<Clause>> drop_passed_tests(const std::vector<Clause>& clauses,
                                                             const GraphBackend& store, PassedTests& passed) {
  // The reading clauses before the first projection, then that projection.
  size_t reading = 0;
  while (reading < clauses.size() &&
         (clauses[reading].kind == Clause::Kind::Match || clauses[reading].kind == Clause::Kind::OptionalMatch))
    ++reading;
  const bool projects = reading < clauses.size() &&
                        (clauses[reading].kind == Clause::Kind::With || clauses[reading].kind == Clause::Kind::Return);
  const Finding finding(store);
  bool any = false;
  for (size_t i = 0; i < reading && !any; ++i) any = finding.match(clauses[i].match());
  // The projection's items, its order and a WITH's WHERE lose the same tests, so
  // that an order key still reads as the item it repeats.
  auto each_projection_expression = [&](auto& clause, auto&& visit) {
    auto& projection = clause.kind == Clause::Kind::With ? std::get<WithClause>(clause.value).projection
                                                         : std::get<ReturnClause>(clause.value).projection;
    for (auto& item : projection.items.items) visit(item.expression);
    if (projection.order_by)
      for (auto& order : *projection.order_by) visit(order.expression);
    if (clause.kind == Clause::Kind::With) {
      auto& where = std::get<WithClause>(clause.value).where_clause;
      if (where) visit(*where);
    }
  };
  if (projects && !any)
    each_projection_expression(clauses[reading], [&](const Expression& e) { any = any || finding.expression(e); });
  if (!any) return nullptr;
  auto copy = std::make_shared<std::vector<Clause>>(clauses);
  const PassedTests before = passed;
  Dropping dropping(store, passed);
  for (size_t i = 0; i < reading; ++i) dropping.match(std::get<MatchClause>((*copy)[i].value));
  if (projects) each_projection_expression((*copy)[reading], [&](Expression& e) { dropping.expression(e); });
  if (!dropping.dropped()) {
    passed = before;
    return nullptr;
  }
  return copy;
}

}  // namespace kyv::vec

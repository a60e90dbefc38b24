// The anchor of a chain whose start is not selective: a later node of the chain
// that a context variable binds, or that a property of its pattern looks up, is
// found first, and the chain's hops walked back from it give every start node
// that can begin a match. The chain then runs from its start candidates in their
// own order as before, passing over the others, so the rows and their order are
// unchanged; passing over a candidate without testing it further is safe because
// the chain is anchored only when no property map of it can raise an error.
#include <algorithm>
#include <unordered_set>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/match/chain_matcher.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::match_detail {

namespace {

// Past this many nodes at one step of a walk from an anchor, the anchor saves
// too little to be worth it (the plain walk over the start candidates runs
// instead).
uint64_t anchor_limit(const GraphBackend& store) { return std::max<uint64_t>(1024, store.node_count() / 8); }

}  // namespace

void ChainMatcher::add_node_constraint(const NodePattern& pattern) {
  extra_tests_.push_back(std::make_unique<NodeConstraint>(pattern));
}

void ChainMatcher::add_node_domain(const std::string& name, DomainSource source) {
  Domain& domain = domains_.emplace_back();
  domain.variable = name;
  domain.source = std::move(source);
  // The hops reaching the variable are held to it (binding_for, single_hop).
  slot_domains_.assign(frame_.size(), {false, nullptr});
}

bool ChainMatcher::known(Domain& domain) {
  if (!domain.asked) {
    domain.asked = true;
    std::optional<std::vector<uint64_t>> nodes = domain.source();
    domain.source = nullptr;
    if (nodes) {
      domain.known = true;
      domain.set.insert(nodes->begin(), nodes->end());
      for (uint64_t id : *nodes) domain.degrees += store_.degree(id);
      domain.nodes = std::move(*nodes);
    }
  }
  return domain.known;
}

const ChainMatcher::Domain* ChainMatcher::slot_domain(int slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= slot_domains_.size()) return nullptr;
  auto& [looked, domain] = slot_domains_[static_cast<size_t>(slot)];
  if (!looked) {
    looked = true;
    for (Domain& d : domains_) {
      if (frame_.find(d.variable) == slot && known(d)) {
        domain = &d;
        break;
      }
    }
  }
  return domain;
}

bool ChainMatcher::starts_from_every_node() const { return !start_bound_ && chain_.start.labels.empty(); }

std::optional<ChainMatcher::Anchor> ChainMatcher::find_anchor(bool with_domains, size_t from, bool whole_walk) {
  if (!planned_ || !cannot_fail()) return std::nullopt;
  const uint64_t limit = anchor_limit(store_);
  Anchor anchor;
  // The nodes `test` looks up by a property, when it does and they are few.
  auto looked_up = [&](NodeConstraint& test) {
    if (!whole_walk && test.pattern().labels.empty()) return false;
    if (!test.lookup_key(evaluator_, context_) || !test.cannot_fail(evaluator_, context_)) return false;
    bool small = true;
    anchor.nodes.clear();
    auto found = for_each_node_candidate(store_, evaluator_, context_, test, [&](const NodeView& view) {
      anchor.nodes.push_back(view.id());
      small = anchor.nodes.size() <= limit;
      return small;
    });
    if (found.ok() && small) return true;
    anchor.nodes.clear();
    return false;
  };
  // What the other parts of the pattern know of the node variable `name`.
  auto known_elsewhere = [&](const std::optional<std::string>& name) {
    if (!name) return false;
    for (Domain& domain : domains_) {
      if (with_domains && domain.variable == *name && known(domain) && domain.nodes.size() <= limit) {
        anchor.nodes = domain.nodes;
        return true;
      }
    }
    for (auto& test : extra_tests_)
      if (*test->pattern().variable == *name && looked_up(*test)) return true;
    return false;
  };
  // A node the context binds: that one (a value of another kind matches nothing).
  auto bound = [&](const std::optional<std::string>& name) {
    const Value* v = name ? context_.lookup(*name) : nullptr;
    if (v == nullptr) return false;
    anchor.nodes.clear();
    if (v->is(Value::Kind::Node)) anchor.nodes.push_back(v->node_id());
    return true;
  };
  anchor.position = 0;
  if (from == 0 &&
      (bound(chain_.start.variable) || looked_up(start_test_) || known_elsewhere(chain_.start.variable)))
    return anchor;
  for (size_t i = 0; i < hops_.size(); ++i) {
    HopPlan& h = *hops_[i];
    if (h.rel->length) return std::nullopt;
    anchor.position = i + 1;
    if (anchor.position < from) continue;
    if (bound(h.node->variable) || looked_up(h.node_test) || known_elsewhere(h.node->variable)) return anchor;
  }
  return std::nullopt;
}

bool ChainMatcher::step_nodes(const HopPlan& hop, bool backwards, std::vector<uint64_t>& nodes) const {
  const uint64_t limit = anchor_limit(store_);
  // The walk reads at most a few entries per node it may keep.
  uint64_t entries = 0;
  std::unordered_set<uint64_t> seen;
  std::vector<uint64_t> next;
  bool small = true;
  auto add = [&](uint64_t other, const RelationshipView& rel) {
    small = ++entries <= 8 * limit;
    if (!small) return false;
    if (!hop.rel_test.type_allowed(rel.rel_type())) return true;
    if (seen.insert(other).second) next.push_back(other);
    small = next.size() <= limit;
    return small;
  };
  // Walked backwards, an outgoing hop arrives through the incoming lists.
  const RelationshipDirection d = hop.rel->direction;
  const bool incoming = d == RelationshipDirection::Both || (d == RelationshipDirection::Outgoing) == backwards;
  const bool outgoing = d == RelationshipDirection::Both || (d == RelationshipDirection::Incoming) == backwards;
  for (uint64_t node : nodes) {
    poll_interrupt();
    if (incoming) store_.for_each_incoming(node, add);
    if (small && outgoing) store_.for_each_outgoing(node, add);
    if (!small) return false;
  }
  nodes.swap(next);
  return true;
}

std::optional<std::vector<uint64_t>> ChainMatcher::anchored_starts() {
  if (!planned_ || start_bound_) return std::nullopt;
  // A start looked up by a property is selective already.
  if (start_test_.lookup_key(evaluator_, context_)) return std::nullopt;
  // A walk of every node to find an anchor costs no more than the walk of the
  // start candidates only where those are every node too.
  const bool whole_walk = starts_from_every_node();
  std::optional<Anchor> anchor = find_anchor(true, 0, whole_walk);
  if (!anchor) return std::nullopt;
  if (anchor->position == 0) {
    // Another part knows the start: a later anchor of the chain that knows fewer
    // nodes may narrow it further.
    std::optional<Anchor> later = anchor->nodes.size() > 1 ? find_anchor(true, 1, whole_walk) : std::nullopt;
    if (!later || later->nodes.size() >= anchor->nodes.size()) return std::move(anchor->nodes);
    std::swap(anchor, later);
    for (size_t i = anchor->position; i-- > 0;)
      if (!step_nodes(*hops_[i], true, anchor->nodes)) return std::move(later->nodes);
    std::unordered_set<uint64_t> reached(anchor->nodes.begin(), anchor->nodes.end());
    std::vector<uint64_t> both;
    for (uint64_t id : later->nodes)
      if (reached.count(id) != 0) both.push_back(id);
    return both;
  }
  for (size_t i = anchor->position; i-- > 0;)
    if (!step_nodes(*hops_[i], true, anchor->nodes)) return std::nullopt;
  return std::move(anchor->nodes);
}

std::vector<std::optional<std::vector<uint64_t>>> ChainMatcher::node_domains(bool whole_walk) {
  std::vector<std::optional<std::vector<uint64_t>>> domains(hops_.size() + 1);
  std::optional<Anchor> anchor = find_anchor(false, 0, whole_walk);
  if (!anchor) return domains;
  domains[anchor->position] = anchor->nodes;
  std::vector<uint64_t> nodes = anchor->nodes;
  for (size_t i = anchor->position; i-- > 0;) {
    if (!step_nodes(*hops_[i], true, nodes)) break;
    domains[i] = nodes;
  }
  nodes = std::move(anchor->nodes);
  for (size_t i = anchor->position; i < hops_.size(); ++i) {
    if (hops_[i]->rel->length || !step_nodes(*hops_[i], false, nodes)) break;
    domains[i + 1] = nodes;
  }
  return domains;
}

std::optional<std::vector<uint64_t>> ChainMatcher::in_walk_order(const std::vector<uint64_t>& nodes) const {
  if (nodes.size() == 1) return nodes;
  std::vector<std::pair<uint64_t, uint64_t>> placed;  // (place, id)
  placed.reserve(nodes.size());
  for (uint64_t id : nodes) {
    std::optional<uint64_t> place = store_.node_walk_place(id);
    if (!place) {
      // A node the store does not know starts nothing; without places at all
      // the caller walks the candidates instead.
      if (store_.get_node(id)) return std::nullopt;
      continue;
    }
    placed.emplace_back(*place, id);
  }
  std::sort(placed.begin(), placed.end());
  std::vector<uint64_t> out;
  out.reserve(placed.size());
  for (const auto& [place, id] : placed) out.push_back(id);
  return out;
}

}  // namespace kyv::match_detail

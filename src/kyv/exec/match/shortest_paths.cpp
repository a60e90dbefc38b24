// shortestPath and allShortestPaths parts: every pair of a start and an end
// candidate, searched breadth first along the relationships the pattern allows
// (direction, types, property map), with the length bounds applied: a route
// shorter than the lower bound gives way to the shortest relationship-unique
// route that is long enough. One search from a start serves all its end
// candidates.
#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/match/shortest_path_tree.h"
#include "kyv/exec/run/entity_values.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/record_values.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::match_detail {

namespace {

struct EndRow {
  Record row;
  uint64_t id;
};

struct Route {
  std::vector<Value> nodes;
  std::vector<Value> rels;
};

constexpr size_t kMaxTrailDepth = 4096;

ExecResult<std::vector<EndRow>> end_rows(const GraphBackend& store, const ExpressionEvaluator& evaluator,
                                         const EvalContext& context, const NodePattern& pattern) {
  std::vector<EndRow> rows;
  NodeConstraint test(pattern);
  if (pattern.variable) {
    if (const Value* bound = context.lookup(*pattern.variable)) {
      if (!bound->is(Value::Kind::Node)) return rows;
      auto ok = test.test(evaluator, context, bound->as_node());
      if (!ok.ok()) return ok.take_error();
      if (*ok) {
        Record r;
        record_insert(r, *pattern.variable, *bound);
        rows.push_back(EndRow{std::move(r), bound->node_id()});
      }
      return rows;
    }
  }
  auto done = for_each_node_candidate(store, evaluator, context, test, [&](const NodeView& view) {
    Value node = node_value(store, view);
    Record r;
    if (pattern.variable) record_insert(r, *pattern.variable, node);
    record_insert(r, std::string(kLastNode), node);
    record_insert(r, std::string(kPathStart), node);
    rows.push_back(EndRow{std::move(r), view.id()});
    return true;
  });
  if (!done.ok()) return done.take_error();
  return rows;
}

class ShortestSearch {
 public:
  ShortestSearch(const GraphBackend& store, const ExpressionEvaluator& evaluator, const EvalContext& context,
                 const RelationshipPattern& rel, bool all)
      : store_(store), evaluator_(evaluator), context_(context), rel_(rel), test_(rel), all_(all) {
    bounds_ = rel.length ? length_bounds(*rel.length) : LengthBounds{1, 1};
  }

  // One search from `start` that serves every node of `ends`.
  ExecStatus grow(ShortestPathTree& tree, uint64_t start, const std::vector<uint64_t>& ends) {
    bool done = tree.grow(start, ends, [&](uint64_t node, ShortestPathTree::Step step) { return expand(node, step); });
    if (!done && error_) return fail(std::move(*error_));
    return Unit{};
  }

  // The routes from `start` to `end`; `tree`, when given, is a search grown from
  // `start` that reached every node it can up to `end`'s distance.
  ExecResult<std::vector<Route>> routes(uint64_t start, uint64_t end, const ShortestPathTree* tree) {
    std::vector<Route> out;
    if (start == end) {
      if (bounds_.min == 0) {
        if (auto n = read_node_value(store_, start)) out.push_back(Route{{*n}, {}});
        return out;
      }
      return trails(start, end);
    }
    auto found = tree != nullptr ? ExecResult<std::vector<Route>>(from_tree(*tree, end)) : breadth_first(start, end);
    if (!found.ok()) return found.take_error();
    if (found->empty()) return out;
    const size_t length = found->front().rels.size();
    if (length > bounds_.max) return out;
    if (length < bounds_.min) return trails(start, end);
    return found;
  }

 private:
  // Calls `step` for every relationship the pattern lets a route take from
  // `from` (direction, types, property map), in the store's list order.
  bool expand(uint64_t from, ShortestPathTree::Step step) {
    auto visit = [&](uint64_t far, const RelationshipView& rel) {
      if (!test_.type_allowed(rel.rel_type())) return true;
      auto ok = test_.test_properties(evaluator_, context_, rel.properties());
      if (!ok.ok()) {
        error_ = std::move(ok.error());
        return false;
      }
      if (*ok) step(rel.id(), far);
      return true;
    };
    if (rel_.direction != RelationshipDirection::Incoming && !store_.for_each_outgoing(from, visit)) return false;
    if (rel_.direction != RelationshipDirection::Outgoing && !store_.for_each_incoming(from, visit)) return false;
    return true;
  }

  ExecResult<std::vector<Route>> breadth_first(uint64_t start, uint64_t end) {
    std::vector<Route> out;
    if (!rel_.properties) {
      PathFilter filter;
      filter.direction = rel_.direction == RelationshipDirection::Outgoing   ? PathDirection::Outgoing
                         : rel_.direction == RelationshipDirection::Incoming ? PathDirection::Incoming
                                                                             : PathDirection::Both;
      filter.types = rel_.types;
      if (all_) {
        for (const StoredPath& p : store_.all_shortest_paths(start, end, filter)) out.push_back(from_stored(p));
      } else if (auto p = store_.shortest_path(start, end, filter)) {
        out.push_back(from_stored(*p));
      }
      return out;
    }
    // A property map is no store filter: the same search over the adjacency lists.
    ShortestPathTree tree;
    KYV_TRY_STATUS(grow(tree, start, {end}));
    return from_tree(tree, end);
  }

  std::vector<Route> from_tree(const ShortestPathTree& tree, uint64_t end) const {
    std::vector<IdRoute> found;
    if (all_) {
      found = tree.all_routes(end);
    } else if (auto r = tree.first_route(end)) {
      found.push_back(std::move(*r));
    }
    std::vector<Route> out;
    out.reserve(found.size());
    for (const IdRoute& ids : found) {
      Route r;
      for (uint64_t n : ids.nodes)
        if (auto v = read_node_value(store_, n)) r.nodes.push_back(std::move(*v));
      for (uint64_t id : ids.rels)
        if (auto v = read_relationship_value(store_, id)) r.rels.push_back(std::move(*v));
      out.push_back(std::move(r));
    }
    return out;
  }

  Route from_stored(const StoredPath& p) const {
    Route r;
    for (NodeValue& n : collect_path_nodes(p.nodes)) r.nodes.push_back(Value::node(std::move(n)));
    for (const GraphEdge& e : p.relationships) {
      auto ends = store_.relationship_endpoints(e.id);
      RelationshipEndpoints se = ends ? *ends : RelationshipEndpoints{};
      r.rels.push_back(Value::relationship(relationship_value_from_view(RelationshipView(e), se.start_node_id,
                                                                        se.end_node_id)));
    }
    return r;
  }

  // Least number of relationships from every node that can reach `end` to `end`,
  // along the pattern's direction and types and not through `used`. Property maps
  // are left out, so this is a lower bound of what a route still needs. Every
  // relationship looked at counts as a unit of work.
  using Distances = std::unordered_map<uint64_t, uint32_t>;
  Distances distances_to(uint64_t end, const std::vector<uint64_t>& used) {
    Distances dist{{end, 0}};
    std::vector<uint64_t> queue{end};
    for (size_t head = 0; head < queue.size(); ++head) {
      poll_interrupt();
      const uint64_t node = queue[head];
      const uint32_t d = dist[node];
      auto visit = [&](uint64_t far, const RelationshipView& rel) {
        ++work_;
        if (!test_.type_allowed(rel.rel_type())) return true;
        if (std::find(used.begin(), used.end(), rel.id()) != used.end()) return true;
        if (dist.emplace(far, d + 1).second) queue.push_back(far);
        return true;
      };
      // Walked backwards: a route arrives at `node` along these.
      if (rel_.direction != RelationshipDirection::Outgoing) store_.for_each_outgoing(node, visit);
      if (rel_.direction != RelationshipDirection::Incoming) store_.for_each_incoming(node, visit);
    }
    return dist;
  }

  // The shortest relationship-unique routes of at least the lower bound, found by
  // deepening: the first length with a route wins. A branch that cannot reach the
  // end within the length is cut, and the next length tried is the least that
  // some cut branch could still make. The distances that judge a branch leave out
  // the relationships used so far wherever they are taken again (see dfs), so
  // they stay lower bounds of what the branch still needs: a cut never drops a
  // route of the length tried, and `next` never passes over a length that has one.
  ExecResult<std::vector<Route>> trails(uint64_t start, uint64_t end) {
    std::vector<Route> out;
    const size_t before = work_;
    const Distances to_end = distances_to(end, {});
    pass_cost_ = std::max<size_t>(work_ - before, 1);
    directed_cuts_ = !rel_.properties || test_.cannot_fail(evaluator_, context_);
    size_t length = std::max<size_t>(bounds_.min, 1);
    while (length <= bounds_.max && length <= kMaxTrailDepth) {
      size_t next = SIZE_MAX;
      Route current;
      if (auto n = read_node_value(store_, start)) current.nodes.push_back(*n);
      std::vector<uint64_t> used;
      auto r = dfs(start, end, length, to_end, current, used, out, next);
      if (!r.ok()) return r.take_error();
      if (!out.empty() || next == SIZE_MAX) break;
      length = next;
    }
    return out;
  }

  // Whether a branch judges its steps by distances taken again without the
  // relationships it has used, rather than by those it was handed. Without
  // direction, always (else a branch could always count on going back the way it
  // came). Along a direction, only where it can pay: at least three
  // relationships still to go, and a search below this node that has already
  // looked at as many relationships as one such pass does, so a short search over
  // a big graph never pays a pass per step, while one that keeps running into
  // relationships it has used (a cycle it cannot leave again) is cut early.
  // A property map that could fail on some relationship keeps the search as it
  // always was, so that it meets such an error on the same relationships.
  bool takes_fresh_distances(size_t depth, size_t length, const std::vector<uint64_t>& used, size_t since) const {
    if (used.empty()) return false;
    if (rel_.direction == RelationshipDirection::Both) return true;
    return directed_cuts_ && length - depth >= 3 && work_ - since >= pass_cost_;
  }

  // Routes of exactly `length` relationships from `node`, the trail so far in
  // `current` and `used`; `to_end` are distances handed down by the branch above
  // (lower bounds for this branch too, as it has used at least as much). `next`
  // is lowered to the least length above `length` that a route through this
  // branch could still have.
  ExecStatus dfs(uint64_t node, uint64_t end, size_t length, const Distances& to_end, Route& current,
                 std::vector<uint64_t>& used, std::vector<Route>& out, size_t& next) {
    poll_interrupt();
    const size_t depth = current.rels.size();
    if (depth == length) {
      if (node == end) out.push_back(current);
      return Unit{};
    }
    const size_t entry = work_;
    Distances fresh;
    bool refreshed = false;
    auto refresh = [&] {
      fresh = distances_to(end, used);
      refreshed = true;
    };
    if (takes_fresh_distances(depth, length, used, entry)) refresh();
    // For the steps cut and those taken, the least length a route through them
    // could still have when it is longer than `length`.
    std::vector<std::pair<uint64_t, size_t>> later;
    // Whether a step to `far` could make `length`; false too when `far` cannot
    // reach the end at all.
    auto within = [&](uint64_t far) {
      const Distances& dist = refreshed ? fresh : to_end;
      auto d = dist.find(far);
      if (d == dist.end()) return false;
      const size_t least = depth + 1 + d->second;
      if (least > length) {
        later.emplace_back(far, least);
        return false;
      }
      return true;
    };
    std::vector<std::pair<uint64_t, Value>> steps;
    std::optional<ExecutionError> error;
    for_each_adjacent(store_, node, rel_.direction, [&](uint64_t far, const RelationshipView& rel, bool outgoing) {
      ++work_;
      if (std::find(used.begin(), used.end(), rel.id()) != used.end()) return true;
      if (!test_.type_allowed(rel.rel_type())) return true;
      if (!within(far)) return true;
      auto ok = test_.test_properties(evaluator_, context_, rel.properties());
      if (!ok.ok()) {
        error = std::move(ok.error());
        return false;
      }
      if (*ok)
        steps.emplace_back(far, relationship_value(store_, rel, outgoing ? node : far, outgoing ? far : node));
      return true;
    });
    if (error) return fail(std::move(*error));
    for (auto& [far, rel] : steps) {
      // The branches below have cost a pass already: the distances without what
      // this trail has used judge the steps still to take.
      if (!refreshed && takes_fresh_distances(depth, length, used, entry)) refresh();
      if (refreshed && !within(far)) continue;
      used.push_back(rel.relationship_id());
      current.rels.push_back(rel);
      auto n = read_node_value(store_, far);
      current.nodes.push_back(n ? *n : Value::null());
      size_t below = SIZE_MAX;
      auto r = dfs(far, end, length, refreshed ? fresh : to_end, current, used, out, below);
      current.nodes.pop_back();
      current.rels.pop_back();
      used.pop_back();
      if (!r.ok()) return r;
      if (below != SIZE_MAX) later.emplace_back(far, below);
      if (!all_ && !out.empty()) break;
    }
    // Distances taken at this node bound what lies below a step judged before
    // them too: a step whose node cannot reach the end without a relationship
    // this trail has used leads to no route of any length. Taken here when the
    // branches below have cost a pass, they keep a dead branch from making the
    // next length worth a try.
    if (!refreshed && !later.empty() && out.empty() && takes_fresh_distances(depth, length, used, entry)) refresh();
    for (auto [far, least] : later) {
      if (refreshed) {
        auto d = fresh.find(far);
        if (d == fresh.end()) continue;
        least = std::max<size_t>(least, depth + 1 + d->second);
      }
      next = std::min(next, least);
    }
    return Unit{};
  }

  const GraphBackend& store_;
  const ExpressionEvaluator& evaluator_;
  const EvalContext& context_;
  const RelationshipPattern& rel_;
  RelationshipConstraint test_;
  bool all_;
  LengthBounds bounds_;
  std::optional<ExecutionError> error_;
  size_t work_ = 0;       // relationships looked at by the trail search
  size_t pass_cost_ = 1;  // those one pass of distances_to looked at
  bool directed_cuts_ = false;  // whether a directed search may take fresh distances
};

// The route of a relationship list the variable already holds, when it leads
// from `start` to `end` as the pattern asks.
ExecResult<std::vector<Route>> bound_route(const GraphBackend& store, const ExpressionEvaluator& evaluator,
                                           const EvalContext& context, const RelationshipPattern& rel,
                                           const ValueList& rels, uint64_t start, uint64_t end) {
  std::vector<Route> out;
  LengthBounds bounds = rel.length ? length_bounds(*rel.length) : LengthBounds{1, 1};
  if (rels.size() < bounds.min || rels.size() > bounds.max) return out;
  RelationshipConstraint test(rel);
  Route route;
  auto first = read_node_value(store, start);
  if (!first) return out;
  route.nodes.push_back(*first);
  std::vector<uint64_t> ids;
  uint64_t current = start;
  for (const Value& v : rels) {
    const RelationshipValue& r = v.as_relationship();
    if (std::find(ids.begin(), ids.end(), r.id) != ids.end() || !test.type_allowed(r.rel_type)) return out;
    auto ok = test.test_properties(evaluator, context, r.properties);
    if (!ok.ok()) return ok.take_error();
    if (!*ok) return out;
    const bool forward = r.start_node_id == current && rel.direction != RelationshipDirection::Incoming;
    const bool backward = r.end_node_id == current && rel.direction != RelationshipDirection::Outgoing;
    if (!forward && !backward) return out;
    current = forward ? r.end_node_id : r.start_node_id;
    ids.push_back(r.id);
    auto n = read_node_value(store, current);
    if (!n) return out;
    route.nodes.push_back(*n);
    route.rels.push_back(v);
  }
  if (current == end) out.push_back(std::move(route));
  return out;
}

// The path value of a route.
Value path_of(const Route& route) {
  PathValue path;
  for (const Value& n : route.nodes)
    if (n.is(Value::Kind::Node)) path.nodes.push_back(n.as_node());
  for (const Value& r : route.rels) path.relationships.push_back(r.as_relationship());
  return Value::path(std::move(path));
}

// What the relationship variable of the pattern binds for a route: its one
// relationship when the pattern has no length, else the list.
Value relationships_of(const RelationshipPattern& rel, const Route& route) {
  return !rel.length && route.rels.size() == 1 ? route.rels.front() : Value::list(ValueList(route.rels));
}

}  // namespace

ExecStatus shortest_routes(const PatternMatcher& matcher, const RelationshipPattern& rel, bool all,
                           const EvalContext& context, uint64_t start, uint64_t end,
                           FunctionRef<bool(Value&&, Value&&)> emit) {
  const ExpressionEvaluator evaluator = matcher.evaluator();
  ShortestSearch search(matcher.store, evaluator, context, rel, all);
  auto routes = search.routes(start, end, nullptr);
  if (!routes.ok()) return routes.take_error();
  for (const Route& route : *routes)
    if (!emit(path_of(route), rel.variable ? relationships_of(rel, route) : Value::null())) break;
  return Unit{};
}

ExecResult<bool> match_shortest_part(const PatternMatcher& matcher, const PatternPart& part,
                                     const EvalContext& context, RowSink sink) {
  const bool all = part.element.kind() == PatternElement::Kind::AllShortestPaths;
  const PatternElement& inner = part.element.inner();
  if (inner.kind() != PatternElement::Kind::Chain)
    return fail(ExecutionError::internal("Invalid shortest path element"));
  const PatternChain& chain = inner.chain();
  if (chain.chain.empty()) return fail(ExecutionError::path_error("shortestPath requires at least one relationship"));
  if (chain.chain.size() > 1)
    return fail(ExecutionError::path_error("shortestPath requires exactly one relationship between two nodes"));
  const RelationshipPattern& rel = chain.chain.front().first;
  const NodePattern& end_pattern = chain.chain.front().second;
  const ExpressionEvaluator evaluator = matcher.evaluator();

  auto starts = end_rows(matcher.store, evaluator, context, chain.start);
  if (!starts.ok()) return starts.take_error();
  auto ends = end_rows(matcher.store, evaluator, context, end_pattern);
  if (!ends.ok()) return ends.take_error();

  // A relationship variable bound already: its relationships are the only route.
  const Value* bound_rels = nullptr;
  ValueList single;
  if (rel.variable) {
    if (const Value* v = context.lookup(*rel.variable)) {
      if (v->is(Value::Kind::Relationship)) {
        single.push_back(*v);
      } else if (v->is(Value::Kind::List)) {
        for (const Value& e : v->as_list())
          if (!e.is(Value::Kind::Relationship)) return true;
        bound_rels = v;
      } else {
        return true;
      }
      if (bound_rels == nullptr) bound_rels = &single.front();
    }
  }
  const bool same_variable = chain.start.variable && end_pattern.variable && *chain.start.variable == *end_pattern.variable;

  ShortestSearch search(matcher.store, evaluator, context, rel, all);
  // With several end candidates, one search per start serves them all.
  const bool shared_search = bound_rels == nullptr && !same_variable && ends->size() > 1;
  std::vector<uint64_t> end_ids;
  if (shared_search)
    for (const EndRow& e : *ends) end_ids.push_back(e.id);
  ShortestPathTree tree;
  for (const EndRow& s : *starts) {
    if (shared_search) KYV_TRY_STATUS(search.grow(tree, s.id, end_ids));
    for (const EndRow& e : *ends) {
      if (same_variable && s.id != e.id) continue;
      ExecResult<std::vector<Route>> routes = std::vector<Route>{};
      if (bound_rels != nullptr) {
        routes = bound_route(matcher.store, evaluator, context, rel,
                             bound_rels->is(Value::Kind::List) ? bound_rels->as_list() : single, s.id, e.id);
      } else {
        routes = search.routes(s.id, e.id, shared_search ? &tree : nullptr);
      }
      if (!routes.ok()) return routes.take_error();
      for (Route& route : *routes) {
        Record row = s.row;
        if (rel.variable) record_insert(row, *rel.variable, relationships_of(rel, route));
        record_extend(row, e.row);
        if (part.variable) record_insert(row, *part.variable, path_of(route));
        if (!sink(std::move(row))) return false;
      }
    }
  }
  return true;
}

}  // namespace kyv::match_detail

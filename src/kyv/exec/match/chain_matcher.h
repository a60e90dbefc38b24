// ChainMatcher: streams the rows of one chain part of a pattern, depth first:
// every start candidate, then every extension across the first hop, and so on,
// which is the order of matching hop by hop over whole row sets. The row under
// construction is a frame of slots whose layout (column names in binding order)
// is fixed when the part is planned; a row is built only when a match is
// complete.
//
// Where no test of the chain can raise an error, the matcher may skip what
// cannot lead to a row: it starts from the candidates an anchor further down the
// chain can reach (still in candidate order), and a hop to a node already known
// reads only the relationships between the two nodes. The rows stay the same;
// none of this happens while the reference pipeline is forced.
//
// Not thread-safe: one matcher serves one match call on one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "kyv/exec/match/ends_meet.h"
#include "kyv/exec/match/match_constraints.h"
#include "kyv/exec/match/pattern_matcher.h"
#include "kyv/store/graph_backend.h"
#include "kyv/store/graph_records.h"
#include "kyv/store/function_ref.h"

namespace kyv {

class GraphBackend;
class NodeView;

namespace match_detail {

// Receives one finished row; returns false to stop the match.
using RowSink = FunctionRef<bool(Record&&)>;

inline constexpr const char* kLastNode = "__last_node__";
inline constexpr const char* kPathStart = "__path_start_node__";
inline constexpr const char* kPathRelationships = "__path_relationships__";

// The slots of the row under construction.
class Frame {
 public:
  struct Slot {
    bool present = false;
    Value value;
  };
  // The slot of `name`, added at the end when new. `step` is the step that binds
  // it (0 for the start node, hop i + 1 for hop i).
  int slot_for(const std::string& name, size_t step);
  // The slot of `name`, or -1.
  int find(const std::string& name) const;
  size_t size() const { return slots_.size(); }
  // Whether the slot is bound when step `step` begins.
  bool bound_before(int slot, size_t step) const { return slot >= 0 && first_step_[slot] < step; }
  Slot& operator[](int slot) { return slots_[static_cast<size_t>(slot)]; }
  const Slot& operator[](int slot) const { return slots_[static_cast<size_t>(slot)]; }
  void set(int slot, Value v) {
    slots_[static_cast<size_t>(slot)].present = true;
    slots_[static_cast<size_t>(slot)].value = std::move(v);
  }
  Record to_record() const;

 private:
  std::vector<std::string> names_;
  std::vector<size_t> first_step_;
  std::vector<Slot> slots_;
  mutable std::vector<std::pair<uint64_t, LayoutRef>> layouts_;  // by mask of present slots
};

// One way to continue from a node: the relationship, its value and the node reached.
struct Step {
  uint64_t rel_id;
  uint64_t far_id;
  Value rel;
};

struct HopPlan {
  HopPlan(const RelationshipPattern& r, const NodePattern& n) : rel(&r), node(&n), rel_test(r), node_test(n) {}
  const RelationshipPattern* rel;
  const NodePattern* node;
  RelationshipConstraint rel_test;
  NodeConstraint node_test;
  int rels_slot = -1, rel_var_slot = -1, node_var_slot = -1, last_slot = -1;
  std::vector<uint64_t> excluded;  // relationships bound to later hops' variables
  // Whether the hop's property maps can raise no error (-1: not asked yet): only
  // then may a hop to a known node skip the candidates that lead elsewhere.
  int8_t cannot_fail = -1;
  // What the target's own property lookup finds (-1: not asked yet, 0: several
  // or no lookup, 1: the one node `known_target`, 2: none), so that the hop can
  // probe for it.
  int8_t has_known_target = -1;
  uint64_t known_target = 0;
  // A hop to a known node: the relationships that reach it, by the node they
  // come from (ends_meet.h), for the target it was made for.
  std::unique_ptr<EndsMeet> meet;
  std::vector<std::vector<Step>> pool;  // variable length: one candidate list per depth
};

// Calls `visit` for every store node the pattern admits, in candidate order: the
// nodes of the pattern's rarest label (all nodes without labels), each tested
// against the stored record before any value is built.
ExecResult<bool> for_each_node_candidate(const GraphBackend& store, const ExpressionEvaluator& evaluator,
                                         const EvalContext& context, NodeConstraint& test,
                                         FunctionRef<bool(const NodeView&)> visit);

// The store's lookup by `key` among the nodes carrying `label`, or among every
// node when `label` is empty (GraphBackend::for_each_node_with_property).
LookupWalk for_each_looked_up_node(const GraphBackend& store, std::string_view label, const LookupKey& key,
                                   NodeVisitor visit);

// The number of relationships of `node_id` in `direction` of one of `types`
// (any when empty) that for_each_adjacent visits, as the store counts them
// from its lists (GraphBackend::relationship_counts).
uint64_t count_adjacent(const GraphBackend& store, uint64_t node_id, RelationshipDirection direction,
                        const std::vector<std::string>& types);

// Calls `visit(far, relationship, outgoing)` for the relationships of `node_id`
// in `direction`: the outgoing list, the incoming list, or the outgoing list
// followed by the incoming entries that are not self-loops (a self-loop is listed
// once). Stops when `visit` returns false.
void for_each_adjacent(const GraphBackend& store, uint64_t node_id, RelationshipDirection direction,
                       FunctionRef<bool(uint64_t, const RelationshipView&, bool)> visit);

// The relationships a hop takes from `start` to one of some known nodes, found
// from those nodes' side: the first two, and whether there were more.
struct Between {
  std::optional<RelationshipView> rel[2];
  uint64_t far[2] = {0, 0};
  bool outgoing[2] = {false, false};
  size_t count = 0;  // 3: more than two
};

// Adds what lies between `start` and `target` in `direction`: target's incoming
// entries from start are start's outgoing relationships to it, and the other way
// round. Two found one way come in target's list order, which start's list need
// not share.
void note_between(const GraphBackend& store, RelationshipDirection direction, uint64_t start, uint64_t target,
                  Between& found);

// The routes from node `start` to node `end` that a shortestPath (`all` false)
// or allShortestPaths part with relationship pattern `rel` finds for that start
// and end candidate, as match_shortest_part finds them: `emit(path, rels)` gets
// each route as a path value and what the relationship variable binds for it
// (null when the pattern names none), in the search's order, until it returns
// false.
ExecStatus shortest_routes(const PatternMatcher& matcher, const RelationshipPattern& rel, bool all,
                           const EvalContext& context, uint64_t start, uint64_t end,
                           FunctionRef<bool(Value&&, Value&&)> emit);

// Streams the rows of a shortestPath or allShortestPaths part.
ExecResult<bool> match_shortest_part(const PatternMatcher& matcher, const PatternPart& part,
                                     const EvalContext& context, RowSink sink);

class ChainMatcher {
 public:
  ChainMatcher(const PatternMatcher& matcher, const PatternPart& part, const PatternChain& chain,
               const EvalContext& context);
  // Streams the part's rows into `sink`; false when the sink stopped the match.
  ExecResult<bool> run(RowSink sink);
  // Streams the rows run() gives that start at node `start_id`, in their order
  // (nothing when that node is not a start candidate).
  // REQUIRES: the context does not bind the chain's start variable.
  ExecResult<bool> run_from(uint64_t start_id, RowSink sink);
  // run_from, with the variables named by bind_from_outer that the chain binds
  // and the context does not held to `outer`'s values: the rows are the subsequence
  // of run_from's rows whose node and single-hop relationship variables agree with
  // `outer` (by id; a value of another kind agrees with nothing). Variable-length
  // relationship variables are not held; the caller compares those.
  // REQUIRES: `outer` outlives the call.
  ExecResult<bool> run_from(uint64_t start_id, const Record& outer, RowSink sink);
  // The variables that run_from(start, outer, sink) holds to `outer`.
  void bind_from_outer(const std::vector<std::string>& names);
  // Adds the test of `pattern`, a node pattern of another part of the same
  // pattern naming one of this chain's node variables: only nodes passing it can
  // take part in a joined row, so its property lookup may anchor the chain.
  // REQUIRES: pattern.variable; `pattern` outlives the matcher.
  void add_node_constraint(const NodePattern& pattern);
  // What another part of the pattern knows of a node variable: every value it
  // can take in a joined row, or nullopt when that part knows nothing of it.
  using DomainSource = std::function<std::optional<std::vector<uint64_t>>()>;
  // Adds what `source` gives as the values of the node variable `name`, so that
  // they may anchor the chain, and a hop reaching a variable known to be one
  // node may probe for it. The source is asked once, when the match first needs
  // it (never, when the match ends before: finding it may cost a walk).
  // REQUIRES: cannot_fail() (rows are dropped before their tests run); no call
  // once the matcher has run.
  void add_node_domain(const std::string& name, DomainSource source);
  // Whether the chain's start candidates are every node of the store (its start
  // is unlabelled and unbound), so that finding an anchor may walk them all too.
  bool starts_from_every_node() const;
  // For each node position of the chain (0: the start, i + 1: the target of hop
  // i), a superset of the nodes a row of the chain can hold there, when the
  // chain has an anchor of its own (a bound node or a property lookup) and the
  // walk from it stays small; absent elsewhere. A lookup by a pattern without
  // labels (a walk of every node) counts only with `whole_walk`.
  std::vector<std::optional<std::vector<uint64_t>>> node_domains(bool whole_walk);
  // Whether no property map of the chain can raise an error (each one is
  // evaluated against the context now; see PropertyConstraint::cannot_fail).
  bool cannot_fail();

 private:
  struct SavedSlots {
    Frame::Slot s[4];
  };
  // The nodes another part of the pattern knows a variable to be, found when
  // first asked (known: the source gave them).
  struct Domain {
    std::string variable;
    DomainSource source;
    bool asked = false;
    bool known = false;
    std::vector<uint64_t> nodes;
    std::unordered_set<uint64_t> set;
    uint64_t degrees = 0;  // the nodes' relationships, all told
  };
  class VariableWalk;  // variable_length.cpp

  ExecResult<bool> run_start(const Value& start);
  ExecResult<bool> run_hop(size_t i);
  ExecResult<bool> single_hop(size_t i);
  ExecResult<bool> variable_hop(size_t i);
  ExecResult<bool> walk_bound_list(size_t i, const ValueList& rels, const LengthBounds& bounds);
  // Binds the hop's columns for a reached node and continues with the next hop.
  ExecResult<bool> continue_after(size_t i, const Value& rels_column, const Value* rel_var_value,
                                  const Value& node);
  ExecResult<bool> finish();

  EntityBinding binding_for(int slot, size_t step, const std::optional<std::string>& name, Value::Kind kind);
  // `domain` once its source has been asked; false when it knows nothing.
  bool known(Domain& domain);
  // The first known domain of the variable in `slot`, or null.
  const Domain* slot_domain(int slot);
  SavedSlots save(const HopPlan& hop);
  void restore(const HopPlan& hop, SavedSlots& saved);
  // The candidate steps from `node_id` in the hop's direction, in the store's
  // order, with the type and property tests applied (no uniqueness test).
  ExecResult<bool> collect_steps(HopPlan& hop, uint64_t node_id, std::vector<Step>& out);
  bool hop_cannot_fail(HopPlan& hop);
  // What a hop's target pattern alone says of the target: Unmatchable when its
  // labelled property lookup finds no node, that node when it finds one, else Free.
  EntityBinding looked_up_target(HopPlan& hop);
  bool several_candidates(NodeConstraint& test, const LookupKey& key);
  // The nodes that can start a match, found from a node of the chain that the
  // context binds, a property looks up or another part knows (chain_anchor.cpp);
  // nullopt when the chain has no such anchor, its start is looked up already,
  // or the walk back from the anchor grows too large.
  std::optional<std::vector<uint64_t>> anchored_starts();
  // A node of the chain whose possible values are known before the walk, and
  // those values: position 0 is the start, i + 1 the target of hop i. Only
  // single hops come before it; none before position `from` counts. Other
  // parts' tests of the chain's variables count too, and with `with_domains`
  // the nodes they know them to be. A lookup by a pattern without labels walks
  // every node: it counts only with `whole_walk`.
  struct Anchor {
    size_t position = 0;
    std::vector<uint64_t> nodes;
  };
  std::optional<Anchor> find_anchor(bool with_domains, size_t from, bool whole_walk);
  // Replaces `nodes` with the nodes one `hop` away from them (walked backwards:
  // the nodes the hop leads from to them); false when they grow too many.
  bool step_nodes(const HopPlan& hop, bool backwards, std::vector<uint64_t>& nodes) const;
  // `nodes` (no two equal) in the order the start candidates' walk meets them,
  // by the store's node places; nullopt when the store keeps no places.
  std::optional<std::vector<uint64_t>> in_walk_order(const std::vector<uint64_t>& nodes) const;
  // A single hop from `start` to the known node `target`, walked from the side
  // with fewer relationships: calls `consider` for the candidates of start's
  // list that reach target, in that list's order. False (and nothing called)
  // when the hop walks start's list instead.
  bool probe_from_target(HopPlan& hop, uint64_t start, uint64_t target,
                         FunctionRef<bool(uint64_t, const RelationshipView&, bool)> consider);
  // The same for a target that another part knows to be one of `domain`: the
  // one relationship found from the domain's side, when its nodes have fewer
  // relationships than start; false when the hop walks start's list instead.
  bool probe_domain(HopPlan& hop, uint64_t start, const Domain& domain,
                    FunctionRef<bool(uint64_t, const RelationshipView&, bool)> consider);

  const GraphBackend& store_;
  ExpressionEvaluator evaluator_;
  const EvalContext& context_;
  const PatternPart& part_;
  const PatternChain& chain_;
  NodeConstraint start_test_;
  std::vector<std::unique_ptr<HopPlan>> hops_;
  Frame frame_;
  int start_var_slot_ = -1, start_last_slot_ = -1, start_path_slot_ = -1, path_var_slot_ = -1;
  bool start_bound_ = false;
  bool named_ = false;
  bool planned_ = true;  // false while the reference pipeline is forced: no shortcuts
  RowSink* sink_ = nullptr;
  std::vector<std::unique_ptr<NodeConstraint>> extra_tests_;  // add_node_constraint

  std::vector<Domain> domains_;  // add_node_domain, in the order added
  // By slot: whether its variable's first known domain was looked for, and that domain or null.
  std::vector<std::pair<bool, const Domain*>> slot_domains_;
  const Record* outer_ = nullptr;   // the row run_from holds shared variables to
  std::vector<char> outer_slots_;   // by slot: whether its variable comes from outer_

  // The walk so far.
  uint64_t current_id_ = 0;
  std::unordered_set<uint64_t> used_;  // relationships of the whole chain so far
  std::vector<Value> path_nodes_;      // kept for named parts only
  std::vector<Value> path_rels_;
};

}  // namespace match_detail
}  // namespace kyv

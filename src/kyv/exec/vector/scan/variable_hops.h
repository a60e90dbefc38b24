// VariableHops: the variable-length hops of a chain scan (`-[:T*1..3]->`, `*2`,
// `*0..`, `*`), each walked as the row matcher walks it.
//
// From the node a hop starts at, the paths of relationships within the hop's
// length bounds are found depth first: the zero-length path first (`*0..`), then,
// at each node, the candidates of its adjacency list (in the pattern's direction,
// the hop's types and property map applied) taken from the LAST, each path handed
// on before its extensions. No path repeats a relationship, and none uses a
// relationship that another hop of the match holds (single hops before it, the
// paths of the variable-length hops around it). A path ends where its end node
// passes the target pattern; with direction `Both` a path found a second time
// walked the other way round (a cycle through the start, or a back-and-forth
// between two nodes) is dropped, the first one found kept.
//
// Only the end node of a path is handed on: its relationships are not columns
// of the batch; a scan whose rows read them lists them (path_list) into a value
// slot.
//
// A pattern test that fails to evaluate ends the walk; needs_rows() then tells
// the scan to leave the part to the row pipeline, which meets the error.
//
// Not thread-safe: one object serves one ChainScan.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/store/function_ref.h"

namespace kyv {
namespace vec {

class EndMarks;

// The id a chain scan keeps for the relationship of a variable-length hop, which
// no stored relationship has.
inline constexpr uint64_t kNoRelationship = ~uint64_t{0};

// True when some hop of `chain` has a length (written with `*`).
bool has_variable_hop(const PatternChain& chain);

class VariableHops {
 public:
  // Receives the end node of one path and its stored properties (empty unless the
  // hop's target pattern tests the node or `read_ends` asked for them); returns
  // false to stop the walk.
  using EndSink = FunctionRef<bool(uint64_t end, PropertiesRef properties)>;

  // `read_ends[k]`: the stored properties of hop k's end node are wanted.
  // REQUIRES: `chain`, `evaluator` and `context` outlive the object.
  VariableHops(const PatternChain& chain, const ExpressionEvaluator& evaluator, const EvalContext& context,
               const std::array<bool, kMaxHops>& read_ends);
  ~VariableHops();

  // True when hop `k` of the chain is variable-length.
  bool variable(size_t k) const { return k < walks_.size() && walks_[k] != nullptr; }

  // True when a variable-length hop of the match under construction walks
  // relationship `id` (the single hops compare with their own columns).
  bool walked(uint64_t id) const;

  // Hands every path of hop `k` from `from` to `sink`, in order. `ids` holds the
  // match under construction: the relationships of the hops before k at
  // 2 * j + 1 (kNoRelationship for variable-length ones). False when the sink
  // stopped the walk or a test failed (needs_rows()).
  // REQUIRES: variable(k); not called again for hop k from within `sink`.
  bool walk(size_t k, uint64_t from, const std::array<uint64_t, kMaxElements>& ids, EndSink sink);

  // Makes each walk of hop `k` hand on only the first path to each end node,
  // and expand a node again only at a depth less than that of every finished
  // expansion of it: a search that meets each node once per depth, whose ends
  // come in the order of their first paths in the full walk. (A node v whose
  // expansion at depth d' has finished, met again at depth d >= d' by a path Q:
  // any end w that Q's extensions reach by a path R was reached before Q, by
  // the earlier path to v followed by R, or, where R uses a relationship of
  // that path, by its prefix up to that relationship followed by the rest of
  // R (or, R walking it the other way round, by the prefix, the relationship,
  // R's start reversed and Q's end reversed). This holds for every path of
  // length one or more, so the minimum must be 0 or 1; without a maximum, a
  // finished expansion at any depth will do.) With `any_order`, where what
  // takes the rows gives the same answer in any order of its rows, the hop is
  // searched breadth first instead, level by level, each node expanded once at
  // its least depth: the set of ends is the same (breadth_first in the source
  // says why, for one direction and for Both). An aimed walk walks every path.
  // `marks` serves the walks of the hop (vector/scan/end_marks.h).
  // REQUIRES: variable(k); hop k is the chain's last, its minimum at most 1, its
  // relationships read by nothing (no list, no path, no property map), and what
  // takes the rows gives the same answer without a row that repeats an earlier
  // one's end node (DISTINCT, aggregates that ignore repeats).
  // `marks` outlives the walks and serves no other walk meanwhile.
  void first_ends_only(size_t k, bool any_order, EndMarks& marks);

  // Lets hop k step only to the nodes listed in `distances[k]` (when given)
  // within its remaining length, and end only at those listed at 0 (see
  // vector/scan/reaching_starts.h).
  // REQUIRES: `distances` outlives the walks; no test of the chain can fail.
  void aim(const std::vector<std::optional<std::unordered_map<uint64_t, uint32_t>>>& distances);

  // Lets hop k step only to the nodes listed in `distances` within its
  // remaining length and end only at those listed at 0, as aim does, from the
  // next walk of the hop on; null lets it walk everywhere again.
  // REQUIRES: variable(k); `distances` outlives the walks; no test of the chain
  // can fail.
  void aim_hop(size_t k, const std::unordered_map<uint64_t, uint32_t>* distances);

  // The relationships of the paths in progress, all hops together, in the order
  // walked (the path of the hop being walked last).
  const std::vector<uint64_t>& walked_path() const { return path_; }

  // The relationships of walked_path() from `from` on as a list of
  // relationship values, as the row matcher binds a hop's variable; nullopt when
  // one is no longer stored.
  std::optional<Value> path_list(size_t from) const;

  // Appends to `out` the relationship and far node of each step of the path
  // hop `k` last handed to its sink, in walk order (none for a path of length
  // zero): a named path's steps over the hop (vector/scan/id_paths.h).
  // REQUIRES: variable(k); called from within that sink, before the walk of hop
  // k goes on.
  void append_steps(size_t k, std::vector<uint64_t>& out) const;

  // True once a pattern test has failed to evaluate.
  bool needs_rows() const { return needs_rows_; }

 private:
  class Walk;  // one hop's search state

  const ExpressionEvaluator& evaluator_;
  const EvalContext& context_;
  std::vector<std::unique_ptr<Walk>> walks_;  // by hop; null for a single hop
  // The relationships of the paths in progress, all hops together, in the order
  // walked; while there are many, they are looked up in `deep_` as well.
  std::vector<uint64_t> path_;
  std::unordered_set<uint64_t> deep_;
  bool deep_active_ = false;
  bool needs_rows_ = false;

  void push(uint64_t id);
  void pop();
};

}  // namespace vec
}  // namespace kyv

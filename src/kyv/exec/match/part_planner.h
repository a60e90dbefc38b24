// PartPlan: the parts of a pattern matched as one traversal instead of each on
// its own. The first part streams; every later part whose start node an earlier
// part binds is matched from that node for each row of the earlier parts, its
// variables shared with them held to that row's values (so a relationship between
// two bound nodes is a probe, not a walk); a later part that does not start at a
// bound node is matched whole once and its rows bucketed by the shared columns.
// What one part knows of a shared node variable narrows it in the others: its
// pattern's property lookup, and the nodes a part with an anchor of its own can
// reach there (ChainMatcher::node_domains), so a part written first may still
// start from the selective node of a later one. What a part knows is found
// when another part first asks for it, so a part that finds nothing ends the
// match at once, as matching the parts in turn would.
// The rows, their order, columns and values are those of matching every part
// whole and joining the parts in their written order (match_pattern).
//
// Skipping candidates is safe only when no candidate's test can raise an
// error, so a pattern is planned only when no property map of any part can fail
// and every part is a chain (not a shortest-path part).
//
// One plan serves one match call on one thread.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/match/node_pins.h"

namespace kyv::match_detail {

class PartPlan {
 public:
  // The plan of `parts` (in written order), or null when they are not planned.
  // `pins` (node_pins.h) are the nodes the MATCH's WHERE allows some node
  // variables to hold: each part naming one starts from, or probes for, them.
  // REQUIRES: the matcher, the parts, the context and the pins outlive the plan.
  static std::unique_ptr<PartPlan> make(const PatternMatcher& matcher, const std::vector<const PatternPart*>& parts,
                                        const EvalContext& context, const std::vector<NodePin>* pins = nullptr);
  ~PartPlan();

  // Streams the joined rows into `sink`; false when the sink stopped them.
  ExecResult<bool> run(RowSink sink);

  // Whether part `k` has a row at all (matched on its own).
  ExecResult<bool> part_has_rows(size_t k);

 private:
  struct Level;
  PartPlan() = default;
  bool descend(size_t k, const Record& prefix);
  bool hand_on(size_t k, const Record& prefix, Record&& row);
  // Matches the part's rows (from `start` when given) and buckets them.
  bool load(Level& level, const uint64_t* start);
  // Part k's node_domains(whole_walk), found when first asked.
  const std::vector<std::optional<std::vector<uint64_t>>>& domain(size_t k, bool whole_walk);

  const PatternMatcher* matcher_ = nullptr;
  const EvalContext* context_ = nullptr;
  std::vector<std::unique_ptr<Level>> levels_;
  RowSink* sink_ = nullptr;
  std::optional<ExecutionError> error_;
  // By part, without and with lookups that walk every node: its node_domains.
  using Domains = std::vector<std::optional<std::vector<uint64_t>>>;
  std::vector<std::array<std::optional<Domains>, 2>> domains_;
};

// The visible variables a part binds: its path variable, then its node and
// relationship variables in written order.
void add_part_variables(const PatternPart& part, std::vector<std::string>& names);

}  // namespace kyv::match_detail

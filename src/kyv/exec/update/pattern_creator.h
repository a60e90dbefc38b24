// PatternCreator: makes the nodes and relationships of CREATE pattern parts, one
// row at a time, counting them into one statistics record. CREATE runs it over
// its rows; MERGE runs it for each row whose pattern has no match.
//
// Not thread-safe: one creator serves one clause of one run.
#pragma once

#include <cstdint>
#include <string>
#include <optional>
#include <utility>
#include <vector>

#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/run/executor.h"
#include "kyv/exec/run/record.h"
#include "kyv/exec/update/clause_support.h"
#include "kyv/store/label_set.h"
#include "kyv/value/errors.h"
#include "kyv/value/property_key.h"

namespace kyv {

struct PatternPart;
struct NodePattern;
struct PatternProperties;

// Refuses what CREATE cannot build (shortest paths, variable lengths, a
// relationship without exactly one type), before anything is written.
ExecStatus check_creatable(const std::vector<PatternPart>& parts);
ExecStatus check_creatable(const PatternPart& part);

class PatternCreator {
 public:
  // REQUIRES: `executor` and `stats` outlive the creator, and nothing takes a
  // label out of use in the store while it is used (no DELETE or REMOVE runs in
  // between): it remembers which labels are in use. With `context_views_row`,
  // the context given to create_part views (EvalContext::view_record) the row
  // given with it, so that the row's new bindings are the context's too.
  PatternCreator(Executor& executor, MutationStats& stats, bool context_views_row = false);

  // Creates one part for the row: nodes its variables do not bind, and its
  // relationships. The new bindings go into `row` and (nodes and the path, unless
  // the context views the row) into `context`, the row's own context.
  // REQUIRES: check_creatable(part) passed.
  ExecStatus create_part(const PatternPart& part, EvalContext& context, Record& row);

 private:
  Value node_value(uint64_t id) const;
  void number_non_null_keys(const PropertyMap& map, PropertyKeySet& keys);
  bool labels_known_in_use(const NodePattern& pattern) const;
  const LabelSet& label_set(const std::vector<std::string>& labels);
  ExecResult<uint64_t> resolve_node(const NodePattern& pattern, EvalContext& context, Record& row);
  // The stored keys of a written map's names, interned once per pattern; nullptr
  // for a parameter map or none.
  PatternKeys* written_keys(const std::optional<PatternProperties>& properties);
  uint32_t stats_key_number(PropertyKeySet& keys, PropertyKey key);

  Executor& executor_;
  ExpressionEvaluator evaluator_;
  MutationStats& stats_;
  const bool context_views_row_;
  std::vector<uint32_t> key_numbers_;     // scratch of number_non_null_keys
  // Per written property map met so far, its names' stored keys.
  std::vector<std::pair<const PatternProperties*, PatternKeys>> written_keys_;
  // The node and relationship property sets' numbers of stored keys, by key.
  static constexpr uint32_t kUnnumbered = 0xFFFFFFFFu;
  std::vector<uint32_t> node_key_numbers_, relationship_key_numbers_;
  std::vector<std::string> labels_in_use_;  // labels of nodes made so far
  // The node pattern whose labels were last found in use (they stay in use).
  const NodePattern* last_pattern_in_use_ = nullptr;
  // The label sets of the label lists met so far, each built once.
  std::vector<std::pair<std::vector<std::string>, LabelSet>> label_sets_;
};

// Creates the parts for every row with `creator` (made with context_views_row),
// binding the new entities in the rows. REQUIRES: check_creatable(parts) passed.
ExecStatus create_for_rows(PatternCreator& creator, const std::vector<PatternPart>& parts, const EvalContext& context,
                           RecordSet& rows);

}  // namespace kyv

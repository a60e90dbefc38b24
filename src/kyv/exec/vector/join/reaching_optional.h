// An OPTIONAL MATCH of one hop that reaches a node bound before it:
// `... WITH b OPTIONAL MATCH (a:L)-[r:T]->(b) ...`.
//
// The row pipeline matches such a chain from its start: every node of the
// start's label walk (ascending walk place; a lookup by a property value keeps
// that order), then the start's relationships in its adjacency order, keeping
// those that reach b. The same matches are found
// from b alone by walking the chain backwards, `(b)<-[r:T]-(a:L)`, which reads
// b's relationships instead of every candidate's; ReachingRows gathers those
// matches of one b and hands them on in the row pipeline's order: by the walk
// place of a, and for several relationships between the same a and b, by their
// order in a's own adjacency walk (read only then).
//
// The backward walk tests the start's pattern only on the nodes next to b, so
// it is taken only where no property map of the chain can fail (the row
// pipeline would meet such an error on any candidate).
//
// Not thread-safe: one object serves one run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/vector/core/batch.h"
#include "kyv/exec/vector/scan/chain_scan.h"
#include "kyv/store/function_ref.h"

namespace kyv::vec {

// `chain` walked backwards from its end node, when it is an optional chain of
// one single hop from a new start to a node bound before it (`bound(name)`
// true of the end's variable, false of the start's and the relationship's), no
// property map of it able to fail; else nullptr.
std::unique_ptr<PatternChain> reaching_chain(const PatternChain& chain, FunctionRef<bool(std::string_view)> bound);

class ReachingRows {
 public:
  // `reversed` is from reaching_chain; `uses` and `value_slots` are those of the
  // batch the rows go to (elements 0 to 2 among them).
  // REQUIRES: every argument outlives the object.
  ReachingRows(const PatternChain& reversed, const ExpressionEvaluator& evaluator, const EvalContext& context,
               const std::array<bool, kMaxElements>& uses, const std::array<bool, kMaxElements>& value_slots);
  ~ReachingRows();

  // The backward scan, for carrying the row's elements into its matches.
  ChainScan& scan() { return *scan_; }

  // Every match that reaches node `end_id`, appended to `target` in the row
  // pipeline's order, a full batch grown or handed to `sink` as a scan does
  // (`early`: handed on first, see batch_handoff.h).
  ScanEnd run_from(uint64_t end_id, Batch& target, ChainScan::BatchSink sink, bool early);

 private:
  // Appends the rows of `side` to the gathered ones.
  void gather();

  const GraphBackend& store_;
  RelationshipDirection forward_;  // the hop's direction walked from the start
  std::array<bool, kMaxElements> value_slots_;
  Batch side_;  // the backward scan's batch
  std::unique_ptr<ChainScan> scan_;
  // The gathered rows, column by column.
  std::array<std::vector<uint64_t>, kMaxElements> ids_;
  std::array<std::vector<PropertiesRef>, kMaxElements> maps_;
  std::array<std::vector<Value>, kMaxElements> values_;
  size_t rows_ = 0;
};

}  // namespace kyv::vec

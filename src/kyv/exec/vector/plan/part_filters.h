// PartFilters: the conjuncts of the WHERE of a pattern of several parts that
// read no part after a given one, judged on that part's rows before the parts
// after it are paired with them.
//
// `MATCH (a:Person), (b:Person) WHERE a.id = b.id + 1 AND a.id < 100` pairs every
// a with every b before its WHERE judges the pair; judging `a.id < 100` on each a
// first drops the a's that no pairing can keep. The WHERE still judges every
// pair the scan makes, so the rows and their order are those of the full
// product; what may not change is the error a pair raises. A row of a part is
// dropped only where, for every pairing of it, the row pipeline's WHERE gives
// false or null without an error:
// - the evaluator reads an AND's conjuncts left to right and stops at the first
//   false one: a conjunct judged on the row that is false drops it when every
//   conjunct to its left either was judged on the row too (and was neither
//   false nor failed) or cannot fail in this run;
// - a conjunct that is null (or another value that is not true) drops it when
//   every conjunct not judged on the row cannot fail in this run;
// - a conjunct that fails on the row keeps it (the pairs then meet the error,
//   or not, as the row pipeline's rows do).
// A conjunct cannot fail in a run when it is one that cannot fail on any row
// (vector/plan/where_anchor.h, expression_cannot_fail), or when every piece of
// it that may fail reads one node variable only (or none: a value of the run)
// and gives a value, not an error, on every node with that variable's label
// (every node, without one): the run evaluates those pieces first (`Guard`).
//
// A replayed part that shares no column with the parts before it may be joined
// to them by an equality of the AND chain, `own = outer` (either way round), own
// reading that part's columns only and outer the earlier parts' (`PartJoin`):
// its rows are bucketed by a hash of own's value, and each row of the earlier
// parts is paired with the rows of the bucket of outer's value only. Values `=`
// holds for hash alike (an integer as the float equal to it, a list by its
// elements); a pair left out has the equality false or null, so a run joins
// only where every other conjunct cannot fail in it, and a row of the earlier
// parts on which outer fails is paired with every row.
//
// A stage judges its conjuncts on the row under construction as the scan ends a
// part (those reading that part and earlier ones), or on the rows of a part
// matched whole for replay as they are found (those reading that part's own
// columns only).
//
// Thread-safe: immutable once found.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/vector/plan/parts_layout.h"
#include "kyv/exec/vector/plan/where_anchor.h"

namespace kyv::vec {

// A piece of a conjunct that may fail, evaluated on every node that may bind
// `variable` (empty: evaluated once, it reads no variable).
struct PartGuard {
  const Expression* piece = nullptr;
  std::string variable;
  std::string label;  // the variable's first label in the pattern; empty: every node
};

// The conjuncts one stage judges, in written order (positions in
// PartFilters::conjuncts), and the names they read with their columns.
struct PartStage {
  std::vector<size_t> conjuncts;
  std::vector<std::pair<std::string, int>> reads;
};

struct PartJoin {
  size_t conjunct = 0;
  const Expression* own = nullptr;
  const Expression* outer = nullptr;
  std::vector<std::pair<std::string, int>> own_reads, outer_reads;
};

struct PartFilters {
  std::vector<const Expression*> conjuncts;  // the WHERE's AND chain, in written order
  std::vector<char> cannot_fail;             // by conjunct: on any row
  // By conjunct that may fail: the pieces that may, each reading one node
  // variable or none; `guarded` false when some piece reads more.
  std::vector<std::vector<PartGuard>> guards;
  std::vector<char> guarded;
  // By part: the stage judged as a row of the part is ended, and the stage
  // judged on the rows of a replayed part as it is matched whole.
  std::vector<PartStage> at_row, at_load;
  // By part: the equality its rows are joined to the earlier parts' by, if any.
  std::vector<std::optional<PartJoin>> joins;
  // The parameters the conjuncts that cannot fail assumed present.
  WhereAnchor assumed;
};

// The filters of `where` over `layout`, or nullptr when no conjunct can be
// judged on a part. `element` tells whether a name is a node or relationship
// variable of the pattern.
std::unique_ptr<PartFilters> find_part_filters(const Expression& where, const PartsLayout& layout,
                                               FunctionRef<bool(std::string_view)> element);

}  // namespace kyv::vec

// The statement cache: the built statements of recently run query texts, so that a
// text run again is neither parsed nor built again.
//
// Keyed by the exact text; holds only texts that parsed and built (a failing text
// is parsed again and fails again with the same error). Built statements are
// immutable and shared (the batch plans they keep are leased run by run): a run
// keeps its statements alive even when the cache lets them go. Bounded by the number of entries and the length of each text, least
// recently used first out; the layouts an entry's runs share go with the entry.
//
// Thread-safe: one mutex guards the cache; runs on several threads share it.
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/run/row_layout.h"
#include "kyv/exec/vector/plan/kept_plans.h"
#include "kyv/value/errors.h"

namespace kyv {

// The statements built from one text, the root of the row layouts that the runs
// of that text share (so a text run again finds its rows' layouts made, and the
// lookups its expressions remember still hold) and the batch plans its runs keep.
struct BuiltScript {
  explicit BuiltScript(std::vector<Statement> built) : statements(std::move(built)) {}

  std::vector<Statement> statements;
  LayoutRef layouts = new_layout_root();
  mutable vec::KeptPlans plans;
};
using SharedStatements = std::shared_ptr<const BuiltScript>;

// The cached statements of `text`, or nullptr.
SharedStatements find_cached_statements(std::string_view text);
// Keeps the statements built from `text` (a text too long to keep is left out).
void remember_statements(std::string_view text, SharedStatements statements);

}  // namespace kyv

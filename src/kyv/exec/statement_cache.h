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

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/eval/run_caches.h"
#include "kyv/exec/run/column_names.h"
#include "kyv/exec/run/row_layout.h"
#include "kyv/exec/vector/plan/kept_plans.h"
#include "kyv/store/function_ref.h"
#include "kyv/value/errors.h"

namespace kyv {

// What a part answered by clause_loop's lone RETURN road needs on every run, as its
// clauses alone decide it: worked out on the part's first run.
struct LoneReturnFacts {
  bool answers = false;              // the part is a RETURN alone of that road's kind
  ColumnNames columns;               // its column names, shared by the part's results
  LayoutRef layout;                  // their layout when the names are distinct, else null
};

// The LoneReturnFacts of a script's parts, by the address of the part's clause list
// (which lives as long as the script). Thread-safe: runs on any number of threads
// share it; facts never change once kept.
class KeptPartFacts {
 public:
  KeptPartFacts() = default;
  KeptPartFacts(const KeptPartFacts&) = delete;
  KeptPartFacts& operator=(const KeptPartFacts&) = delete;

  // The facts of `part`, made by `make` on first use.
  const LoneReturnFacts& of(const void* part, FunctionRef<LoneReturnFacts()> make);

 private:
  struct Entry {
    const void* part;
    LoneReturnFacts facts;
  };
  std::mutex mutex_;
  std::vector<std::unique_ptr<const Entry>> entries_;  // never shrinks
  std::atomic<const Entry*> first_{nullptr};           // found without the mutex
};

// Installs `facts` on this thread for the lifetime of the object (restoring the
// previous one after): the parts of the run find their facts there.
class ScopedPartFacts {
 public:
  explicit ScopedPartFacts(KeptPartFacts& facts);
  ~ScopedPartFacts();
  ScopedPartFacts(const ScopedPartFacts&) = delete;
  ScopedPartFacts& operator=(const ScopedPartFacts&) = delete;

 private:
  KeptPartFacts* previous_;
};

// The facts of `part` kept in the facts installed on this thread, made by `make` on
// first use; nullptr when none are installed (a run outside a built script).
const LoneReturnFacts* kept_part_facts(const void* part, FunctionRef<LoneReturnFacts()> make);

// The statements built from one text, the root of the row layouts that the runs
// of that text share (so a text run again finds its rows' layouts made, and the
// lookups its expressions remember still hold), the batch plans its runs keep
// and the evaluator's caches (resolved function names, compiled patterns).
struct BuiltScript {
  explicit BuiltScript(std::vector<Statement> built) : statements(std::move(built)) {}

  std::vector<Statement> statements;
  LayoutRef layouts = new_layout_root();
  mutable vec::KeptPlans plans;
  mutable KeptPartFacts part_facts;
  mutable KeptRunCaches caches;
};
using SharedStatements = std::shared_ptr<const BuiltScript>;

// The cached statements of `text`, or nullptr.
SharedStatements find_cached_statements(std::string_view text);
// Keeps the statements built from `text` (a text too long to keep is left out).
void remember_statements(std::string_view text, SharedStatements statements);

}  // namespace kyv

// KeptPlans: the batch plans of one built script's query parts, kept from run to
// run so that a text run again neither recognises nor lowers its part again.
//
// A plan is kept only when nothing in it can go stale: the property keys it reads
// were all interned when it was lowered (a key first stored later would otherwise
// stay unread). Parameters, SKIP and LIMIT are read again on every run
// (rebind_plan in batch_plan.h), and the parameter values are let go when the run
// gives the plan back.
//
// A run leases the plan of its part (KeptPlan): while one run holds it, a run of
// the same part on another thread (or nested in the first) gets an empty lease and
// lowers a plan of its own, which it does not keep.
//
// Thread-safety: a KeptPlans may be shared by runs on any number of threads; a
// lease serves one run on one thread.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kyv/exec/projection/projection_shape.h"
#include "kyv/store/function_ref.h"

namespace kyv {
struct Clause;
struct ExpressionEvaluator;
class EvalContext;
}  // namespace kyv

namespace kyv::match_detail {
struct NodeNumbers;
}  // namespace kyv::match_detail

namespace kyv::vec {

struct BatchPlan;

// The columns of a RETURN that projects its few rows one by one, and where its
// output rows put them: the same on every run of the part (they follow from the
// RETURN's items alone), so made once and kept with the part's plans.
struct KeptReturn {
  bool made = false;
  bool row_by_row = false;  // explicit items, none aggregating, no DISTINCT, ORDER BY, SKIP or LIMIT
  std::vector<std::string> columns;
  ProjectionShape shape;
};

// What a part's point write keeps from run to run (the numbers of its names,
// its store keys, its rows' layouts), owned by the part's slot.
struct KeptWrite {
  virtual ~KeptWrite() = default;
};

class KeptPlans {
 public:
  KeptPlans();
  ~KeptPlans();
  KeptPlans(const KeptPlans&) = delete;
  KeptPlans& operator=(const KeptPlans&) = delete;

  struct Slot;
  // The slot of the part whose clause list is `part`, made on first use; its
  // `busy` flag is set for the caller, or nullptr when another run holds it.
  Slot* lease(const void* part);

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Slot>> slots_;  // never shrinks: a slot lives as long as the plans
  // The first slots made, found without the mutex: most scripts have one part,
  // which keeps a few things under as many clauses.
  static constexpr size_t kFoundWithoutLock = 4;
  std::array<std::atomic<Slot*>, kFoundWithoutLock> first_{};
};

// Installs `plans` on this thread for the lifetime of the object (restoring the
// previous one after), so that the batched path of the run keeps its plans there.
class ScopedKeptPlans {
 public:
  explicit ScopedKeptPlans(KeptPlans& plans);
  ~ScopedKeptPlans();
  ScopedKeptPlans(const ScopedKeptPlans&) = delete;
  ScopedKeptPlans& operator=(const ScopedKeptPlans&) = delete;

 private:
  KeptPlans* previous_;
};

// One run's plan of one part: the kept one when the lease was granted and a plan
// was kept, else none until the run puts one in with keep().
class KeptPlan {
 public:
  // Leases the kept plan of `part` from the plans installed on this thread (none
  // installed: an empty lease).
  explicit KeptPlan(const void* part);
  ~KeptPlan();
  KeptPlan(const KeptPlan&) = delete;
  KeptPlan& operator=(const KeptPlan&) = delete;

  // The plan of this run, or nullptr.
  BatchPlan* get() const { return plan_; }

  // Whether the part's first projection is a WITH (a prefix part), as the part's
  // clauses alone decide it: worked out by `decide` on the part's first run and
  // remembered with its plans (the clauses of a part never change); worked out
  // again on every run of an empty lease.
  bool projects_with(FunctionRef<bool()> decide);
  // Whether the part holds a shortest-path MATCH of the form the batched path
  // searches (shortest_paths.h), remembered as projects_with is.
  bool shortest_paths(FunctionRef<bool()> decide);
  // Makes `plan` this run's plan, kept for later runs when the lease was granted
  // and `keepable`.
  void keep(std::unique_ptr<BatchPlan> plan, bool keepable);

  // The kept columns and output shape of the part's row-by-row RETURN (not made
  // until the caller fills it); a run of an empty lease gets one of its own.
  KeptReturn& kept_return();

  // The label and key numbers of up to kKeptNumbers node patterns, none known
  // at first: the numbers found for a pattern on one run hold for every later
  // run of it. nullptr for an empty lease.
  static constexpr size_t kKeptNumbers = 4;
  match_detail::NodeNumbers* kept_numbers();

  // Whether reading_plan refused the part's reading clauses on an earlier run
  // whose parameters had the names and kinds of those of `base`; refuse()
  // notes such a refusal (nothing on an empty lease).
  bool refused(const EvalContext& base) const;
  void refuse(const EvalContext& base);
  // The state the part's point write keeps, made by `make` on the part's first
  // run and kept with its plans; a run of an empty lease makes its own.
  KeptWrite& kept_write(FunctionRef<std::unique_ptr<KeptWrite>()> make);

  // Whether the lease was granted: what is kept with it serves later runs.
  bool granted() const { return slot_ != nullptr; }
  // Clauses made from the part's own by `make` (a part rewritten for the batched
  // path), made on the part's first run and kept with its plans for later runs
  // when the lease was granted; made again on every run of an empty lease.
  std::shared_ptr<const std::vector<Clause>> kept_clauses(
      FunctionRef<std::shared_ptr<const std::vector<Clause>>()> make);

 private:
  KeptPlans::Slot* slot_ = nullptr;
  BatchPlan* plan_ = nullptr;
  std::unique_ptr<BatchPlan> own_;  // a plan not kept
  std::unique_ptr<KeptReturn> own_return_;  // a RETURN's shape not kept
  std::unique_ptr<KeptWrite> own_write_;    // a point write's state not kept
};

using ReadingClauses = std::shared_ptr<const std::vector<Clause>>;

// The plan of reading clauses that a part does not hold as they are (its reading
// clauses followed by a RETURN of their names, made by `read`), leased in `kept`
// under a clause of the part: the kept one when it still serves a run over
// `base` (rebind_plan), else the plan of the clauses `read` makes, kept with
// them. nullptr when the batched path does not answer them whole (`read` gives
// nullptr, or their plan ends in a WITH) or the row matcher reads far fewer
// nodes (looked_up_later_is_selective). With `staged`, a plan whose WITH's rows
// go on to batched stages (plan.with and plan.stage set) is taken too. A refusal
// is kept with the plans: a later run whose parameters have the same names and
// kinds is refused at once.
const BatchPlan* reading_plan(KeptPlan& kept, FunctionRef<ReadingClauses()> read,
                              const ExpressionEvaluator& evaluator, const EvalContext& base, bool staged = false);

}  // namespace kyv::vec

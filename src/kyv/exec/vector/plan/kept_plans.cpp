#include "kyv/exec/vector/plan/kept_plans.h"

#include <array>
#include <optional>
#include <utility>

#include "kyv/exec/match/match_constraints.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/exec/vector/plan/batch_plan.h"

namespace kyv::vec {

namespace {

constinit thread_local KeptPlans* current_plans [[gnu::tls_model("initial-exec")]] = nullptr;

// The names and kinds of a run's parameters, in the map's order: what a plan's
// refusal may turn on besides the clauses (a parameter missing, or a list the
// planner needs being something else).
using ParameterKinds = std::vector<std::pair<std::string, Value::Kind>>;

bool same_kinds(const ParameterKinds& kinds, const EvalContext& base) {
  const SharedParameters& parameters = base.shared_parameters();
  if (!parameters) return kinds.empty();
  if (parameters->size() != kinds.size()) return false;
  size_t i = 0;
  for (const auto& [name, value] : *parameters) {
    if (kinds[i].first != name || kinds[i].second != value.kind()) return false;
    ++i;
  }
  return true;
}

ParameterKinds kinds_of(const EvalContext& base) {
  ParameterKinds kinds;
  if (const SharedParameters& parameters = base.shared_parameters())
    for (const auto& [name, value] : *parameters) kinds.emplace_back(name, value.kind());
  return kinds;
}

}  // namespace

struct KeptPlans::Slot {
  const void* part = nullptr;
  std::atomic<bool> busy{false};
  std::unique_ptr<BatchPlan> plan;
  // Read and written by the lease holder only (the busy flag orders the runs).
  bool projects_with_known = false;
  bool projects_with = false;
  bool shortest_paths_known = false;
  bool shortest_paths = false;
  std::shared_ptr<const std::vector<Clause>> clauses;  // KeptPlan::kept_clauses
  // reading_plan: the reading clauses were refused for runs with these parameters.
  std::optional<ParameterKinds> refused;
  KeptReturn returned;                                  // KeptPlan::kept_return
  std::array<match_detail::NodeNumbers, KeptPlan::kKeptNumbers> numbers = unknown_numbers();  // KeptPlan::kept_numbers

  static std::array<match_detail::NodeNumbers, KeptPlan::kKeptNumbers> unknown_numbers() {
    std::array<match_detail::NodeNumbers, KeptPlan::kKeptNumbers> none;
    none.fill(match_detail::NodeConstraint::unknown_numbers());
    return none;
  }
  std::unique_ptr<KeptWrite> write;                     // KeptPlan::kept_write
};

KeptPlans::KeptPlans() = default;
KeptPlans::~KeptPlans() = default;

KeptPlans::Slot* KeptPlans::lease(const void* part) {
  // A slot's part is set before the slot is published and never changes.
  Slot* slot = nullptr;
  for (const std::atomic<Slot*>& first : first_) {
    Slot* s = first.load(std::memory_order_acquire);
    if (s == nullptr) break;
    if (s->part == part) {
      slot = s;
      break;
    }
  }
  if (slot == nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& s : slots_) {
      if (s->part == part) {
        slot = s.get();
        break;
      }
    }
    if (slot == nullptr) {
      slots_.push_back(std::make_unique<Slot>());
      slot = slots_.back().get();
      slot->part = part;
      if (slots_.size() <= first_.size()) first_[slots_.size() - 1].store(slot, std::memory_order_release);
    }
  }
  return slot->busy.exchange(true, std::memory_order_acquire) ? nullptr : slot;
}

ScopedKeptPlans::ScopedKeptPlans(KeptPlans& plans) : previous_(current_plans) { current_plans = &plans; }
ScopedKeptPlans::~ScopedKeptPlans() { current_plans = previous_; }

KeptPlan::KeptPlan(const void* part) {
  if (current_plans == nullptr) return;
  slot_ = current_plans->lease(part);
  if (slot_ != nullptr) plan_ = slot_->plan.get();
}

KeptPlan::~KeptPlan() {
  if (slot_ == nullptr) return;
  // Between runs a kept plan holds none of a run's parameter values (a large one
  // is not kept alive by the cache).
  if (slot_->plan)
    for (CompiledValue* value : slot_->plan->parameters) value->constant = Value::null();
  slot_->busy.store(false, std::memory_order_release);
}

namespace {

// A fact of a part's clauses, decided on its first run and remembered in `known`
// and `fact`.
bool remembered(bool& known, bool& fact, FunctionRef<bool()> decide) {
  if (!known) {
    fact = decide();
    known = true;
  }
  return fact;
}

}  // namespace

bool KeptPlan::projects_with(FunctionRef<bool()> decide) {
  if (slot_ == nullptr) return decide();
  return remembered(slot_->projects_with_known, slot_->projects_with, decide);
}

bool KeptPlan::shortest_paths(FunctionRef<bool()> decide) {
  if (slot_ == nullptr) return decide();
  return remembered(slot_->shortest_paths_known, slot_->shortest_paths, decide);
}

std::shared_ptr<const std::vector<Clause>> KeptPlan::kept_clauses(
    FunctionRef<std::shared_ptr<const std::vector<Clause>>()> make) {
  if (slot_ == nullptr) return make();
  if (!slot_->clauses) slot_->clauses = make();
  return slot_->clauses;
}

KeptReturn& KeptPlan::kept_return() {
  if (slot_ != nullptr) return slot_->returned;
  if (!own_return_) own_return_ = std::make_unique<KeptReturn>();
  return *own_return_;
}

match_detail::NodeNumbers* KeptPlan::kept_numbers() { return slot_ != nullptr ? slot_->numbers.data() : nullptr; }
KeptWrite& KeptPlan::kept_write(FunctionRef<std::unique_ptr<KeptWrite>()> make) {
  std::unique_ptr<KeptWrite>& write = slot_ != nullptr ? slot_->write : own_write_;
  if (!write) write = make();
  return *write;
}

void KeptPlan::keep(std::unique_ptr<BatchPlan> plan, bool keepable) {
  plan_ = plan.get();
  if (slot_ != nullptr && keepable) {
    slot_->plan = std::move(plan);
  } else {
    own_ = std::move(plan);
  }
}

bool KeptPlan::refused(const EvalContext& base) const {
  return slot_ != nullptr && slot_->refused && same_kinds(*slot_->refused, base);
}

void KeptPlan::refuse(const EvalContext& base) {
  if (slot_ != nullptr) slot_->refused = kinds_of(base);
}

const BatchPlan* reading_plan(KeptPlan& kept, FunctionRef<ReadingClauses()> read,
                              const ExpressionEvaluator& evaluator, const EvalContext& base, bool staged) {
  if (kept.get() == nullptr || !rebind_plan(*kept.get(), evaluator, base)) {
    // Refused before with parameters of the same names and kinds: not planned again.
    if (kept.get() == nullptr && kept.refused(base)) return nullptr;
    ReadingClauses clauses = read();
    if (!clauses) {
      kept.refuse(base);
      return nullptr;
    }
    auto fresh = plan_batched(*clauses, evaluator, base);
    if (!fresh || (fresh->with != nullptr && !(staged && fresh->stage))) {
      kept.refuse(base);
      return nullptr;
    }
    if (!fresh->own_clauses) {
      fresh->own_clauses = std::move(clauses);
    } else if (!fresh->folded_clauses) {
      // A staged plan of clauses rewritten into its own copy points into that
      // copy: the reading clauses are kept beside it.
      fresh->folded_clauses = std::move(clauses);
    } else {
      kept.refuse(base);
      return nullptr;
    }
    const bool keepable = fresh->keepable;
    kept.keep(std::make_unique<BatchPlan>(std::move(*fresh)), keepable);
  }
  if (looked_up_later_is_selective(*kept.get(), evaluator, base)) return nullptr;
  return kept.get();
}

}  // namespace kyv::vec

#include "kyv/exec/vector/stage/with_stage.h"

#include <algorithm>
#include <utility>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/exec/rows/clause_pipeline.h"
#include "kyv/exec/run/thread_spares.h"
#include "kyv/exec/vector/expression/compiled_entities.h"
#include "kyv/exec/vector/expression/compiled_paths.h"
#include "kyv/exec/vector/join/optional_stage.h"
#include "kyv/exec/vector/join/reaching_optional.h"
#include "kyv/exec/vector/output/batch_outputs.h"
#include "kyv/exec/vector/output/cell_rows.h"
#include "kyv/exec/vector/output/entity_groups.h"
#include "kyv/exec/vector/output/one_row_output.h"
#include "kyv/exec/vector/plan/star_projection.h"
#include "kyv/exec/vector/scan/chain_scan.h"
#include "kyv/exec/vector/core/batch_handoff.h"
#include "kyv/exec/vector/scan/counted_hops.h"
#include "kyv/exec/vector/stage/counted_lookups.h"
#include "kyv/exec/vector/scan/id_paths.h"
#include "kyv/exec/vector/scan/listed_starts.h"
#include "kyv/exec/vector/stage/node_lists.h"
#include "kyv/exec/vector/stage/optional_parts.h"
#include "kyv/exec/vector/stage/parts_stage.h"
#include "kyv/exec/vector/stage/sorted_hand_off.h"
#include "kyv/exec/vector/stage/with_batches.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

namespace {

// Deeper expressions are left to the row pipeline (the walk below recurses).
constexpr size_t kMaxWithWalkDepth = 200;

// True when every variable `e` names is one of `names` or a name the input rows
// do not bind: a WHERE of a WITH then sees only the projected row, whichever
// input row the row pipeline binds under it, and carries no dropped name along.
bool names_only_projected(const Expression& e, const std::vector<std::string>& names,
                          FunctionRef<bool(std::string_view)> bound_before, size_t depth = 0) {
  if (depth > kMaxWithWalkDepth) return false;
  if (e.kind() == Expression::Kind::Variable) {
    const std::string& name = e.as<ex::Variable>().name;
    return std::find(names.begin(), names.end(), name) != names.end() || !bound_before(name);
  }
  bool ok = true;
  for_each_child(e, [&](const Expression& child) {
    ok = ok && names_only_projected(child, names, bound_before, depth + 1);
  });
  return ok;
}

// The slots of a batch handed out one by one: a node at an even slot, a
// relationship at an odd one (as a chain's elements), a value anywhere.
struct SlotPicker {
  std::array<bool, kMaxElements> taken{};

  // `parity` 0: even, 1: odd, -1: any; -1 when every such slot is taken.
  int take(int parity) {
    const size_t step = parity < 0 ? 1 : 2;
    for (size_t e = parity == 1 ? 1 : 0; e < kMaxElements; e += step) {
      if (taken[e]) continue;
      taken[e] = true;
      return static_cast<int>(e);
    }
    return -1;
  }
};

// True when no node or relationship of `chain` has a map of properties (which
// could read the row's names).
bool chain_without_maps(const PatternChain& chain) {
  auto plain = [](const std::optional<PatternProperties>& p) {
    return !p || p->kind() == PatternProperties::Kind::Parameter;
  };
  if (!plain(chain.start.properties)) return false;
  for (const auto& [rel, node] : chain.chain)
    if (!plain(rel.properties) || !plain(node.properties)) return false;
  return true;
}

// A MATCH from a passed node carries into its batch only the values that what
// follows it reads; the input's value slots read by nothing are left unwritten.
// `read_after` tells the value slots of the match's batch whose names what
// follows looks up, `read` those of the input that the stage itself reads.
void drop_unread_values(WithStage& stage, const std::array<bool, kMaxElements>& read_after,
                        std::array<bool, kMaxElements> read) {
  std::vector<std::pair<int, int>> carried;
  for (const auto& [slot, to] : stage.carried_values) {
    if (!read_after[static_cast<size_t>(to)]) {
      stage.match_value_slots[static_cast<size_t>(to)] = false;
      continue;
    }
    carried.emplace_back(slot, to);
    read[static_cast<size_t>(slot)] = true;
  }
  stage.carried_values = std::move(carried);
  if (stage.unwind && !stage.unwind_nodes) read[static_cast<size_t>(stage.unwind_slot)] = true;
  for (size_t s = 0; s < kMaxElements; ++s) stage.value_slots[s] = stage.value_slots[s] && read[s];
}

// Binds the stage's own values (not its plan's) to a run over `base`.
void bind_stage_run(WithStage& stage, const ExpressionEvaluator& evaluator, const EvalContext& base) {
  if (stage.where) stage.where->bind_run(evaluator, base);
  if (stage.unwind) stage.unwind->bind_run(evaluator, base);
}

// The MATCH of a stage: its chain starts at a passed node, or its start is new
// as well (the chain is then scanned whole for each row, with the row's names
// bound for its property maps); its other variables are new, and the other slots
// of the input are carried into its batch after the chain's elements. `visible`
// receives the names the clauses after it see.
bool plan_match(WithStage& stage, const MatchClause& match, const std::vector<std::pair<std::string, int>>& inputs,
                std::vector<std::pair<std::string, int>>& visible) {
  BatchPlan& plan = stage.plan;
  plan.chain = plain_chain(match);
  // A chain naming its path over a variable-length hop (id_paths.h).
  const PatternChain* walked = plan.chain == nullptr && !plan.optional ? walked_path_chain(match) : nullptr;
  if (walked != nullptr) plan.chain = walked;
  // An optional chain of no hop leaves its start as it was, found or not.
  if (plan.chain == nullptr || (plan.optional && plan.chain->chain.empty())) return false;
  auto input_of = [&](std::string_view name) {
    for (const auto& [n, slot] : inputs)
      if (n == name) return slot;
    return -1;
  };
  if (plan.optional) {
    stage.reaching = reaching_chain(*plan.chain, [&](std::string_view name) { return input_of(name) >= 0; });
    if (stage.reaching) plan.chain = stage.reaching.get();
  }
  const std::string start = plan.chain->start.variable.value_or(std::string());
  const int from = start.empty() ? -1 : input_of(start);
  if ((from >= 0 && (is_value_slot(from) || from % 2 != 0)) || !chain_variables(*plan.chain, visible)) return false;
  for (const auto& [name, element] : visible)
    if ((element != 0 || from < 0) && input_of(name) >= 0) return false;
  if (walked != nullptr) {
    const std::string& path = *match.pattern.parts.front().variable;
    if (input_of(path) >= 0) return false;
    plan.chain_path = path;
    visible.emplace_back(path, path_name(0));
  }
  // The relationships of a variable-length hop, read as a list: a value slot
  // the scan writes them into (null in an optional chain's null rows).
  for (auto& [name, element] : visible) {
    for (size_t k = 0; element < 0 && k < plan.chain->chain.size(); ++k) {
      const auto& variable = plan.chain->chain[k].first.variable;
      if (!variable || *variable != name) continue;
      plan.hop_lists[2 * k + 1] = stage.match_value_slots[2 * k + 1] = true;
      element = kValueSlot + static_cast<int>(2 * k + 1);
    }
  }
  stage.from = from;
  if (from < 0) stage.bound = inputs;
  SlotPicker picker;
  for (size_t e = 0; e <= 2 * plan.chain->chain.size(); ++e) picker.taken[e] = true;
  for (const auto& [name, slot] : inputs) {
    if (from >= 0 && name == start) continue;
    const bool value = is_value_slot(slot);
    const int to = picker.take(value ? -1 : slot % 2);
    if (to < 0) return false;
    if (value) {
      stage.carried_values.emplace_back(slot - kValueSlot, to);
      stage.match_value_slots[static_cast<size_t>(to)] = true;
      visible.emplace_back(name, kValueSlot + to);
    } else {
      stage.carried.emplace_back(slot, to);
      plan.nullable[static_cast<size_t>(to)] = stage.null_slots[static_cast<size_t>(slot)];
      visible.emplace_back(name, to);
    }
  }
  plan.uses[0] = true;
  // The order of a reaching chain's rows is read from its hop's elements.
  if (stage.reaching) plan.uses[1] = plan.uses[2] = true;
  return true;
}

}  // namespace

std::shared_ptr<WithStage> plan_with_stage(BatchPlan& before, const std::vector<Clause>& clauses,
                                           FunctionRef<bool(std::string_view)> bound_before,
                                           const ExpressionEvaluator& evaluator, const EvalContext& base) {
  size_t next = before.next_clause;
  if (before.with == nullptr || next >= clauses.size()) return nullptr;
  auto stage = std::make_shared<WithStage>();
  const std::vector<std::string>& names = before.names;

  // The WITH's rows as slots: `inputs` names them.
  SlotPicker input;
  std::vector<std::pair<std::string, int>> inputs;
  for (size_t i = 0; i < before.items.size(); ++i) {
    const OutputItem& item = before.items[i];
    const bool entity = item.kind == OutputItem::Kind::Entity;
    const int slot = input.take(entity ? (item.relationship ? 1 : 0) : -1);
    if (slot < 0) return nullptr;
    (entity ? stage->entity_slots : stage->value_slots)[static_cast<size_t>(slot)] = true;
    stage->null_slots[static_cast<size_t>(slot)] = entity && may_be_null(before, item.element);
    stage->slots.push_back(entity ? slot : kValueSlot + slot);
    inputs.emplace_back(names[i], stage->slots.back());
  }
  // The value slots whose names the WITH's WHERE or the UNWIND looks up.
  std::array<bool, kMaxElements> inputs_looked_up{};
  auto input_of = [&](std::string_view name) {
    for (const auto& [n, slot] : inputs) {
      if (n != name) continue;
      if (is_value_slot(slot)) inputs_looked_up[static_cast<size_t>(slot - kValueSlot)] = true;
      return slot;
    }
    return -1;
  };

  const WithClause& with = *before.with;
  std::array<bool, kMaxElements> read{};  // the entity slots of the input that are read
  if (with.where_clause) {
    const Projection& p = with.projection;
    if (before.output == BatchPlan::Output::Rows && p.distinct && (p.order_by || p.skip || p.limit)) return nullptr;
    if (!names_only_projected(*with.where_clause, names, bound_before)) return nullptr;
    auto element_of = [&](std::string_view name) {
      const int slot = input_of(name);
      if (slot >= 0) return slot;
      return bound_before(name) ? -1 : CompiledValue::kUnboundName;
    };
    stage->where = CompiledPredicate::lower(*with.where_clause, element_of, base, read);
    if (!stage->where) return nullptr;
  }
  // An UNWIND of a list computed from the row, its variable a new name.
  if (clauses[next].kind == Clause::Kind::Unwind) {
    const UnwindClause& unwind = clauses[next].unwind();
    if (input_of(unwind.variable) >= 0) return nullptr;
    auto element_of = [&](std::string_view name) {
      const int slot = input_of(name);
      return slot >= 0 ? slot : CompiledValue::kUnboundName;
    };
    stage->unwind = CompiledValue::lower(unwind.expression, element_of, base, read);
    // A list of nodes is unwound into an entity slot (node_lists.h).
    auto holds = [&](std::string_view name) {
      const int slot = input_of(name);
      if (slot < 0) return NameHolds::Unknown;
      if (!is_value_slot(slot)) return slot % 2 == 0 ? NameHolds::Node : NameHolds::Unknown;
      // The WITH is the plan's own (it may stand for the rows of a clause, or
      // spell out a `*`): its input rows are those of the clauses before the next.
      return with_item_holds(*before.with, clauses, before.next_clause, name);
    };
    stage->unwind_nodes = lists_nodes(unwind.expression, holds);
    stage->unwind_slot = input.take(stage->unwind_nodes ? 0 : -1);
    if (!stage->unwind || stage->unwind_slot < 0) return nullptr;
    const auto unwound = static_cast<size_t>(stage->unwind_slot);
    if (stage->unwind_nodes) {
      stage->entity_slots[unwound] = stage->null_slots[unwound] = true;
      inputs.emplace_back(unwind.variable, stage->unwind_slot);
    } else {
      stage->value_slots[unwound] = true;
      inputs.emplace_back(unwind.variable, kValueSlot + stage->unwind_slot);
    }
    if (++next >= clauses.size()) return nullptr;
  }
  const Clause& clause = clauses[next];

  // The names the clauses after the WITH see, and their elements.
  BatchPlan& plan = stage->plan;
  std::vector<std::pair<std::string, int>> visible;
  size_t projecting = next;
  if (clause.kind == Clause::Kind::Match || clause.kind == Clause::Kind::OptionalMatch) {
    plan.optional = clause.kind == Clause::Kind::OptionalMatch;
    if (!plan_match(*stage, clause.match(), inputs, visible) &&
        !plan_parts_match(*stage, clause.match(), inputs, visible))
      return nullptr;
    projecting = next + 1;
  } else {
    visible = inputs;
    plan.nullable = stage->null_slots;
  }
  if (projecting >= clauses.size()) return nullptr;
  const Clause& projection_clause = clauses[projecting];
  if (projection_clause.kind == Clause::Kind::Return) {
    if (projecting + 1 != clauses.size()) return nullptr;
  } else if (projection_clause.kind == Clause::Kind::With) {
    if (projecting + 1 >= clauses.size()) return nullptr;
    plan.with = &projection_clause.with();
    plan.next_clause = projecting + 1;
    std::vector<std::string> bound;
    for (const auto& [name, element] : visible) bound.push_back(name);
    if (!expand_star_with(plan, bound, clauses)) return nullptr;
  } else {
    return nullptr;
  }

  // The value slots whose names what follows the MATCH looks up (the only way
  // its outputs, filters and later stages read them).
  std::array<bool, kMaxElements> values_looked_up{};
  auto element_of = [&](std::string_view name) {
    for (const auto& [n, e] : visible) {
      if (n != name) continue;
      if (is_value_slot(e)) values_looked_up[static_cast<size_t>(e - kValueSlot)] = true;
      return e;
    }
    return CompiledValue::kUnboundName;
  };
  auto is_relationship = [](int element) { return element % 2 == 1; };
  const Projection& projection = plan.with ? plan.with->projection : projection_clause.return_().projection;
  if (!lower_projection(plan, projection, element_of, is_relationship, evaluator, base)) return nullptr;
  if ((plan.chain || plan.parts) && clause.match().where_clause) {
    plan.filter = CompiledPredicate::lower(*clause.match().where_clause, element_of, base, plan.uses);
    if (!plan.filter) return nullptr;
  }
  // A chain scanned whole for each row may have its start's id pinned by the
  // WHERE to a value read from the row's names (`WITH r[0] AS i MATCH (n)
  // WHERE id(n) = i`): each row's scan visits that node alone; or its property
  // (`MATCH (b:A) WHERE b.k = a.k + 1`): each row's scan looks its starts up.
  if (plan.chain && stage->from < 0 && !plan.optional &&
      (plan.chain->start.variable || first_hop_of(*plan.chain)) && clause.match().where_clause) {
    auto is_element = [&](std::string_view name) {
      const int e = element_of(name);
      return e >= 0 && static_cast<size_t>(e) < kMaxElements;
    };
    auto row_name = [&](std::string_view name) {
      for (const auto& [n, slot] : stage->bound)
        if (n == name) return true;
      return false;
    };
    plan.anchor = find_where_anchor(*clause.match().where_clause, plan.chain->start.variable.value_or(std::string()),
                                    is_element, row_name,
                                    first_hop_of(*plan.chain));
    if (plan.anchor && !chain_maps_cannot_fail(*plan.chain, *plan.anchor)) plan.anchor.reset();
  }
  give_path_columns(plan);
  note_plan_values(plan);
  if (stage->where) stage->where->for_each_value([&](CompiledValue& value) { note_value(plan, value); });
  if (stage->unwind) stage->unwind->for_each([&](CompiledValue& value) { note_value(plan, value); });
  if (plan.with) {
    auto bound_here = [&](std::string_view name) { return element_of(name) != CompiledValue::kUnboundName; };
    plan.stage = plan_with_stage(plan, clauses, bound_here, evaluator, base);
    // Past a last stage the row pipeline takes the WITH's rows, and judges a
    // WHERE of a WITH that does not aggregate beside the input rows.
    if (!plan.stage && plan.with->where_clause && plan.output == BatchPlan::Output::Rows) return nullptr;
  }
  // The entities of the input that the WITH's WHERE and the UNWIND read.
  const std::array<bool, kMaxElements> maps_read = read;
  // Only the entity slots read are filled (all of them where the chain's scan
  // binds the row's names).
  if ((plan.chain || plan.parts) && stage->from < 0) {
    read = stage->entity_slots;
  } else if (plan.chain) {
    read[static_cast<size_t>(stage->from)] = true;
    for (const auto& [slot, element] : stage->carried)
      read[static_cast<size_t>(slot)] = read[static_cast<size_t>(slot)] || plan.uses[static_cast<size_t>(element)];
  } else {
    for (size_t e = 0; e < kMaxElements; ++e) read[e] = read[e] || plan.uses[e];
  }
  for (size_t e = 0; e < kMaxElements; ++e) stage->entity_slots[e] = stage->entity_slots[e] && read[e];
  stage->map_slots = stage->entity_slots;
  // A MATCH of one chain from a passed node: that node's map is read only where
  // the WITH's WHERE or the UNWIND reads it, and the values nothing after reads
  // are not passed.
  if (plan.chain && !plan.parts && !plan.optional && !stage->reaching && stage->from >= 0) {
    const auto from = static_cast<size_t>(stage->from);
    stage->map_slots[from] = stage->map_slots[from] && maps_read[from];
    if (chain_without_maps(*plan.chain)) drop_unread_values(*stage, values_looked_up, inputs_looked_up);
  }
  // Without a MATCH or UNWIND, what follows reads the input's values by name
  // alone: those no name looks up are not passed (a WITH's count under a
  // RETURN count(*)).
  if (!plan.chain && !plan.parts && !stage->unwind)
    for (size_t s = 0; s < kMaxElements; ++s)
      stage->value_slots[s] = stage->value_slots[s] && (values_looked_up[s] || inputs_looked_up[s]);
  bind_plan_run(plan, evaluator, base);
  bind_stage_run(*stage, evaluator, base);
  before.keepable = before.keepable && plan.keepable;
  return stage;
}

bool rebind_with_stage(WithStage& stage, const ExpressionEvaluator& evaluator, const EvalContext& base) {
  if (!rebind_plan(stage.plan, evaluator, base)) return false;
  bind_stage_run(stage, evaluator, base);
  return true;
}

// ------------------------------------------------------------------ running

namespace {

// The room of one stage's run per thread, kept from one call to the next: a run
// holds three batches with their first columns in place, a few kilobytes whose
// allocation and free would otherwise be a fair part of a short call. Plain
// initial-exec thread-locals, reached without a call; the room is let go when
// the thread ends.
constinit thread_local SpareBlock spare_run [[gnu::tls_model("initial-exec")]];

void release_spare_run() noexcept { free_spare_block(spare_run); }

void* take_run_room(size_t size) { return take_spare_block(spare_run, size); }

void give_run_room(void* p, size_t size) noexcept { give_spare_block(spare_run, p, size, release_spare_run); }

}  // namespace

// One stage at run time: the WITH's rows gathered into a batch of slots, judged
// by the WITH's WHERE, matched or projected a batch at a time.
class StageChain::Run final : public StageInput {
 public:
  static void* operator new(size_t size) { return take_run_room(size); }
  static void operator delete(void* p, size_t size) noexcept { give_run_room(p, size); }

  // `next`: the run of the stage after this one, or null. `given`: the output
  // to take the stage's matches, or null for one of the run's own. `cells`:
  // the rows of a last RETURN may be made as cells.
  Run(const BatchPlan& before, const WithStage& stage, const ExpressionEvaluator& evaluator,
      const EvalContext& base, Run* next_run, BatchOutput* given, bool cells)
      : next(next_run),
        before_(before),
        stage_(stage),
        plan_(stage.plan),
        evaluator_(evaluator),
        base_(base),
        store_(evaluator.store) {
    input_.reserve(stage.entity_slots, stage.value_slots);
    if (stage.unwind) {
      unwound_.reserve(stage.entity_slots, stage.value_slots);
      // The slots each unwound row copies from its row: all but the UNWIND's own,
      // an entity slot as an id and its properties, a value slot as its value.
      std::array<bool, kMaxElements> entities = stage.entity_slots;
      std::array<bool, kMaxElements> values{};
      for (size_t e = 0; e < kMaxElements; ++e) values[e] = stage.value_slots[e] && !entities[e];
      if (stage.unwind_slot >= 0) {
        entities[static_cast<size_t>(stage.unwind_slot)] = false;
        values[static_cast<size_t>(stage.unwind_slot)] = false;
      }
      copied_entity_count_ = marked_elements(entities, copied_entities_.data());
      copied_value_count_ = marked_elements(values, copied_values_.data());
    }
    if (plan_.chain != nullptr || plan_.parts) {
      match_batch_.reserve(plan_.uses, stage.match_value_slots);
      if (stage.from >= 0) scan_.emplace(*plan_.chain, evaluator, base, plan_.uses, match_batch_);
      if (scan_) list_relationships(*scan_);
      // Matches only counted: one weighted row per row of the hops before the
      // last (counted_hops.h).
      if (scan_ && !stage.reaching && counts_last_hop(plan_)) {
        add_weights(match_batch_);
        scan_->count_last_hop();
      }
      // A lone node looked up from each row and only counted (counted_lookups.h).
      if (stage.from < 0 && !stage.reaching && counts_lone_lookup(plan_)) {
        add_weights(match_batch_);
        counted_.emplace(plan_.chain->start);
      }
    }
    // Rows a LIMIT may soon stop: the WITH's first rows are run a few at a time
    // (then twice as many each time), the matches handed on as they come, so
    // that no more are matched than needed.
    early_ = plan_.output == BatchPlan::Output::Rows && !plan_.projection->order_by &&
             row_paging(plan_.bounds).end.has_value();
    if (early_ && scan_) scan_->hand_on_early();
    if (plan_.parts) parts_ = std::make_unique<PartsRows>(stage, evaluator, base, match_batch_);
    // The WITH's rows go on to the next stage a batch at a time where they can.
    // The one row of aggregates alone is the plan's kept output (one_row_output.h).
    output_ = given;
    if (output_ == nullptr && plan_.output == BatchPlan::Output::Counts)
      output_ = one_row_.emplace(plan_, evaluator, base).output();
    if (output_ == nullptr && cells && next == nullptr && plan_.with == nullptr && cell_rows_apply(plan_)) {
      cell_output_ = make_cell_row_output(plan_, store_);
      output_ = cell_output_.get();
    }
    if (output_ == nullptr) {
      if (next != nullptr && hands_on_batches(plan_)) {
        made_output_ = make_batch_hand_off(plan_, store_, *next);
      } else if (next != nullptr && hands_on_sorted(plan_)) {
        made_output_ = make_sorted_hand_off(plan_, store_, *next);
      } else {
        made_output_ = make_batch_output(plan_, evaluator, base, plan_.with ? &pass_ : nullptr);
      }
      output_ = made_output_.get();
    }
    if (plan_.optional) optional_.emplace(plan_.filter.get(), match_batch_, *output_, needs_rows_);
    if (parts_ && optional_)
      optional_parts_ = std::make_unique<OptionalPartsRows>(stage, evaluator, base, *parts_, *optional_, match_batch_);
    if (stage.reaching)
      reaching_ = std::make_unique<ReachingRows>(*plan_.chain, evaluator, base, plan_.uses, stage.match_value_slots);
  }

  // Where the rows of this stage's WITH go: the next stage, or the row pipeline
  // at the clause after the WITH; a RETURN's rows stay in `result` (in
  // `cells` where they are made as cells).
  Run* const next;
  ClausePipeline* rest = nullptr;
  RecordSet result;
  std::optional<ResultCells> cells;

  bool push(Record& row) {
    if (input() == nullptr || !make_room()) return false;
    if (!take_row(row)) needs_rows_ = true;
    return !needs_rows_;
  }

  Batch* input() override { return stopped_ || needs_rows_ ? nullptr : &input_; }

  bool make_room() override {
    if (!input_.full() || (!early_ && input_.grow())) return true;
    process();
    if (stopped_ || needs_rows_) return false;
    // The next rows in a batch twice as large, up to the largest.
    if (early_) input_.grow();
    return true;
  }

  // Runs the rows still gathered and hands the output's rows on; false when the
  // row pipeline must answer.
  bool finish() {
    if (!stopped_ && !needs_rows_) process();
    if (unwound_.size > 0 && !stopped_ && !needs_rows_) run_unwound();
    if ((plan_.chain != nullptr || plan_.parts) && match_batch_.size > 0 && !stopped_ && !needs_rows_) {
      if (!matches_(match_batch_) && !needs_rows_) stopped_ = true;
    }
    if (needs_rows_) return false;
    auto rows = output_->finish();
    if (!rows) return false;
    if (plan_.with == nullptr) {
      if (cell_output_) {
        cells = cell_output_->take_cells();
      } else {
        result = std::move(*rows);
      }
      return true;
    }
    for (Record& row : *rows)
      if (!hand_on(std::move(row))) break;
    return true;
  }

 private:
  struct Matches {
    Run* run;
    bool operator()(Batch& batch) const { return run->take_matches(batch); }
  };
  struct Hand {
    Run* run;
    bool operator()(Record row) const { return run->hand_on(std::move(row)); }
  };

  bool hand_on(Record row) {
    if (next != nullptr) return next->push(row);
    return rest->pass_from(plan_.next_clause - 1, std::move(row));
  }

  // Writes `row` (a row of the WITH) into the next row of the input batch; false
  // when an item is not what its slot holds.
  bool take_row(Record& row) {
    if (row.layout() != layout_) {
      layout_ = row.layout();
      record_slots_.clear();
      for (const std::string& name : before_.names) {
        const size_t slot = row.slot_of(name);
        if (slot == RowLayout::npos) return false;
        record_slots_.push_back(slot);
      }
    }
    const size_t at = input_.size;
    for (size_t i = 0; i < record_slots_.size(); ++i) {
      Value& value = row.value(record_slots_[i]);
      const int slot = stage_.slots[i];
      if (is_value_slot(slot)) {
        const auto s = static_cast<size_t>(slot - kValueSlot);
        if (stage_.value_slots[s]) input_.values[s][at] = std::move(value);
        continue;
      }
      const auto e = static_cast<size_t>(slot);
      if (value.is_null()) {
        // An OPTIONAL MATCH's element that found nothing: no entity, in a slot
        // the stage's plan reads as one that may be null.
        if (!stage_.null_slots[e]) return false;
        if (stage_.entity_slots[e]) {
          input_.ids[e][at] = kNoEntity;
          input_.properties[e][at] = no_properties();
        }
        continue;
      }
      if (!stage_.entity_slots[e]) continue;
      if (!stage_.map_slots[e] && (value.is(Value::Kind::Node) || value.is(Value::Kind::Relationship))) {
        // Its id alone is read (the MATCH starts from it and checks it is there).
        input_.ids[e][at] = value.is(Value::Kind::Node) ? value.node_id() : value.relationship_id();
        input_.properties[e][at] = no_properties();
        continue;
      }
      if (value.is(Value::Kind::Integer) && !stage_.map_slots[e]) {
        // The id of an entity this run's reads handed on (handed_on_id), whose
        // map the stage does not read: its id alone.
        input_.ids[e][at] = static_cast<uint64_t>(value.as_int());
        input_.properties[e][at] = no_properties();
      } else if (value.is(Value::Kind::Integer)) {
        // The id of a grouped entity, handed on without its value (handed_on_id).
        const auto id = static_cast<uint64_t>(value.as_int());
        const std::optional<PropertiesRef> properties = stored_properties(store_, e % 2 == 1, id);
        if (!properties) return false;
        input_.ids[e][at] = id;
        input_.properties[e][at] = *properties;
      } else if (value.is(Value::Kind::Node)) {
        auto view = store_.get_node(value.node_id());
        if (!view) return false;
        input_.ids[e][at] = value.node_id();
        input_.properties[e][at] = view->properties();
      } else if (value.is(Value::Kind::Relationship)) {
        auto view = store_.get_relationship(value.relationship_id());
        if (!view) return false;
        input_.ids[e][at] = value.relationship_id();
        input_.properties[e][at] = view->properties();
      } else {
        return false;
      }
    }
    ++input_.size;
    return true;
  }

  // Judges the gathered rows, unwinds them, and matches or projects them; empties
  // the batch.
  void process() {
    if (input_.size == 0) return;
    select_all(input_, selection_);
    if (stage_.where && !stage_.where->filter(input_, selection_)) {
      needs_rows_ = true;
    } else if (stage_.unwind) {
      unwind();
    } else {
      run_rows(input_, selection_);
    }
    input_.size = 0;
  }

  // One row of the unwound batch per element of each selected row's list, the
  // row's slots copied; a null gives no row, any value but a list is left to the
  // row pipeline (which reports it).
  void unwind() {
    const auto slot = static_cast<size_t>(stage_.unwind_slot);
    for (uint16_t row : selection_) {
      Value computed;
      auto v = stage_.unwind->read(input_, row, computed);
      if (!v) {
        needs_rows_ = true;
        return;
      }
      const Value list = v->computed == &computed ? std::move(computed) : value_of(*v);
      if (list.is_null()) continue;
      if (!list.is(Value::Kind::List)) {
        needs_rows_ = true;
        return;
      }
      for (const Value& element : list.as_list()) {
        if (unwound_.full() && !unwound_.grow()) {
          run_unwound();
          if (stopped_ || needs_rows_) return;
        }
        const size_t at = unwound_.size++;
        for (size_t i = 0; i < copied_entity_count_; ++i) {
          const size_t e = copied_entities_[i];
          unwound_.ids[e][at] = input_.ids[e][row];
          unwound_.properties[e][at] = input_.properties[e][row];
        }
        for (size_t i = 0; i < copied_value_count_; ++i) {
          const size_t e = copied_values_[i];
          unwound_.values[e][at] = input_.values[e][row];
        }
        if (!stage_.unwind_nodes) {
          unwound_.values[slot][at] = element;
        } else if (stage_.entity_slots[slot] && !unwind_node(store_, element, unwound_, slot, at)) {
          // Not a node after all: the row pipeline answers.
          unwound_.size = 0;
          needs_rows_ = true;
          return;
        }
      }
    }
  }

  void run_unwound() {
    poll_interrupt();
    select_all(unwound_, unwound_selection_);
    run_rows(unwound_, unwound_selection_);
    unwound_.size = 0;
  }

  // Matches the chain from each selected row, or projects the rows.
  void run_rows(const Batch& batch, const Selection& selection) {
    if (plan_.chain == nullptr && !plan_.parts) {
      take(batch, selection);
      return;
    }
    for (uint16_t row : selection) {
      if (optional_) optional_->begin_start();
      const ScanEnd end = optional_parts_ ? optional_parts_->run(batch, row, matches_, early_)
                          : parts_           ? parts_->run(batch, row, matches_)
                          : stage_.from >= 0 ? scan_from(batch, row)
                                             : scan_whole(batch, row);
      if (end == ScanEnd::NeedsRows) needs_rows_ = true;
      // The output wants no more rows.
      if (end == ScanEnd::Stopped && !needs_rows_) stopped_ = true;
      if (end != ScanEnd::Completed) return;
    }
  }

  // Has `scan` write the relationship lists and the path the plan reads.
  void list_relationships(ChainScan& scan) const {
    if (plan_.chain_path) scan.write_paths();
    for (size_t k = 0; k < kMaxHops; ++k)
      if (plan_.hop_lists[2 * k + 1]) scan.list_relationships(k);
  }

  // Writes the slots of `row` that the match's batch carries into `scan`.
  void carry(ChainScan& scan, const Batch& batch, uint16_t row) {
    for (const auto& [slot, element] : stage_.carried) {
      const auto s = static_cast<size_t>(slot);
      if (stage_.entity_slots[s]) scan.carry(static_cast<size_t>(element), batch.ids[s][row], batch.properties[s][row]);
    }
    for (const auto& [slot, to] : stage_.carried_values)
      scan.carry_value(static_cast<size_t>(to), batch.values[static_cast<size_t>(slot)][row]);
  }

  // The chain's matches from the row's start node.
  ScanEnd scan_from(const Batch& batch, uint16_t row) {
    carry(*scan_, batch, row);
    if (reaching_) carry(reaching_->scan(), batch, row);
    const auto from = static_cast<size_t>(stage_.from);
    const uint64_t start = batch.ids[from][row];
    // A null start node matches nothing.
    const ScanEnd end = start == kNoEntity ? ScanEnd::Completed
                        : reaching_       ? reaching_->run_from(start, match_batch_, matches_, early_)
                                          : scan_->run_from(start, matches_);
    if (!optional_ || end != ScanEnd::Completed) return end;
    return optional_->end_start(*scan_, start, batch.properties[from][row]);
  }

  // Every match of the chain, its property maps seeing the row's names.
  ScanEnd scan_whole(const Batch& batch, uint16_t row) {
    EvalContext context = EvalContext::layered_over(base_);
    for (const auto& [name, slot] : stage_.bound) {
      if (is_value_slot(slot)) {
        context.set(name, batch.values[static_cast<size_t>(slot - kValueSlot)][row]);
        continue;
      }
      Value entity;
      if (!entity_value(store_, slot, batch.ids[static_cast<size_t>(slot)][row], entity)) return ScanEnd::NeedsRows;
      context.set(name, std::move(entity));
    }
    if (counted_) return count_whole(batch, row, context);
    ChainScan scan(*plan_.chain, evaluator_, context, plan_.uses, match_batch_);
    if (early_) scan.hand_on_early();
    list_relationships(scan);
    carry(scan, batch, row);
    std::optional<ListedStarts> listed;
    if (plan_.anchor) {
      if (auto ids = anchor_ids(*plan_.anchor, evaluator_, context)) listed = listed_ids(store_, *ids);
      if (auto key = anchor_lookup_key(*plan_.anchor, evaluator_, context)) scan.anchor_start(*key);
      if (auto keys = anchor_lookup_keys(*plan_.anchor, evaluator_, context)) listed = listed_starts(store_, plan_.chain->start, *keys);
    }
    if (listed) scan.anchor_listed(*listed);
    const ScanEnd end = scan.run(matches_);
    if (!optional_ || end != ScanEnd::Completed) return end;
    return optional_->end_start(scan, kNoEntity, no_properties());
  }

  // The row once, weighted by the number of its lone node's matches (none when 0).
  ScanEnd count_whole(const Batch& batch, uint16_t row, const EvalContext& context) {
    const std::optional<uint64_t> found = counted_->count(evaluator_, context);
    if (!found) return ScanEnd::NeedsRows;
    if (*found == 0) return ScanEnd::Completed;
    const size_t at = match_batch_.size++;
    for (const auto& [slot, element] : stage_.carried) {
      const auto s = static_cast<size_t>(slot);
      // As a scan's rows, only the elements the plan reads.
      if (!stage_.entity_slots[s] || !plan_.uses[static_cast<size_t>(element)]) continue;
      match_batch_.ids[static_cast<size_t>(element)][at] = batch.ids[s][row];
      match_batch_.properties[static_cast<size_t>(element)][at] = batch.properties[s][row];
    }
    for (const auto& [slot, to] : stage_.carried_values)
      match_batch_.values[static_cast<size_t>(to)][at] = batch.values[static_cast<size_t>(slot)][row];
    match_batch_.weights[at] = static_cast<uint32_t>(*found);
    if (!match_batch_.full()) return ScanEnd::Completed;
    ChainScan::BatchSink sink = matches_;
    bool stopped = false;
    if (make_batch_room(match_batch_, sink, early_, stopped)) return ScanEnd::Completed;
    return needs_rows_ ? ScanEnd::NeedsRows : ScanEnd::Stopped;
  }

  bool take_matches(Batch& batch) {
    if (optional_) return optional_->take(batch);
    select_all(batch, match_selection_);
    if (plan_.filter && !plan_.filter->filter(batch, match_selection_)) {
      needs_rows_ = true;
      return false;
    }
    return take(batch, match_selection_);
  }

  bool take(const Batch& batch, const Selection& selection) {
    const Take taken = output_->take(batch, selection);
    if (taken == Take::NeedsRows) needs_rows_ = true;
    if (taken == Take::Enough) stopped_ = true;
    return taken == Take::More;
  }

  const BatchPlan& before_;
  const WithStage& stage_;
  const BatchPlan& plan_;
  const ExpressionEvaluator& evaluator_;
  const EvalContext& base_;
  const GraphBackend& store_;
  Batch input_;
  Selection selection_;
  Batch unwound_;  // with an UNWIND: the rows it gives
  // The entity and value slots an unwound row copies from its row, ascending.
  std::array<uint8_t, kMaxElements> copied_entities_{};
  std::array<uint8_t, kMaxElements> copied_values_{};
  size_t copied_entity_count_ = 0;
  size_t copied_value_count_ = 0;
  Selection unwound_selection_;
  Batch match_batch_;
  Selection match_selection_;
  std::optional<ChainScan> scan_;
  std::optional<CountedLookups> counted_;
  std::unique_ptr<PartsRows> parts_;  // a MATCH of several parts (parts_stage.h)
  std::optional<OptionalRows> optional_;  // an OPTIONAL MATCH's rows, judged start by start
  std::unique_ptr<ReachingRows> reaching_;  // a reaching chain's rows, in the row pipeline's order
  std::unique_ptr<OptionalPartsRows> optional_parts_;  // an OPTIONAL MATCH of several parts
  Matches matches_{this};
  Hand hand_{this};
  const RowSink pass_{hand_};
  std::optional<OneRowRun> one_row_;         // holds the plan's kept output of one row
  std::unique_ptr<BatchOutput> made_output_;  // or the output made for the run
  std::unique_ptr<CellRowOutput> cell_output_;  // or the cells of a last RETURN
  BatchOutput* output_ = nullptr;             // the one of the two
  const RowLayout* layout_ = nullptr;  // of the rows last taken, and their items' slots
  std::vector<size_t> record_slots_;
  bool needs_rows_ = false;
  bool stopped_ = false;
  bool early_ = false;  // the rows are run as they come (a LIMIT may stop them)
};

bool stages_pass_rows_on(const BatchPlan& first) {
  const BatchPlan* last = &first;
  while (last->stage) last = &last->stage->plan;
  return last->with != nullptr;
}

StageChain::StageChain(const BatchPlan& first, const ExpressionEvaluator& evaluator, const EvalContext& base,
                       ClausePipeline* rest, BatchOutput* last, bool cells)
    : rest_(rest) {
  std::vector<const BatchPlan*> befores;
  const BatchPlan* before = &first;
  while (before->stage) {
    befores.push_back(before);
    before = &before->stage->plan;
  }
  last_ = before;
  // Each run is made after the next, which its output may hand its rows to.
  runs_.resize(befores.size());
  for (size_t i = befores.size(); i-- > 0;) {
    Run* next = i + 1 < runs_.size() ? runs_[i + 1].get() : nullptr;
    runs_[i] = std::make_unique<Run>(*befores[i], *befores[i]->stage, evaluator, base, next,
                                     i + 1 == runs_.size() ? last : nullptr, cells);
  }
  runs_.back()->rest = rest;
}

std::unique_ptr<BatchOutput> StageChain::batch_output(const BatchPlan& first, const GraphBackend& store) {
  if (hands_on_batches(first)) return make_batch_hand_off(first, store, *runs_.front());
  if (hands_on_sorted(first)) return make_sorted_hand_off(first, store, *runs_.front());
  return nullptr;
}

StageChain::~StageChain() = default;

bool StageChain::push(Record row) { return runs_.front()->push(row); }

StageInput& StageChain::first_input() { return *runs_.front(); }

std::optional<ExecResult<QueryResult>> StageChain::finish() {
  for (auto& run : runs_)
    if (!run->finish()) return std::nullopt;
  if (last_->with != nullptr) return rest_->finish_from(last_->next_clause - 1);
  QueryResult result;
  result.columns = last_->names;
  if (runs_.back()->cells) {
    result.cells = std::move(runs_.back()->cells);
  } else {
    result.records = std::move(runs_.back()->result);
  }
  result.stats.derive_counters();
  return ExecResult<QueryResult>(std::move(result));
}

}  // namespace kyv::vec

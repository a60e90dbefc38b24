#include "kyv/exec/vector/written_return.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kyv/exec/run/result_cells.h"
#include "kyv/exec/update/param_list_writes.h"
#include "kyv/exec/vector/core/column_reads.h"
#include "kyv/exec/vector/expression/compiled_value.h"
#include "kyv/exec/vector/output/batch_outputs.h"
#include "kyv/exec/vector/output/cell_rows.h"
#include "kyv/exec/vector/output/entity_groups.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/plan/kept_plans.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::vec {

namespace {

// Where the rows of the written nodes stand in a batch: v is element 0, r the
// value slot after it.
constexpr int kWrittenNode = 0;
constexpr size_t kWrittenElementSlot = 1;

// The plan of the RETURN's projection over the written rows; nullopt when the
// batched road does not lower it.
std::optional<BatchPlan> plan_written_return(const Projection& projection, const WrittenNodes& written,
                                             const ExpressionEvaluator& evaluator, const EvalContext& base) {
  BatchPlan plan;
  // The rows bind v and r alone: any other name is one a pattern in an item
  // may introduce.
  // Every read of r asks for its slot while the items are lowered: a RETURN
  // that reads none leaves the batches without the column of elements.
  auto element_of = [&](std::string_view name) {
    if (name == *written.node) return kWrittenNode;
    if (written.row_name != nullptr && name == *written.row_name) {
      plan.unwind_slot = static_cast<int>(kWrittenElementSlot);
      return kValueSlot + static_cast<int>(kWrittenElementSlot);
    }
    return CompiledValue::kUnboundName;
  };
  auto is_relationship = [](int) { return false; };
  // Whether v is read only by id and properties: its maps may then be left
  // unread where its properties are read by column.
  ColumnReadsOnly column_reads(plan.uses);
  if (!lower_projection(plan, projection, element_of, is_relationship, evaluator, base)) return std::nullopt;
  column_reads.close();
  plan.column_only = column_reads.column_reads;
  note_plan_values(plan);
  bind_plan_run(plan, evaluator, base);
  return plan;
}

// At least this many written rows read v's properties by column, where the
// store keeps them so: fewer are read from their maps, the readers costing more
// to make than they save.
constexpr size_t kRowsByColumn = 8;

// Marks v to be read by column through `reads` (made here) when the run reads
// enough rows and the store keeps node properties by key (or KYV_READ_BY_COLUMN
// says so); its maps are then left unwritten when nothing reads them whole.
void read_by_column(const BatchPlan& plan, size_t rows, const GraphBackend& store, Batch& batch,
                    std::optional<ColumnReads>& reads) {
  if (rows < kRowsByColumn || !plan.uses[kWrittenNode]) return;
  if (!reads.emplace(store).by_column(false)) return;
  batch.by_column[kWrittenNode] = true;
  batch.maps_left[kWrittenNode] = plan.column_only[kWrittenNode];
  batch.reads = &*reads;
}

// What the RETURN keeps from run to run beside its plan: the batch the written
// rows are put into and the output that makes their cells, both readied anew
// by each run (a point write returns a row per call: neither is made per call).
struct WrittenReturnRoom final : KeptWrite {
  Batch batch;
  bool reserved = false;
  std::array<bool, kMaxElements> uses{};  // the columns `batch` is reserved with
  std::array<bool, kMaxElements> slots{};
  std::unique_ptr<CellRowOutput> cells;
  const BatchPlan* cells_plan = nullptr;  // the plan `cells` makes the rows of
  const GraphBackend* cells_store = nullptr;  // the store it reads
  Selection selection;  // every row of the batch, as last handed on
};

// Readies `room.batch` for the rows of a run of `plan` (empty): its columns
// reserved anew when the plan reads others than the last run's, or the last
// run read by column.
Batch& ready_batch(WrittenReturnRoom& room, const BatchPlan& plan) {
  Batch& batch = room.batch;
  std::array<bool, kMaxElements> slots{};
  slots[kWrittenElementSlot] = plan.unwind_slot >= 0;
  std::array<bool, kMaxElements> uses = plan.uses;
  uses[kWrittenNode] = true;
  if (room.reserved && uses == room.uses && slots == room.slots && !batch.by_column[kWrittenNode]) return batch;
  batch.reserve(uses, slots);
  batch.reads = nullptr;
  batch.by_column = {};
  batch.maps_left = {};
  room.reserved = true;
  room.uses = uses;
  room.slots = slots;
  return batch;
}

// Hands the rows of `written` to `output` a batch at a time, in order; false
// when the output cannot make them (the row pipeline then answers). The
// elements the batch held are let go before it returns.
bool feed_written(const BatchPlan& plan, const GraphBackend& store, const WrittenNodes& written,
                  BatchOutput& output, std::optional<ColumnReads>& reads, WrittenReturnRoom& room) {
  Batch& batch = ready_batch(room, plan);
  const bool with_element = plan.unwind_slot >= 0;
  read_by_column(plan, written.rows.size(), store, batch, reads);
  // The writes deleted nothing: every written node is still in the store.
  const bool maps = !batch.maps_left[kWrittenNode];
  Selection& selection = room.selection;
  // The batch keeps no element and no reader past the call, however it ends.
  struct LetGo {
    Batch& batch;
    bool with_element;
    void operator()() const {
      if (with_element)
        for (size_t row = 0; row < batch.size; ++row) batch.values[kWrittenElementSlot][row] = Value();
      batch.size = 0;
    }
    ~LetGo() {
      (*this)();
      batch.reads = nullptr;
    }
  } let_go{batch, with_element};
  auto hand_on = [&]() {
    poll_interrupt();
    // Most runs hand on as many rows as the last: the selection is then as it was.
    if (selection.size() != batch.size || (batch.size > 0 && selection.back() != batch.size - 1))
      select_all(batch, selection);
    const Take taken = output.take(batch, selection);
    let_go();
    return taken;
  };
  for (const auto& [element, id] : written.rows) {
    if (batch.full() && !batch.grow()) {
      const Take taken = hand_on();
      if (taken == Take::NeedsRows) return false;
      if (taken == Take::Enough) return true;
    }
    const size_t row = batch.size;
    if (maps) {
      const std::optional<PropertiesRef> properties = stored_properties(store, false, id);
      if (!properties) return false;  // not found: the row pipeline answers
      batch.properties[kWrittenNode][row] = *properties;
    }
    ++batch.size;
    batch.ids[kWrittenNode][row] = id;
    if (with_element) batch.values[kWrittenElementSlot][row] = (*written.list)[element];
  }
  return batch.size == 0 || hand_on() != Take::NeedsRows;
}

// The kept cell output of `plan`, readied for this run.
CellRowOutput& ready_cells(WrittenReturnRoom& room, const BatchPlan& plan, const GraphBackend& store) {
  if (room.cells == nullptr || room.cells_plan != &plan || room.cells_store != &store) {
    room.cells = make_cell_row_output(plan, store);
    room.cells_plan = &plan;
    room.cells_store = &store;
  } else {
    room.cells->reset();
  }
  return *room.cells;
}

// Readies the kept `plan` for this run: the parameters, SKIP and LIMIT read
// again and the run bound, where the plan holds any of them; false when it no
// longer serves.
bool rebind_written_return(BatchPlan& plan, const ExpressionEvaluator& evaluator, const EvalContext& base) {
  const Projection& projection = *plan.projection;
  if (plan.binds_run == 0 && plan.parameters.empty() && !projection.skip && !projection.limit) return true;
  return rebind_plan(plan, evaluator, base);
}

}  // namespace

bool return_written_nodes(const ClauseRunner& runner, const std::vector<Clause>& clauses, const EvalContext& base,
                          size_t at, const WrittenNodes& written, QueryResult& result) {
  if (at + 1 != clauses.size() || clauses[at].kind != Clause::Kind::Return) return false;
  const ExpressionEvaluator& evaluator = runner.evaluator;
  const Projection& projection = clauses[at].return_().projection;
  KeptPlan kept(&projection);
  BatchPlan* plan = kept.get();
  if (plan != nullptr && !rebind_written_return(*plan, evaluator, base)) return false;
  if (plan == nullptr) {
    if (kept.refused(base)) return false;
    auto fresh = plan_written_return(projection, written, evaluator, base);
    if (!fresh) {
      kept.refuse(base);
      return false;
    }
    const bool keepable = fresh->keepable;
    kept.keep(std::make_unique<BatchPlan>(std::move(*fresh)), keepable);
    plan = kept.get();
  }
  WrittenReturnRoom& room = static_cast<WrittenReturnRoom&>(
      kept.kept_write([] { return std::unique_ptr<KeptWrite>(std::make_unique<WrittenReturnRoom>()); }));
  std::optional<ColumnReads> reads;  // outlives the output, which may hold values it read
  if (cell_rows_wanted(&clauses) && cell_rows_apply(*plan)) {
    CellRowOutput& output = ready_cells(room, *plan, evaluator.store);
    const bool fed = feed_written(*plan, evaluator.store, written, output, reads, room);
    // The cells are taken even when the row pipeline answers: the kept output
    // holds no rows between runs.
    ResultCells cells = output.take_cells();
    if (!fed) return false;
    result.cells.emplace(std::move(cells));
  } else {
    auto output = make_batch_output(*plan, evaluator, base);
    if (!feed_written(*plan, evaluator.store, written, *output, reads, room)) return false;
    auto rows = output->finish();
    if (!rows) return false;
    result.records = std::move(*rows);
  }
  // A RETURN changes nothing: the statistics are the writes'.
  result.columns = plan->names;
  return true;
}

}  // namespace kyv::vec

#include "kyv/exec/vector/output/cell_rows.h"

#include <algorithm>
#include <utility>

#include "kyv/cypher/ast/query.h"
#include "kyv/exec/projection/projection_steps.h"
#include "kyv/exec/run/thread_spares.h"
#include "kyv/exec/vector/output/row_outputs.h"
#include "kyv/store/graph_backend.h"

namespace kyv::vec {

namespace {

// The room of one CellRows per thread, kept from one run to the next (as the
// row output's): a point read makes one output per call.
constinit thread_local SpareBlock spare_cell_rows [[gnu::tls_model("initial-exec")]];

void release_spare_cell_rows() noexcept { free_spare_block(spare_cell_rows); }

class CellRows final : public CellRowOutput {
 public:
  static void* operator new(size_t size) { return take_spare_block(spare_cell_rows, size); }
  static void operator delete(void* p, size_t size) noexcept {
    give_spare_block(spare_cell_rows, p, size, release_spare_cell_rows);
  }

  CellRows(const BatchPlan& plan, const GraphBackend& store)
      : plan_(plan),
        store_(store),
        first_(row_paging(plan.bounds).first),
        end_(row_paging(plan.bounds).end) {
    cells_.width = plan.items.size();
  }

  Take take(const Batch& batch, const Selection& selection) override {
    // The stored properties the items read, read for the whole selection first.
    ColumnsRead columns(batch, selection);
    for (const OutputItem& item : plan_.items)
      if (item.kind == OutputItem::Kind::Value && item.value->kind == CompiledValue::Kind::Property)
        columns.add(item.value.get());
    const size_t width = plan_.items.size();
    ResultCells& out = cells_;
    const size_t needed = out.cells.size() + selection.size() * width;
    if (needed > out.cells.capacity()) out.cells.reserve(std::max(needed, 2 * out.cells.capacity()));
    for (uint16_t row : selection) {
      if (end_ && seen_ >= *end_) return Take::Enough;
      if (seen_ < first_) {
        // Passed over by SKIP, but computed all the same: its errors count.
        for (const OutputItem& item : plan_.items)
          if (!item_value(store_, batch, item, row)) return Take::NeedsRows;
        ++seen_;
        continue;
      }
      const size_t at = out.cells.size();
      const size_t values = out.values.size();
      out.cells.resize(at + width);
      for (size_t i = 0; i < width; ++i) {
        if (!read_cell(batch, plan_.items[i], row, at + i)) {
          out.cells.resize(at);
          out.values.resize(values);
          return Take::NeedsRows;
        }
      }
      ++out.rows;
      ++seen_;
    }
    return end_ && seen_ >= *end_ ? Take::Enough : Take::More;
  }

  std::optional<RecordSet> finish() override { return RecordSet(); }

  ResultCells take_cells() override { return std::move(cells_); }

 private:
  // Writes the value of `item` on `row` into cell `cell` (null already) or, when
  // it is no stored scalar, beside the cells; false when computing it fails.
  bool read_cell(const Batch& batch, const OutputItem& item, size_t row, size_t cell) {
    ResultCells& out = cells_;
    if (item.kind != OutputItem::Kind::Value) {
      auto v = item_value(store_, batch, item, row);
      if (!v) return false;
      out.values.emplace_back(cell, std::move(*v));
      return true;
    }
    const CompiledValue& value = *item.value;
    if (value.kind == CompiledValue::Kind::Id) {
      // Ids leave bit for bit as signed integers; the id of a null element is null.
      const uint64_t id = batch.ids[static_cast<size_t>(value.element)][row];
      if (id != kNoEntity) out.cells[cell] = PropertyValue::integer(static_cast<int64_t>(id));
      return true;
    }
    if (value.kind == CompiledValue::Kind::Property && value.column_batch == &batch) {
      // Read for the selection beforehand: taken from the column as it lies.
      const ColumnValue& c = value.column[row];
      switch (c.tag) {
        case ColumnValue::Tag::Absent: break;
        case ColumnValue::Tag::Bool: out.cells[cell] = PropertyValue::boolean(c.b); break;
        case ColumnValue::Tag::Int: out.cells[cell] = PropertyValue::integer(c.i); break;
        case ColumnValue::Tag::Float: out.cells[cell] = PropertyValue::floating(c.d); break;
        case ColumnValue::Tag::Stored: put_stored(*c.stored, cell); break;
      }
      return true;
    }
    auto v = value.read(batch, row, computed_);
    if (!v) return false;
    if (v->stored != nullptr) {
      put_stored(*v->stored, cell);
      return true;
    }
    if (v->computed == nullptr) return true;  // an absent property: null
    const Value& c = *v->computed;
    switch (c.kind()) {
      case Value::Kind::Null: break;
      case Value::Kind::Boolean: out.cells[cell] = PropertyValue::boolean(c.as_bool()); break;
      case Value::Kind::Integer: out.cells[cell] = PropertyValue::integer(c.as_int()); break;
      case Value::Kind::Float: out.cells[cell] = PropertyValue::floating(c.as_float()); break;
      default:
        // A text, list, map, entity or temporal value made by the read: kept as made.
        if (v->computed == &computed_) {
          out.values.emplace_back(cell, std::move(computed_));
        } else {
          out.values.emplace_back(cell, c);
        }
        break;
    }
    return true;
  }

  // A stored value into cell `cell`, or beside the cells when it is no scalar.
  void put_stored(const PropertyValue& v, size_t cell) {
    if (is_cell_scalar(v)) {
      cells_.cells[cell] = v;
    } else {
      cells_.values.emplace_back(cell, property_value_to_value(v));
    }
  }

  const BatchPlan& plan_;
  const GraphBackend& store_;
  size_t first_;
  std::optional<size_t> end_;
  size_t seen_ = 0;
  Value computed_;
  ResultCells cells_;
};

}  // namespace

bool cell_rows_apply(const BatchPlan& plan) {
  return plan.output == BatchPlan::Output::Rows && !plan.projection->distinct && !plan.projection->order_by;
}

std::unique_ptr<CellRowOutput> make_cell_row_output(const BatchPlan& plan, const GraphBackend& store) {
  return std::make_unique<CellRows>(plan, store);
}

}  // namespace kyv::vec

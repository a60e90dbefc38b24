#include "kyv/exec/vector/output/cell_rows.h"

#include <algorithm>
#include <optional>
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
  static constexpr size_t kColumnsFrom = 8;

 public:
  static void* operator new(size_t size) { return take_spare_block(spare_cell_rows, size); }
  static void operator delete(void* p, size_t size) noexcept {
    give_spare_block(spare_cell_rows, p, size, release_spare_cell_rows);
  }

  CellRows(const BatchPlan& plan, const GraphBackend& store) : CellRows(plan, store, row_paging(plan.bounds)) {}

  Take take(const Batch& batch, const Selection& selection) override {
    // The stored properties the items read, read for the whole selection first
    // (a few rows are read one by one: a point read pays no setup).
    std::optional<ColumnsRead> columns;
    if (selection.size() >= kColumnsFrom) {
      columns.emplace(batch, selection);
      for (const OutputItem& item : plan_.items)
        if (item.kind == OutputItem::Kind::Value && item.value->kind == CompiledValue::Kind::Property)
          columns->add(item.value.get());
    }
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
      for (size_t i = 0; i < width; ++i) {
        if (!read_cell(batch, plan_.items[i], row)) {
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

  void reset() override {
    const RowPaging paging = row_paging(plan_.bounds);
    first_ = paging.first;
    end_ = paging.end;
    seen_ = 0;
    if (!computed_.is_null()) computed_ = Value();
    cells_.rows = 0;
    cells_.cells.clear();
    cells_.values.clear();
    cells_.width = plan_.items.size();
  }

 private:
  CellRows(const BatchPlan& plan, const GraphBackend& store, const RowPaging& paging)
      : plan_(plan), store_(store), first_(paging.first), end_(paging.end) {
    cells_.width = plan.items.size();
  }

  // Appends the cell of `item` on `row`: its value, or a null with the value
  // beside the cells when it is no stored scalar; false when computing it fails.
  bool read_cell(const Batch& batch, const OutputItem& item, size_t row) {
    std::vector<PropertyValue>& cells = cells_.cells;
    if (item.kind != OutputItem::Kind::Value) {
      auto v = item_value(store_, batch, item, row);
      if (!v) return false;
      put_beside(std::move(*v));
      return true;
    }
    const CompiledValue& value = *item.value;
    if (value.kind == CompiledValue::Kind::Id) {
      // Ids leave bit for bit as signed integers; the id of a null element is null.
      const uint64_t id = batch.ids[static_cast<size_t>(value.element)][row];
      cells.push_back(id == kNoEntity ? PropertyValue() : PropertyValue::integer(static_cast<int64_t>(id)));
      return true;
    }
    if (value.kind == CompiledValue::Kind::Property && value.column_batch == &batch) {
      // Read for the selection beforehand: taken from the column as it lies.
      const ColumnValue& c = value.column[row];
      switch (c.tag) {
        case ColumnValue::Tag::Absent: cells.emplace_back(); break;
        case ColumnValue::Tag::Bool: cells.push_back(PropertyValue::boolean(c.b)); break;
        case ColumnValue::Tag::Int: cells.push_back(PropertyValue::integer(c.i)); break;
        case ColumnValue::Tag::Float: cells.push_back(PropertyValue::floating(c.d)); break;
        case ColumnValue::Tag::Stored: put_stored(*c.stored); break;
      }
      return true;
    }
    if (value.kind == CompiledValue::Kind::Property && !batch.by_column[static_cast<size_t>(value.element)]) {
      // Read from the row's map: the stored value, or the scalar the handle holds, as it lies.
      const PropertyValueHandle p = value.property.read(batch.properties[static_cast<size_t>(value.element)][row]);
      if (p) {
        put_stored(*p);
      } else {
        cells.emplace_back();
      }
      return true;
    }
    auto v = value.read(batch, row, computed_);
    if (!v) return false;
    if (v->stored != nullptr) {
      put_stored(*v->stored);
      return true;
    }
    if (v->computed == nullptr) {  // an absent property: null
      cells.emplace_back();
      return true;
    }
    const Value& c = *v->computed;
    switch (c.kind()) {
      case Value::Kind::Null: cells.emplace_back(); break;
      case Value::Kind::Boolean: cells.push_back(PropertyValue::boolean(c.as_bool())); break;
      case Value::Kind::Integer: cells.push_back(PropertyValue::integer(c.as_int())); break;
      case Value::Kind::Float: cells.push_back(PropertyValue::floating(c.as_float())); break;
      default:
        // A text, list, map, entity or temporal value made by the read: kept as made.
        put_beside(v->computed == &computed_ ? std::move(computed_) : c);
        break;
    }
    return true;
  }

  // A stored value as a cell, or beside the cells when it is no scalar.
  void put_stored(const PropertyValue& v) {
    if (is_cell_scalar(v)) {
      cells_.cells.push_back(v);
    } else {
      put_beside(property_value_to_value(v));
    }
  }

  // A null cell, its value `v` beside the cells.
  void put_beside(Value v) {
    cells_.values.emplace_back(cells_.cells.size(), std::move(v));
    cells_.cells.emplace_back();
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

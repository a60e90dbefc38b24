// Record and RecordSet: the rows that flow from clause to clause.
//
// A row is a shared layout (its column names in the order they were first bound,
// row_layout.h) and one value per name, in the same order; record_insert keeps the
// two in step. Values share their payloads, so copying a row copies one small
// block of values.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kyv/exec/run/row_layout.h"
#include "kyv/value/value.h"

namespace kyv {

// One name of a row and its value, as row iteration gives them.
// The block of a row's values. Small blocks let go are kept by the thread for
// its next rows (a bounded number of each size), so that a run of a few rows
// allocates none after the first.
struct ValueBlockRelease {
  void operator()(Value* values) const noexcept;
};
using ValueBlock = std::unique_ptr<Value[], ValueBlockRelease>;

template <typename V>
struct RecordEntryOf {
  const std::string& name;
  V& value;
};

class Record {
 public:
  // The empty row: no columns, no values.
  Record() = default;
  // A row of `layout` whose values are all Null, to be filled slot by slot.
  explicit Record(LayoutRef layout);
  Record(const Record& other);
  Record& operator=(const Record& other);
  Record(Record&&) noexcept = default;
  Record& operator=(Record&&) noexcept = default;
  ~Record() = default;

  // How many values the block of a row of `n` values holds: `n` for rows of up
  // to kExactValues, else the next of a fixed series of sizes growing by half
  // or a third (the values past the row's size are null), so that a wide row
  // gaining columns one at a time reallocates rarely and each column costs the
  // same. The sizes of the series are their own capacity.
  static constexpr size_t kExactValues = 32;
  static size_t capacity_for(size_t n);

  const RowLayout* layout() const { return layout_.get(); }
  const LayoutRef& layout_ref() const { return layout_; }
  // The names in the order they were first bound.
  const std::vector<std::string>& columns() const;
  // The number of values.
  size_t size() const { return layout_ ? layout_->size() : 0; }
  bool empty() const { return size() == 0; }

  // The name and the value at `slot`, in value order.
  // REQUIRES: slot < size().
  const std::string& name(size_t slot) const { return layout_->name(slot); }
  const Value& value(size_t slot) const { return values_[slot]; }
  Value& value(size_t slot) { return values_[slot]; }
  // The slot of `name`, or RowLayout::npos.
  size_t slot_of(std::string_view name) const { return layout_ ? layout_->slot_of(name) : RowLayout::npos; }

  // Iteration over the entries in value order: `for (const auto& [name, value] : row)`.
  template <typename R, typename V>
  class Iterator {
   public:
    Iterator(R* row, size_t i) : row_(row), i_(i) {}
    RecordEntryOf<V> operator*() const { return {row_->name(i_), row_->value(i_)}; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return i_ != other.i_; }

   private:
    R* row_;
    size_t i_;
  };
  Iterator<const Record, const Value> begin() const { return {this, 0}; }
  Iterator<const Record, const Value> end() const { return {this, size()}; }
  Iterator<Record, Value> begin() { return {this, 0}; }
  Iterator<Record, Value> end() { return {this, size()}; }

 private:
  friend void record_insert(Record& record, std::string_view name, Value value);
  friend void record_erase(Record& record, size_t slot);
  friend void record_set_columns(Record& record, std::vector<std::string> columns);
  friend class RecordInserter;
  friend void record_extend(Record& record, Record other);
  // Room for `n` values, the present ones kept.
  void reserve_values(size_t n);

  LayoutRef layout_;
  ValueBlock values_;  // capacity_for(size()) values
};

using RecordSet = std::vector<Record>;

// Binds `name` to `value`: a new name is appended to the columns and the values; a
// present name keeps its position and takes the new value.
void record_insert(Record& record, std::string_view name, Value value);
inline void record_insert(Record& record, const std::string& name, Value value) {
  record_insert(record, std::string_view(name), std::move(value));
}

// The layout that binding `names` in order into the empty row gives, and the slot
// each name lands in (a repeated name lands where it first did): rows of many
// names are built by filling the slots, not by one record_insert per name.
struct RowShape {
  LayoutRef layout;
  std::vector<size_t> slots;
};
RowShape row_shape_of(const std::vector<std::string>& names);

// Binds one name into row after row, as record_insert does, remembering for the
// last input layout the layout and slot it leads to. Not thread-safe.
class RecordInserter {
 public:
  explicit RecordInserter(std::string name) : name_(std::move(name)) {}
  // A copy of `row` with the name bound to `value`.
  Record with(const Record& row, Value value);

 private:
  std::string name_;
  uint64_t from_id_ = 0;  // the remembered input layout's id (0: the empty row)
  LayoutRef to_;          // null: nothing remembered
  size_t slot_ = 0;
};

// The value bound to `name`, or nullptr.
const Value* record_get(const Record& record, std::string_view name);
Value* record_get(Record& record, std::string_view name);

// Removes the name at `slot` and its value; the others keep their order.
// REQUIRES: slot < record.size().
void record_erase(Record& record, size_t slot);

// Gives the row a column list of its own, which need not list its value names.
void record_set_columns(Record& record, std::vector<std::string> columns);

// Puts every entry of `other`, in its value order, into `record` with record_insert.
void record_extend(Record& record, Record other);

// Columns whose names begin with "__" carry the engine's own bookkeeping (the last
// node of a pattern part, sort keys); no query can name them and `*` skips them.
inline bool is_hidden_column(std::string_view name) { return name.size() >= 2 && name[0] == '_' && name[1] == '_'; }

// One row without columns: the starting input of every clause loop.
RecordSet unit_record_set();
inline bool is_unit_row(const Record& record) { return record.empty() && record.columns().empty(); }
// True for the set holding only the unit row.
inline bool is_unit_record_set(const RecordSet& records) { return records.size() == 1 && is_unit_row(records.front()); }

// Debug text of a row, the identity of a row for DISTINCT and UNION:
// Record { columns: ["a", "b"], values: {"a": Integer(1), "b": Null} }
std::string format_record_debug(const Record& record);

// Rows as keys of DISTINCT and UNION: two rows are the same key exactly when their
// debug texts are equal (the same columns in the same order, values that are the
// same keys), but no text is written to find out.
struct RecordKeyHash {
  size_t operator()(const Record& record) const;
};
struct RecordKeyEqual {
  bool operator()(const Record& a, const Record& b) const;
};
using RecordKeySet = std::unordered_set<Record, RecordKeyHash, RecordKeyEqual>;

// The first row of every group of rows with equal debug text, in input order.
RecordSet distinct_records(RecordSet records);
// Drops, in place, every row whose key is already in `seen` (or repeats an earlier
// row); the kept rows are added to `seen`, so one set can span calls.
void retain_distinct_records(RecordSet& records, RecordKeySet& seen);

}  // namespace kyv

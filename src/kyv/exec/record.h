// Record and RecordSet: the rows that flow from clause to clause.
//
// A row keeps its column names in the order they were first bound and an
// insertion-ordered map from name to value; record_insert keeps the two in step.
// Values share their payloads, so copying a row is cheap.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kyv/value/value.h"

namespace kyv {

struct Record {
  std::vector<std::string> columns;  // names in the order they were first bound
  ValueMap values;                   // name -> value, same order as `columns`
};

using RecordSet = std::vector<Record>;

// Binds `name` to `value`: a new name is appended to the columns and the values; a
// present name keeps its position and takes the new value.
void record_insert(Record& record, std::string name, Value value);
void record_insert(Record& record, std::string_view name, Value value);

// The value bound to `name`, or nullptr.
const Value* record_get(const Record& record, std::string_view name);

// Puts every entry of `other`, in its value order, into `record` with record_insert.
void record_extend(Record& record, Record other);

// Columns whose names begin with "__" carry the engine's own bookkeeping (the last
// node of a pattern part, sort keys); no query can name them and `*` skips them.
inline bool is_hidden_column(std::string_view name) { return name.size() >= 2 && name[0] == '_' && name[1] == '_'; }

// One row without columns: the starting input of every clause loop.
RecordSet unit_record_set();
inline bool is_unit_row(const Record& record) { return record.columns.empty() && record.values.empty(); }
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

/*
 * Binds names to values in rows, joins rows, and weeds out duplicate rows by key. Joining goes
 * through the same insertion as single bindings, except where an empty row can take the other row
 * whole. Duplicate removal hashes and compares rows as set keys, so the hash and the equality must
 * change together: rows that compare equal have to hash alike.
 */
#include "kyv/exec/record.h"

#include "kyv/exec/projection/value_key.h"
#include "kyv/value/value_debug.h"

namespace kyv {

void record_insert(Record& record, std::string name, Value value) {
  if (Value* slot = record.values.find(name)) {
    *slot = std::move(value);
    return;
  }
  // The failed lookup above rules out a duplicate; the name is copied here before the next line
  // moves it away.
  record.columns.push_back(name);
  record.values.push_back_unique(std::move(name), std::move(value));
}

void record_insert(Record& record, std::string_view name, Value value) {
  if (Value* slot = record.values.find(name)) {
    *slot = std::move(value);
    return;
  }
  record.columns.emplace_back(name);
  record.values.push_back_unique(std::string(name), std::move(value));
}

const Value* record_get(const Record& record, std::string_view name) { return record.values.find(name); }

namespace {

// Whether the row's columns list exactly its value names, in their order.
bool columns_follow_values(const Record& record) {
  // Equal sizes keep the indexed reads below within both sequences.
  if (record.columns.size() != record.values.size()) return false;
  for (size_t i = 0; i < record.columns.size(); ++i)
    if (record.columns[i] != record.values.at_index(i).first) return false;
  return true;
}

}  // namespace

void record_extend(Record& record, Record other) {
  // Extending an empty row gives the other row itself: its entries in their order.
  if (record.columns.empty() && record.values.empty() && columns_follow_values(other)) {
    record = std::move(other);
    return;
  }
  // On a shared name the value from `other` wins but the position stays: a=1, b=2 extended by b=3,
  // c=4 gives a=1, b=3, c=4.
  for (auto& [name, value] : other.values) record_insert(record, std::move(name), std::move(value));
}

RecordSet unit_record_set() { return RecordSet(1); }

std::string format_record_debug(const Record& record) {
  std::string out = "Record { columns: [";
  for (size_t i = 0; i < record.columns.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted(out, record.columns[i]);
  }
  out += "], values: {";
  bool first = true;
  for (const auto& [name, value] : record.values) {
    if (!first) out += ", ";
    first = false;
    append_quoted(out, name);
    out += ": ";
    append_value_debug(out, value);
  }
  out += "} }";
  return out;
}

size_t RecordKeyHash::operator()(const Record& r) const {
  size_t h = r.columns.size();
  // Multiplying before each XOR makes the hash depend on column order, as equality does.
  for (const std::string& c : r.columns) h = h * 1099511628211ULL ^ hash_text(c);
  for (const auto& [name, value] : r.values) h = h * 1099511628211ULL ^ hash_text(name) ^ hash_value_key(value);
  return h;
}

bool RecordKeyEqual::operator()(const Record& a, const Record& b) const {
  if (a.columns != b.columns || a.values.size() != b.values.size()) return false;
  for (size_t i = 0; i < a.values.size(); ++i) {
    const auto& x = a.values.at_index(i);
    const auto& y = b.values.at_index(i);
    if (x.first != y.first || !same_value_key(x.second, y.second)) return false;
  }
  return true;
}

RecordSet distinct_records(RecordSet records) {
  RecordKeySet seen;
  retain_distinct_records(records, seen);
  return records;
}

void retain_distinct_records(RecordSet& records, RecordKeySet& seen) {
  size_t kept = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    // The set stores its own copy of a new row, so the original can still be moved below.
    if (!seen.insert(records[i]).second) continue;
    // Keys A, B, A, C: C moves from index 3 to 2, and the resize leaves three rows. An unmoved row
    // is skipped to avoid self-move.
    if (kept != i) records[kept] = std::move(records[i]);
    ++kept;
  }
  records.resize(kept);
}

}  // namespace kyv

/*
 * Joins rows by hash: PartCandidates files the positions of one part's rows under a combined hash
 * of the shared columns, and lookup() returns the one bucket a left row can match. Different
 * values may share a hash, so a candidate still has to pass rows_agree() before merged_rows()
 * combines the pair.
 */
#include "kyv/exec/match/joined_rows.h"

#include <functional>

#include "kyv/value/value_order.h"

namespace kyv::match_detail {

// Values that compare equal must hash alike, or a join loses rows; unequal values that collide
// only cost an extra comparison.
size_t join_hash(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Node: return std::hash<uint64_t>{}(v.node_id()) ^ 0x9e3779b97f4a7c15ULL;
    case Value::Kind::Relationship: return std::hash<uint64_t>{}(v.relationship_id()) ^ 0x7f4a7c159e3779b9ULL;
    case Value::Kind::Integer: {
      // Integers hash as doubles so that 1 and 1.0 share a bucket. Large neighbours such as 2^53
      // and 2^53 + 1 may collide, which is harmless.
      double d = static_cast<double>(v.as_int());
      return std::hash<double>{}(d == 0 ? 0.0 : d);
    }
    case Value::Kind::Float: {
      double d = v.as_float();
      // Negative zero equals zero but has other bits, so both are hashed as 0.0.
      return std::hash<double>{}(d == 0 ? 0.0 : d);
    }
    case Value::Kind::String: return std::hash<std::string>{}(v.as_string());
    default: return static_cast<size_t>(v.kind()) * 0x51ed27u;
  }
}

bool rows_agree(const Record& left, const Record& right) {
  for (const std::string& name : right.columns()) {
    if (is_hidden_column(name)) continue;
    // A column that either row lacks is no conflict.
    const Value* r = record_get(right, name);
    const Value* l = record_get(left, name);
    if (r != nullptr && l != nullptr && !values_equal(*l, *r)) return false;
  }
  return true;
}

Record merged_rows(const Record& left, const Record& right) {
  Record out = left;
  record_extend(out, right);
  return out;
}

Record merged_rows(const Record& left, Record&& right) {
  Record out = left;
  record_extend(out, std::move(right));
  return out;
}

bool same_columns(const RecordSet& rows) {
  for (const Record& r : rows)
    if (r.columns() != rows.front().columns()) return false;
  return true;
}

PartCandidates::PartCandidates(const RecordSet& rows, std::vector<std::string> shared)
    : rows_(rows), shared_(std::move(shared)) {
  if (shared_.empty()) return;
  for (size_t i = 0; i < rows_.size(); ++i) buckets_[key_of(rows_[i])].push_back(i);
}

const std::vector<size_t>* PartCandidates::lookup(const Record& left, std::vector<size_t>& all) const {
  if (shared_.empty()) {
    // A vector of the right size is taken to hold 0 to n-1 already, so a caller reusing `all` must
    // not share it between parts or alter it.
    if (all.size() != rows_.size()) {
      all.resize(rows_.size());
      for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    }
    return &all;
  }
  for (const std::string& name : shared_) {
    if (record_get(left, name) == nullptr) {
      // A row without a shared column meets every row of the part.
      PartCandidates unbucketed(rows_, {});
      // The result points to the caller's `all`, not into the temporary, so it outlives this
      // return.
      return unbucketed.lookup(left, all);
    }
  }
  auto it = buckets_.find(key_of(left));
  return it == buckets_.end() ? nullptr : &it->second;
}

size_t PartCandidates::key_of(const Record& row) const {
  size_t h = 0;
  // Names are mixed in `shared_` order for both sides, since another order would give another
  // hash. Each column must be present: the pointer is not checked here.
  for (const std::string& name : shared_) h = h * 1000003u ^ join_hash(*record_get(row, name));
  return h;
}

}  // namespace kyv::match_detail

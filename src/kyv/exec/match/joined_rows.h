// The pieces of joining the rows of pattern parts: when two rows agree, the row
// they merge into, and the rows of a part bucketed by the columns it shares with
// the parts before it.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "kyv/exec/run/record.h"

namespace kyv::match_detail {

// A hash consistent with values_equal for the kinds that joins meet most (nodes,
// relationships, numbers, strings); every other kind shares one bucket per kind
// family and is told apart by values_equal.
size_t join_hash(const Value& v);

// Whether every visible column (not "__") that both rows hold has equal values.
bool rows_agree(const Record& left, const Record& right);

// A copy of `left` with `right`'s values merged in (right's win, new names appended).
Record merged_rows(const Record& left, const Record& right);
Record merged_rows(const Record& left, Record&& right);

// Whether every row has the columns of the first.
bool same_columns(const RecordSet& rows);

// The rows of a part that may agree with a row holding the columns of the parts
// before it: bucketed by the hash of the `shared` visible columns (every row of
// both sides must hold them); with nothing shared every row is a candidate.
// REQUIRES: `rows` outlives the object and is not changed while it is used.
class PartCandidates {
 public:
  PartCandidates(const RecordSet& rows, std::vector<std::string> shared);
  // The candidates for `left`: positions into the part's rows, ascending; null
  // when there are none.
  const std::vector<size_t>* lookup(const Record& left, std::vector<size_t>& all) const;

 private:
  size_t key_of(const Record& row) const;
  const RecordSet& rows_;
  std::vector<std::string> shared_;
  std::unordered_map<size_t, std::vector<size_t>> buckets_;
};

}  // namespace kyv::match_detail

// RowEntities: the nodes and relationships that the columns of SET's and
// REMOVE's rows hold, refreshed once the clause's writes are done.
//
// A column value that has not been read from the store yet would be read at the
// clause's first write (the journaled store reads every such value before any
// change, to keep it the snapshot of its moment) only to be replaced by the
// refresh after the writes. Taken out of its row before the writes, a value that
// the row alone held is dropped unread; one still held elsewhere stays on the
// store's list and is read as before. After the writes, every column gets the
// entity's current value.
//
// Not thread-safe: one per clause run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kyv/exec/run/record.h"

namespace kyv {

class GraphBackend;

class RowEntities {
 public:
  // Takes every node and relationship not read yet out of the rows' columns,
  // leaving Null in their place. REQUIRES: nothing evaluates over the rows until
  // refresh().
  void set_aside_unread(RecordSet& rows);
  // Re-reads every node and relationship in the rows' columns and puts the
  // current value of each one set aside back into its column.
  // REQUIRES: `rows` are the rows given to set_aside_unread, in the same order.
  void refresh(const GraphBackend& store, RecordSet& rows);
  // Forgets the values set aside, leaving Null in their columns.
  void drop() { set_aside_.clear(); }
  // The entries the scratch holds room for.
  size_t capacity() const { return set_aside_.capacity(); }
  // The same for one row.
  void set_aside_unread(Record& row);
  void refresh(const GraphBackend& store, Record& row);

 private:
  struct SetAside {
    size_t row = 0;
    size_t column = 0;
    uint64_t id = 0;
    bool is_node = true;
  };
  std::vector<SetAside> set_aside_;

  void set_aside_row(Record& row, size_t r);
  // Puts the values set aside back, `row_at(r)` giving row r.
  template <typename RowAt>
  void put_back(const GraphBackend& store, RowAt&& row_at);
};

}  // namespace kyv

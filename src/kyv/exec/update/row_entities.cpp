#include "kyv/exec/update/row_entities.h"

#include "kyv/exec/run/entity_values.h"
#include "kyv/store/graph_backend.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

void RowEntities::set_aside_row(Record& row, size_t r) {
  for (size_t i = 0; i < row.size(); ++i) {
    Value& v = row.value(i);
    if (!v.is_pending_entity()) continue;
    const bool is_node = v.is(Value::Kind::Node);
    set_aside_.push_back(SetAside{r, i, is_node ? v.node_id() : v.relationship_id(), is_node});
    v = Value::null();
  }
}

void RowEntities::set_aside_unread(RecordSet& rows) {
  for (size_t r = 0; r < rows.size(); ++r) set_aside_row(rows[r], r);
}

void RowEntities::set_aside_unread(Record& row) {
  // Room for the row's entities at once (one row's scratch is reused row after row).
  size_t entities = 0;
  for (size_t i = 0; i < row.size(); ++i) entities += row.value(i).is_pending_entity() ? 1 : 0;
  set_aside_.reserve(set_aside_.size() + entities);
  set_aside_row(row, 0);
}

template <typename RowAt>
void RowEntities::put_back(const GraphBackend& store, RowAt&& row_at) {
  // A value not read yet stands for an entity that no deletion has touched since
  // it was made (a deletion reads every such value first), and SET and REMOVE
  // delete nothing: the store still holds each one. The columns of one row that
  // held the same entity (the matcher's own columns repeat a variable's node)
  // share its new value.
  for (size_t i = 0; i < set_aside_.size(); ++i) {
    const SetAside& s = set_aside_[i];
    Value& column = row_at(s.row).value(s.column);
    if (i > 0) {
      const SetAside& before = set_aside_[i - 1];
      if (before.row == s.row && before.id == s.id && before.is_node == s.is_node) {
        column = row_at(before.row).value(before.column);
        continue;
      }
    }
    auto fresh = s.is_node ? read_node_value(store, s.id) : read_relationship_value(store, s.id);
    if (fresh) column = std::move(*fresh);
  }
  set_aside_.clear();
}


void RowEntities::refresh(const GraphBackend& store, RecordSet& rows) {
  for (Record& row : rows) {
    poll_interrupt();
    refresh_record_entities(store, row);
  }
  put_back(store, [&](size_t r) -> Record& { return rows[r]; });
}

void RowEntities::refresh(const GraphBackend& store, Record& row) {
  refresh_record_entities(store, row);
  put_back(store, [&](size_t) -> Record& { return row; });
}

}  // namespace kyv

// Handing a batch on while a scan fills it: a full batch first grows its columns
// (up to Batch::kCapacity rows) and is handed to the sink only when it can grow
// no more, or at once when the consumer may soon want no more rows.
//
// Not thread-safe: as the batch.
#pragma once

#include "kyv/exec/vector/core/batch.h"
#include "kyv/store/function_ref.h"

namespace kyv::vec {

// Hands `batch` to `sink` and empties it; false, with `stopped` set, when the
// sink wants no more.
inline bool hand_on_batch(Batch& batch, FunctionRef<bool(Batch&)>& sink, bool& stopped) {
  const bool go_on = sink(batch);
  batch.size = 0;
  if (!go_on) stopped = true;
  return go_on;
}

// Makes room in `batch`, which is full: grows it, or hands it on (`early`: hands
// it on first, then grows it). False, with `stopped` set, when the sink wants no more.
inline bool make_batch_room(Batch& batch, FunctionRef<bool(Batch&)>& sink, bool early, bool& stopped) {
  if (!early) return batch.grow() || hand_on_batch(batch, sink, stopped);
  const bool go_on = hand_on_batch(batch, sink, stopped);
  batch.grow();
  return go_on;
}

}  // namespace kyv::vec

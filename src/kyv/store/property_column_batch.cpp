// PropertyColumns: one key written over a batch of slots (a SET over the rows
// of a read), and its undo. Whatever may fail comes first (the column's kind,
// the shapes and chunks of the slots lacking the key, the room for what is
// replaced); the rows are then written in order by a loop of the column's kind.
// Slots rising by one that all hold the key need no preparation: each chunk's
// stretch of them is copied out and written over in a loop of its own.

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "kyv/store/property_columns.h"
#include "kyv/store/rising_run.h"

namespace kyv {
namespace {

ReplacedColumn::Kind pcbatch_replaced_kind(PropertyColumns::Column::Kind k) {
  using K = PropertyColumns::Column::Kind;
  switch (k) {
    case K::Bool: return ReplacedColumn::Kind::Bool;
    case K::Integer: return ReplacedColumn::Kind::Integer;
    case K::Float: return ReplacedColumn::Kind::Float;
    default: return ReplacedColumn::Kind::General;
  }
}

}  // namespace

bool PropertyColumns::held_run(const Column& column, const uint32_t* slots, size_t n) noexcept {
  const uint32_t first = slots[0];
  if (first > UINT32_MAX - n || !rises_by_one(slots, n)) return false;
  const uint64_t end = uint64_t{first} + n;
  for (uint64_t slot = first; slot < end;) {
    const uint64_t c = slot >> kChunkShift;
    if (c >= column.chunks_.size() || column.chunks_[c] == nullptr) return false;
    const Column::ChunkHead* chunk = column.chunks_[c];
    const uint64_t to = std::min(end, (c + 1) << kChunkShift);
    for (uint64_t s = slot; s < to;) {
      const uint64_t i = s & kChunkMask;
      const uint64_t w_end = std::min(to, (s | 63) + 1);
      const uint64_t span = w_end - s;
      const uint64_t mask = (span == 64 ? ~uint64_t{0} : ((uint64_t{1} << span) - 1)) << (i & 63);
      if ((chunk->present[i >> 6] & mask) != mask) return false;
      s = w_end;
    }
    slot = to;
  }
  return true;
}

template <PropertyColumns::Column::Kind K, typename Get>
void PropertyColumns::write_rows(Column& column, const uint32_t* slots, size_t n, PropertyKey key, Get get,
                                 ReplacedColumn& replaced, bool held_run) noexcept {
  using Kind = Column::Kind;
  Column::ChunkHead* const* chunks = column.chunks_.data();
  uint64_t* held = replaced.held.data();
  uint64_t* old_scalars = replaced.scalars.get();
  PropertyValue* old_values = replaced.values.data();
  if (held_run) {
    // Every row holds the key and the slots rise by one: each chunk's part of
    // them is one stretch of values, copied out and written over in a loop.
    std::fill(held, held + n / 64, ~uint64_t{0});
    if (n % 64 != 0) held[n / 64] = (uint64_t{1} << (n % 64)) - 1;
    for (size_t r = 0; r < n;) {
      const uint32_t slot = slots[0] + static_cast<uint32_t>(r);
      const uint32_t i = slot & kChunkMask;
      const size_t len = std::min<size_t>(n - r, kChunk - i);
      void* at = Column::values(chunks[slot >> kChunkShift]);
      if constexpr (K == Kind::Bool) {
        uint8_t* v = static_cast<uint8_t*>(at) + i;
        for (size_t k = 0; k < len; ++k) old_scalars[r + k] = v[k];
        for (size_t k = 0; k < len; ++k) v[k] = get(r + k) ? 1 : 0;
      } else if constexpr (K == Kind::Integer) {
        int64_t* v = static_cast<int64_t*>(at) + i;
        std::memcpy(old_scalars + r, v, len * sizeof(int64_t));
        for (size_t k = 0; k < len; ++k) v[k] = get(r + k);
      } else if constexpr (K == Kind::Float) {
        double* v = static_cast<double*>(at) + i;
        std::memcpy(old_scalars + r, v, len * sizeof(double));
        for (size_t k = 0; k < len; ++k) v[k] = get(r + k);
      } else {
        PropertyValue* v = static_cast<PropertyValue*>(at) + i;
        for (size_t k = 0; k < len; ++k) {
          old_values[r + k] = std::move(v[k]);
          v[k] = get(r + k);
        }
      }
      r += len;
    }
    return;
  }
  size_t gained = 0;
  uint32_t last_from = ~uint32_t{0};
  uint32_t last_to = 0;
  for (size_t r = 0; r < n; ++r) {
    const uint32_t slot = slots[r];
    Column::ChunkHead* chunk = chunks[slot >> kChunkShift];
    const uint32_t i = slot & kChunkMask;
    void* at = Column::values(chunk);
    uint64_t& word = chunk->present[i >> 6];
    const uint64_t bit = uint64_t{1} << (i & 63);
    if ((word & bit) != 0) {
      // write_batch made room for it (a row may find the key).
      held[r >> 6] |= uint64_t{1} << (r & 63);
      if constexpr (K == Kind::Bool) {
        old_scalars[r] = static_cast<uint8_t*>(at)[i];
      } else if constexpr (K == Kind::Integer) {
        old_scalars[r] = static_cast<uint64_t>(static_cast<int64_t*>(at)[i]);
      } else if constexpr (K == Kind::Float) {
        old_scalars[r] = std::bit_cast<uint64_t>(static_cast<double*>(at)[i]);
      } else {
        old_values[r] = std::move(static_cast<PropertyValue*>(at)[i]);
      }
    } else {
      word |= bit;
      ++chunk->count;
      ++gained;
      const uint32_t from = shape_number(slot);
      if (from != last_from) {
        last_from = from;
        last_to = grown_shape_found(from, key);
      }
      ShapeChunk& shapes = slot_shapes_[slot >> kShapeShift];
      if (shapes.slots) {
        shapes.slots[slot & kShapeMask] = last_to;
      } else {
        write_shape(slot, last_to);
      }
    }
    if constexpr (K == Kind::Bool) {
      static_cast<uint8_t*>(at)[i] = get(r) ? 1 : 0;
    } else if constexpr (K == Kind::Integer) {
      static_cast<int64_t*>(at)[i] = get(r);
    } else if constexpr (K == Kind::Float) {
      static_cast<double*>(at)[i] = get(r);
    } else {
      static_cast<PropertyValue*>(at)[i] = get(r);
    }
  }
  column.count_ += gained;
}

template <typename Exchange>
void PropertyColumns::write_held(Column& column, uint32_t first, size_t n, ReplacedColumn& replaced,
                                 Exchange exchange) noexcept {
  uint64_t* held = replaced.held.data();
  std::fill(held, held + n / 64, ~uint64_t{0});
  if (n % 64 != 0) held[n / 64] = (uint64_t{1} << (n % 64)) - 1;
  PropertyValue* old_values = replaced.values.data();
  for (size_t r = 0; r < n;) {
    const uint32_t slot = first + static_cast<uint32_t>(r);
    const uint32_t i = slot & kChunkMask;
    const size_t len = std::min<size_t>(n - r, kChunk - i);
    exchange(Column::generals(column.chunks_[slot >> kChunkShift]) + i, len, r, old_values + r);
    r += len;
  }
}

void PropertyColumns::write_held_constant(Column& column, uint32_t first, size_t n, const PropertyValue& value,
                                          ReplacedColumn& replaced) noexcept {
  write_held(column, first, n, replaced, [&](PropertyValue* at, size_t len, size_t, PropertyValue* old) {
    PropertyValue::exchange_fill(at, len, value, old);
  });
}

void PropertyColumns::write_held_values(Column& column, uint32_t first, size_t n, PropertyValue* values,
                                        ReplacedColumn& replaced) noexcept {
  write_held(column, first, n, replaced, [&](PropertyValue* at, size_t len, size_t r, PropertyValue* old) {
    PropertyValue::exchange_move(at, len, values + r, old);
  });
}

PropertyColumns::Column& PropertyColumns::prepare_batch(const uint32_t* slots, size_t n, PropertyKey key,
                                                        Column::Kind want, ReplacedColumn& replaced) {
  Column& column = column_for(key);
  column.accept(want);  // may throw: nothing changed yet
  // The slots lacking the key get their shapes' room and their chunks. A row
  // may find the key when its slot holds it now, or when the batch names a
  // slot twice (slots not rising).
  bool may_hold = false;
  uint32_t last_from = ~uint32_t{0};
  uint32_t last_to = 0;
  uint32_t last_chunk = ~uint32_t{0};
  // The chunk of the slots last met (nullptr: none yet), looked up once a run.
  uint32_t held_chunk = ~uint32_t{0};
  const Column::ChunkHead* held = nullptr;
  try {
    for (size_t r = 0; r < n; ++r) {
      const uint32_t slot = slots[r];
      if (r > 0 && slot <= slots[r - 1]) may_hold = true;
      if ((slot >> kChunkShift) != held_chunk) {
        held_chunk = slot >> kChunkShift;
        held = held_chunk < column.chunks_.size() ? column.chunks_[held_chunk] : nullptr;
      }
      const uint32_t i = slot & kChunkMask;
      if (held != nullptr && ((held->present[i >> 6] >> (i & 63)) & 1) != 0) {
        may_hold = true;
        continue;
      }
      held_chunk = ~uint32_t{0};  // the chunk may be made below
      const uint32_t from = shape_number(slot);
      if (from != last_from) {
        last_to = grown_shape(from, key);
        last_from = from;
      }
      const uint32_t shape_chunk = slot >> kShapeShift;
      if (shape_chunk >= slot_shapes_.size() || !slot_shapes_[shape_chunk].slots) prepare_shape(slot, last_to);
      if ((slot >> kChunkShift) != last_chunk) {
        column.make_chunk(slot);
        last_chunk = slot >> kChunkShift;
      }
    }
    replaced.reset(n, may_hold ? pcbatch_replaced_kind(column.kind_) : ReplacedColumn::Kind::None);
  } catch (...) {
    for (size_t r = 0; r < n; ++r) column.drop_chunk_if_empty(slots[r]);
    throw;
  }
  return column;
}

void PropertyColumns::write_batch(const uint32_t* slots, size_t n, PropertyKey key, const WrittenColumn& values,
                                  ReplacedColumn& replaced) {
  using Kind = Column::Kind;
  Kind want = Kind::General;
  switch (values.kind) {
    case WrittenColumn::Kind::Bool: want = Kind::Bool; break;
    case WrittenColumn::Kind::Integer: want = Kind::Integer; break;
    case WrittenColumn::Kind::Float: want = Kind::Float; break;
    case WrittenColumn::Kind::General:
      want = Column::kind_for(values.values[0]);
      for (size_t r = 1; r < n && !values.constant && want != Kind::General; ++r)
        if (Column::kind_for(values.values[r]) != want) want = Kind::General;
      break;
  }
  Column* prepared = nullptr;
  const bool held = [&] {
    Column& c = column_for(key);
    if ((c.kind_ != want && c.kind_ != Kind::General) || !held_run(c, slots, n)) return false;
    replaced.reset(n, pcbatch_replaced_kind(c.kind_));  // may throw: nothing changed yet
    prepared = &c;
    return true;
  }();
  Column& column = held ? *prepared : prepare_batch(slots, n, key, want, replaced);
  // A typed column has the values' own kind (accept turns any other general):
  // a typed source gives its scalars, a general one its values' payloads.
  const bool typed = values.kind != WrittenColumn::Kind::General;
  const bool constant = values.constant;
  switch (column.kind_) {
    case Kind::Bool:
      if (typed && constant) {
        const bool b = values.as_bool(0);
        write_rows<Kind::Bool>(column, slots, n, key, [b](size_t) { return b; }, replaced, held);
      } else {
        write_rows<Kind::Bool>(
            column, slots, n, key,
            [&](size_t r) { return typed ? values.as_bool(r) : values.values[values.at(r)].as_bool(); }, replaced, held);
      }
      break;
    case Kind::Integer:
      if (typed && constant) {
        const int64_t i = values.as_int(0);
        write_rows<Kind::Integer>(column, slots, n, key, [i](size_t) { return i; }, replaced, held);
      } else if (typed) {
        const uint64_t* scalars = values.scalars;
        write_rows<Kind::Integer>(
            column, slots, n, key, [scalars](size_t r) { return static_cast<int64_t>(scalars[r]); }, replaced, held);
      } else {
        write_rows<Kind::Integer>(
            column, slots, n, key, [&](size_t r) { return values.values[values.at(r)].as_int(); }, replaced, held);
      }
      break;
    case Kind::Float:
      if (typed && constant) {
        const double d = values.as_float(0);
        write_rows<Kind::Float>(column, slots, n, key, [d](size_t) { return d; }, replaced, held);
      } else {
        write_rows<Kind::Float>(
            column, slots, n, key,
            [&](size_t r) { return typed ? values.as_float(r) : values.values[values.at(r)].as_float(); }, replaced, held);
      }
      break;
    default:
      if (constant) {
        // One value for every row: each row's copy shares its box.
        const PropertyValue value = values.take(0);
        if (held) {
          write_held_constant(column, slots[0], n, value, replaced);
        } else {
          write_rows<Kind::General>(column, slots, n, key, [&value](size_t) { return value; }, replaced, held);
        }
      } else if (held && !typed) {
        write_held_values(column, slots[0], n, values.values, replaced);
      } else {
        write_rows<Kind::General>(column, slots, n, key, [&](size_t r) { return values.take(r); }, replaced, held);
      }
      break;
  }
  replaced.rows = n;
  if (column.kind_ == Kind::General && want != Kind::General) {
    // Scalars of one kind written over a general column: once such rows reach
    // its count, it may turn typed again.
    column.scalar_writes_ += n;
    if (column.scalar_writes_ >= column.count_) {
      column.scalar_writes_ = 0;
      (void)column.retype(want);
    }
  }
}

void PropertyColumns::restore_batch(const uint32_t* slots, size_t n, PropertyKey key,
                                    const ReplacedColumn& replaced) noexcept {
  for (size_t r = n; r-- > 0;) {
    try {
      if (replaced.holds(r)) {
        set(slots[r], key, replaced.value(r));  // the key is there: it keeps its place
      } else {
        (void)remove(slots[r], key);
      }
    } catch (...) {
      // Out of memory: this row stays as the write left it.
    }
  }
}

}  // namespace kyv

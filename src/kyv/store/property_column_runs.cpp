// PropertyColumns: runs of new slots given the same keys at once (bulk loads).
// Each key's column is filled for the whole run in one pass, and the slot
// table's compact chunks take the run as one range.

#include <algorithm>
#include <utility>

#include "kyv/store/property_columns.h"

namespace kyv {

// ---- Column

void PropertyColumns::Column::make_chunks(uint32_t first, uint32_t count) {
  const uint32_t last = (first + count - 1) >> kChunkShift;
  if (last >= chunks_.size()) chunks_.resize(size_t{last} + 1, nullptr);
  for (uint32_t c = first >> kChunkShift; c <= last; ++c)
    if (chunks_[c] == nullptr) chunks_[c] = new_chunk(kind_);
}

void PropertyColumns::Column::drop_empty_chunks(uint32_t first, uint32_t count) noexcept {
  const uint32_t last = (first + count - 1) >> kChunkShift;
  for (uint32_t c = first >> kChunkShift; c <= last && c < chunks_.size(); ++c) {
    if (chunks_[c] != nullptr && chunks_[c]->count == 0) {
      free_chunk(chunks_[c], kind_);
      chunks_[c] = nullptr;
    }
  }
  if (count_ == 0) release();
}

namespace {

// For each chunk the run [first, first + count) meets: put(chunk, i, k) for
// its slots (i in the chunk, k in the run), then their presence bits and
// counts. The slots lack the key.
template <typename ChunkHead, typename Put>
void pcruns_fill(std::vector<ChunkHead*>& chunks, uint32_t first, uint32_t count, size_t& column_count, Put put) {
  constexpr uint32_t kMask = PropertyColumns::kChunkMask;
  uint32_t k = 0;
  while (k < count) {
    const uint32_t slot = first + k;
    ChunkHead& chunk = *chunks[slot >> PropertyColumns::kChunkShift];
    const uint32_t begin = slot & kMask;
    const uint32_t end = std::min<uint32_t>(PropertyColumns::kChunk, begin + (count - k));
    for (uint32_t i = begin; i < end; ++i, ++k) put(chunk, i, k);
    // Presence bits of [begin, end), a word at a time.
    for (uint32_t i = begin; i < end;) {
      const uint32_t w = i >> 6;
      const uint32_t to = std::min<uint32_t>(end, (w + 1) << 6);
      const uint32_t bits = to - i;
      const uint64_t mask = (bits == 64 ? ~uint64_t{0} : ((uint64_t{1} << bits) - 1)) << (i & 63);
      chunk.present[w] |= mask;
      i = to;
    }
    chunk.count += end - begin;
    column_count += end - begin;
  }
}

}  // namespace

void PropertyColumns::Column::store_run(uint32_t first, uint32_t count, PropertyValue* from, size_t stride) noexcept {
  switch (kind_) {
    case Kind::Bool:
      pcruns_fill(chunks_, first, count, count_, [&](ChunkHead& c, uint32_t i, uint32_t k) {
        static_cast<uint8_t*>(values(&c))[i] = from[k * stride].as_bool() ? 1 : 0;
      });
      break;
    case Kind::Integer:
      pcruns_fill(chunks_, first, count, count_, [&](ChunkHead& c, uint32_t i, uint32_t k) {
        static_cast<int64_t*>(values(&c))[i] = from[k * stride].as_int();
      });
      break;
    case Kind::Float:
      pcruns_fill(chunks_, first, count, count_, [&](ChunkHead& c, uint32_t i, uint32_t k) {
        static_cast<double*>(values(&c))[i] = from[k * stride].as_float();
      });
      break;
    default:
      pcruns_fill(chunks_, first, count, count_, [&](ChunkHead& c, uint32_t i, uint32_t k) {
        generals(&c)[i] = std::move(from[k * stride]);
      });
      break;
  }
}

// ---- Slot table

bool PropertyColumns::run_is_empty(uint32_t first, uint32_t count) const {
  for (uint32_t k = 0; k < count;) {
    const uint32_t slot = first + k;
    const uint32_t c = slot >> kShapeShift;
    const uint32_t begin = slot & kShapeMask;
    const uint32_t end = std::min<uint32_t>(kShapeMask + 1, begin + (count - k));
    k += end - begin;
    if (c >= slot_shapes_.size()) return true;  // chunks past the table hold nothing
    const ShapeChunk& chunk = slot_shapes_[c];
    if (chunk.slots) {
      if (std::any_of(chunk.slots.get() + begin, chunk.slots.get() + end, [](uint32_t s) { return s != 0; }))
        return false;
    } else if (chunk.filled > begin) {
      return false;
    }
  }
  return true;
}

void PropertyColumns::prepare_shape_run(uint32_t first, uint32_t count, uint32_t to) {
  const uint32_t last = (first + count - 1) >> kShapeShift;
  if (last >= slot_shapes_.size()) slot_shapes_.resize(size_t{last} + 1);
  for (uint32_t c = first >> kShapeShift; c <= last; ++c) {
    ShapeChunk& chunk = slot_shapes_[c];
    const uint32_t begin = c == (first >> kShapeShift) ? (first & kShapeMask) : 0;
    if (chunk.slots || (begin == chunk.filled && (chunk.filled == 0 || chunk.uniform == to))) continue;
    auto slots = std::make_unique<uint32_t[]>(size_t{kShapeMask} + 1);  // zeroed
    std::fill(slots.get(), slots.get() + chunk.filled, chunk.uniform);
    chunk.slots = std::move(slots);
  }
}

void PropertyColumns::write_shape_run(uint32_t first, uint32_t count, uint32_t to) noexcept {
  for (uint32_t k = 0; k < count;) {
    const uint32_t slot = first + k;
    ShapeChunk& chunk = slot_shapes_[slot >> kShapeShift];
    const uint32_t begin = slot & kShapeMask;
    const uint32_t end = std::min<uint32_t>(kShapeMask + 1, begin + (count - k));
    k += end - begin;
    if (chunk.slots) {
      std::fill(chunk.slots.get() + begin, chunk.slots.get() + end, to);
    } else {
      // prepare_shape_run left it compact: the run starts where its filled
      // slots end.
      chunk.uniform = to;
      chunk.filled = end;
    }
  }
}

// ---- Runs

bool PropertyColumns::assign_run(uint32_t first, uint32_t count, const PropertyKey* keys, PropertyValue* values,
                                 size_t n) {
  if (count == 0) return true;
  if (!run_is_empty(first, count)) return false;
  if (n == 0) return true;
  // Everything that may fail comes first: the shape, the slot table, the
  // columns' kinds and chunks. On failure the chunks made here that hold
  // nothing go again.
  const uint32_t to = find_or_add_shape(keys, n);
  prepare_shape_run(first, count, to);
  size_t made = 0;
  try {
    for (; made < n; ++made) {
      Column& c = column_for(keys[made]);
      // The kind the column needs for the run's values: one scalar kind, or general.
      Column::Kind kind = Column::kind_for(values[made]);
      for (uint32_t k = 1; k < count && kind != Column::Kind::General; ++k)
        if (Column::kind_for(values[size_t{k} * n + made]) != kind) kind = Column::Kind::General;
      c.accept(kind);
      c.make_chunks(first, count);
    }
  } catch (...) {
    for (size_t i = 0; i <= made && i < n; ++i)
      if (keys[i] < columns_.size() && columns_[keys[i]] != nullptr) columns_[keys[i]]->drop_empty_chunks(first, count);
    throw;
  }
  for (size_t i = 0; i < n; ++i) columns_[keys[i]]->store_run(first, count, values + i, n);
  write_shape_run(first, count, to);
  return true;
}

void PropertyColumns::clear_run(uint32_t first, uint32_t count) {
  for (uint32_t k = count; k-- > 0;) clear_slot(first + k);
}

}  // namespace kyv

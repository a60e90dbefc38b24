// PropertyRows: the properties of a run of new entities, kept flat for a bulk
// write instead of a PropertyMap each.
//
// Each row names a run of distinct keys in its entity's order; rows of
// entities alike share one run. The values of all rows sit in one array, row
// after row, as many for a row as it has keys. A reader takes the rows in order
// and moves their values out.
//
// Thread-safety: none; one owner at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "kyv/value/property_key.h"
#include "kyv/value/property_value.h"

namespace kyv {

class PropertyRows {
 public:
  // One row as a reader sees it: `count` keys and their values (which the
  // reader may move from).
  struct Row {
    const PropertyKey* keys;
    PropertyValue* values;
    size_t count;
  };

  // Adds a run of n distinct keys for rows to come and returns its place; a
  // run equal to the last one added is not added again.
  uint32_t add_keys(const PropertyKey* keys, size_t n) {
    if (n == last_count_ && last_at_ + n <= keys_.size() && equal_run(last_at_, keys, n)) return last_at_;
    if (keys_.size() + n > UINT32_MAX) throw std::bad_alloc();
    last_at_ = static_cast<uint32_t>(keys_.size());
    last_count_ = n;
    keys_.insert(keys_.end(), keys, keys + n);
    return last_at_;
  }
  // Starts a row of the n keys at `keys_at` (from add_keys); its n values are
  // appended to values() by the caller.
  void add_row(uint32_t keys_at, uint32_t n) { rows_.push_back(RowPlace{keys_at, n}); }
  // Takes back the row added last and its values.
  void drop_last_row() {
    values_.resize(values_.size() - rows_.back().count);
    rows_.pop_back();
  }
  std::vector<PropertyValue>& values() { return values_; }

  size_t size() const { return rows_.size(); }
  // Room for this many rows and values in all.
  void reserve(size_t rows, size_t values) {
    rows_.reserve(rows);
    values_.reserve(values);
  }
  // Forgets every row and key run.
  void clear() {
    rows_.clear();
    values_.clear();
    keys_.clear();
    last_at_ = 0;
    last_count_ = 0;
  }

  // Rows alike, read together: `rows` rows of the same `count` keys, their
  // values row after row (`count` a row).
  struct Run {
    const PropertyKey* keys;
    PropertyValue* values;
    size_t count;
    size_t rows;
  };

  // Reads the rows in order, each once.
  class Reader {
   public:
    explicit Reader(PropertyRows& rows) : rows_(rows) {}
    // REQUIRES: fewer rows read than there are.
    Row next() {
      const RowPlace place = rows_.rows_[row_++];
      Row out{rows_.keys_.data() + place.keys_at, rows_.values_.data() + value_, place.count};
      value_ += place.count;
      return out;
    }
    // Reads the next row and those after it that have its keys, `most` rows at
    // most. REQUIRES: fewer rows read than there are; most > 0.
    Run next_run(size_t most) {
      const RowPlace place = rows_.rows_[row_];
      const size_t end = std::min(rows_.rows_.size(), row_ + most);
      size_t r = row_ + 1;
      while (r < end && rows_.rows_[r].keys_at == place.keys_at && rows_.rows_[r].count == place.count) ++r;
      Run out{rows_.keys_.data() + place.keys_at, rows_.values_.data() + value_, place.count, r - row_};
      value_ += out.count * out.rows;
      row_ = r;
      return out;
    }

   private:
    PropertyRows& rows_;
    size_t row_ = 0;
    size_t value_ = 0;
  };

 private:
  struct RowPlace {
    uint32_t keys_at;
    uint32_t count;
  };
  bool equal_run(uint32_t at, const PropertyKey* keys, size_t n) const {
    for (size_t i = 0; i < n; ++i)
      if (keys_[at + i] != keys[i]) return false;
    return true;
  }

  std::vector<RowPlace> rows_;
  std::vector<PropertyValue> values_;
  std::vector<PropertyKey> keys_;
  uint32_t last_at_ = 0;
  size_t last_count_ = 0;
};

}  // namespace kyv

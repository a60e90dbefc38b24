// The hash tables of the batched aggregates: IdSet (the distinct ids of
// count(DISTINCT v)) and GroupTable (groups numbered in order of first
// appearance, keyed on the stored values themselves).
//
// A group key part is the identity of one stored value as grouping sees it
// (two values are one key exactly when their debug texts are equal): its kind,
// then the boolean, the integer, the float's bits (every NaN one key, 0.0 and
// -0.0 two) or the text. Only null, booleans, integers, floats and strings
// have key parts, and whole nodes and relationships (by id, as grouping tells
// entities apart); texts are views into the store, valid while it is unchanged.
// A list or map (`collect(x)` passed on by a WITH) has the part of its number
// among the lists and maps a grouping met (ValueNumbers).
//
// Not thread-safe.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kyv/exec/projection/hash_slots.h"
#include "kyv/value/cache_prefetch.h"
#include "kyv/value/value.h"

namespace kyv {

class PropertyValue;

namespace vec {

struct Scalar;
struct OperandValue;

class IdSet {
 public:
  // True when `id` was not in the set before.
  bool insert(uint64_t id);
  // Fetches the slot where `id` would be looked for first (for an insert soon).
  void prefetch(uint64_t id) const;
  size_t size() const { return size_; }

 private:
  void grow();
  std::vector<uint64_t> slots_;  // id + 1; 0 is empty
  size_t size_ = 0;
  bool has_max_ = false;
};

// A text of up to 16 bytes is held in `bits` and `more` (with its length in
// `kind`'s high bits), a longer one as a view.
struct KeyPart {
  uint8_t kind = 0;
  uint64_t bits = 0;
  uint64_t more = 0;
  std::string_view text;

  friend bool operator==(const KeyPart& a, const KeyPart& b) {
    return a.kind == b.kind && a.bits == b.bits && a.more == b.more && a.text == b.text;
  }
};

// The key part of a stored value (nullptr: an absent property, which reads as
// null), or of a computed one (its text viewed, not copied); nullopt for the
// kinds without one.
std::optional<KeyPart> key_part_of(const PropertyValue* value);
std::optional<KeyPart> key_part_of(const Value& value);
// The key parts of a float and of a text (viewed when longer than 16 bytes),
// written into `part` (whose other fields are left as they are).
inline void set_float_key_part(double d, KeyPart& part) {
  part.kind = 3;
  part.bits = std::isnan(d) ? 0x7ff8000000000000ULL : std::bit_cast<uint64_t>(d);  // every NaN one key
}
inline void set_text_key_part(std::string_view text, KeyPart& part) {
  if (text.size() > 16) {
    part.kind = 4;
    part.text = text;
    return;
  }
  // Short texts (most keys) as two words and their length: byte i of the text
  // is byte i of the words (as stored, low byte first), the rest zero. The
  // words are loaded whole, overlapping, rather than copied a byte count at a
  // time (a copy of any length then read as words stalls the reads).
  const size_t n = text.size();
  const char* p = text.data();
  part.kind = static_cast<uint8_t>(4 | (n << 3));
  auto load = [p](size_t at, auto word) {
    std::memcpy(&word, p + at, sizeof(word));
    return static_cast<uint64_t>(word);
  };
  uint64_t low = 0, high = 0;
  if (n >= 8) {
    low = load(0, uint64_t{});
    if (n > 8) high = load(n - 8, uint64_t{}) >> (8 * (16 - n));
  } else if (n >= 4) {
    low = load(0, uint32_t{}) | (load(n - 4, uint32_t{}) << (8 * (n - 4)));
  } else if (n > 0) {
    low = load(0, uint8_t{}) | (load(n / 2, uint8_t{}) << (8 * (n / 2))) | (load(n - 1, uint8_t{}) << (8 * (n - 1)));
  }
  if constexpr (std::endian::native == std::endian::big) {
    uint64_t words[2] = {0, 0};
    std::memcpy(words, p, n);
    low = words[0], high = words[1];
  }
  part.bits = low;
  part.more = high;
}
// The text a key part of a text of up to 16 bytes holds.
std::string short_text_of(const KeyPart& part);
// The longest text a key part holds whole.
constexpr size_t kWholeKeyText = 16;
// The key part of a scalar read without a Value (compiled_value.h) written into
// `part` field by field (a KeyPart made and copied whole costs more per row than
// the key itself), and the key's value made again from it (a text from its part).
// REQUIRES: a text is at most kWholeKeyText bytes.
void set_key_part_of_scalar(const Scalar& s, KeyPart& part);
Value value_of_key(const Scalar& s, const KeyPart& part);
// The key part of node `id` or of relationship `id`.
inline KeyPart entity_key_part(bool relationship, uint64_t id) {
  KeyPart part;
  part.kind = relationship ? 6 : 5;  // never a text's kind, whose low bits are 4
  part.bits = id;
  return part;
}

// The lists and maps met as keys, numbered in order of first appearance: two
// get one number exactly when they are one key (value_key.h), as the row
// pipeline groups them. Each is held until clear().
class ValueNumbers {
 public:
  // The key part of `value` read as a grouping key: key_part_of's, or for a
  // list or map its number; nullopt for the other kinds without a part.
  std::optional<KeyPart> part_of(const OperandValue& value);
  // Lets go of every value met; the numbers start again from 0.
  void clear();

 private:
  HashSlots slots_;
  std::vector<Value> values_;
  uint32_t last_ = 0;  // the number given last
};

class GroupTable {
 public:
  // REQUIRES: width >= 1.
  explicit GroupTable(size_t width) : width_(width) {}

  // The number of the group of `key` (`width` parts), a new number when new.
  size_t group_of(const KeyPart* key) { return group_of(key, hash(key)); }
  // The same, given hash(key).
  size_t group_of(const KeyPart* key, uint64_t hash);
  // The hash of `key` (`width` parts) that group_of looks it up by.
  uint64_t hash(const KeyPart* key) const;
  // Fetches the slot where a key of hash `hash` is looked for first (for a
  // group_of soon: rows whose keys are hashed ahead find their slots cached).
  void prefetch(uint64_t hash) const {
    if (!slots_.empty()) prefetch_for_read(&slots_[hash & (slots_.size() - 1)]);
  }
  // Fetches the key of the group in the slot where `hash` is looked for first,
  // when that slot (fetched by prefetch a while before) holds a group of the
  // same hash: most lookups then compare a cached key.
  void prefetch_key(uint64_t hash) const;
  size_t size() const { return hashes_.size(); }
  // Makes room for `groups` groups without a rehash.
  void reserve(size_t groups);

 private:
  void grow();
  void grow(size_t room);  // REQUIRES: room a power of two above twice the groups
  size_t width_;
  std::vector<uint64_t> slots_;  // the hash's high half, then group + 1; 0 is empty
  std::vector<uint64_t> hashes_;  // by group
  std::vector<KeyPart> keys_;     // width_ parts per group
};

}  // namespace vec
}  // namespace kyv

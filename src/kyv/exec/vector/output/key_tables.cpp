/*
 * Turns values into key parts and finds the group number of a row's parts. Null, booleans, numbers
 * and texts become a part directly, while a list or map is first numbered by ValueNumbers and its
 * part carries that number. GroupTable hashes a key's parts into one word, by which group_of finds
 * the key's group or makes the next one. IdSet and GroupTable both probe slot by slot in a
 * power-of-two array that is grown before it is more than half full, so a probe ends at an empty
 * slot.
 */
#include "kyv/exec/vector/output/key_tables.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>

#include "kyv/exec/projection/value_key.h"
#include "kyv/exec/vector/expression/compiled_value.h"
#include "kyv/value/property_value.h"

namespace kyv::vec {

namespace {

// Each step can be undone, so different inputs give different results; the shifts bring high bits
// down to where the slot masks read them.
uint64_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// One multiply per word; mixed once more where the parts are combined.
uint64_t hash_part(const KeyPart& p) {
  // The kind goes into the top byte so that true and the integer 1, whose bits are both 1, hash
  // apart.
  const uint64_t h = (p.bits ^ (uint64_t{p.kind} << 56)) * 0xd6e8feb86659fd93ULL ^ p.more * 0x9e3779b97f4a7c15ULL;
  return p.text.empty() ? h : h ^ std::hash<std::string_view>{}(p.text);
}

}  // namespace

bool IdSet::insert(uint64_t id) {
  if (id == UINT64_MAX) {  // the one id whose slot value would read as empty
    if (has_max_) return false;
    has_max_ = true;
    ++size_;
    return true;
  }
  // Slots hold id + 1, as 0 marks an empty one. The 33rd id makes 66 > 64 and doubles a table of
  // 64, before the mask is taken.
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  for (size_t i = mix(id) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == id + 1) return false;
    if (slots_[i] == 0) {
      slots_[i] = id + 1;
      ++size_;
      return true;
    }
  }
}

void IdSet::prefetch(uint64_t id) const {
  if (!slots_.empty()) prefetch_for_read(&slots_[mix(id) & (slots_.size() - 1)]);
}

void IdSet::grow() {
  std::vector<uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
  const size_t mask = slots_.size() - 1;
  for (uint64_t s : old) {
    if (s == 0) continue;
    size_t i = mix(s - 1) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

namespace {

KeyPart float_part(double d) {
  KeyPart part;
  set_float_key_part(d, part);
  return part;
}

KeyPart text_part(std::string_view text) {
  KeyPart part;
  set_text_key_part(text, part);
  return part;
}

}  // namespace


// The kind above its low three bits is the text's length: 28 is 3 * 8 + 4, three bytes. The part
// must hold its text in bits and more, so at most 16 bytes.
std::string short_text_of(const KeyPart& part) {
  const uint64_t words[2] = {part.bits, part.more};
  std::string text(static_cast<size_t>(part.kind >> 3), '\0');
  std::memcpy(text.data(), words, text.size());
  return text;
}

// A missing value and a stored null give the same default part and so share a group. Nullopt
// leaves the other kinds to the caller, as part_of does with lists and maps.
std::optional<KeyPart> key_part_of(const PropertyValue* value) {
  KeyPart part;
  if (value == nullptr) return part;
  switch (value->kind()) {
    case PropertyValue::Kind::Null: return part;
    case PropertyValue::Kind::Bool: part.kind = 1, part.bits = value->as_bool(); return part;
    case PropertyValue::Kind::Integer: part.kind = 2, part.bits = static_cast<uint64_t>(value->as_int()); return part;
    case PropertyValue::Kind::Float: return float_part(value->as_float());
    case PropertyValue::Kind::String: return text_part(value->as_string());
    default: return std::nullopt;
  }
}

std::optional<KeyPart> key_part_of(const Value& value) {
  KeyPart part;
  switch (value.kind()) {
    case Value::Kind::Null: return part;
    case Value::Kind::Boolean: part.kind = 1, part.bits = value.as_bool(); return part;
    case Value::Kind::Integer: part.kind = 2, part.bits = static_cast<uint64_t>(value.as_int()); return part;
    case Value::Kind::Float: return float_part(value.as_float());
    case Value::Kind::String: return text_part(value.as_string());
    default: return std::nullopt;
  }
}

std::optional<KeyPart> ValueNumbers::part_of(const OperandValue& read) {
  auto part = read.computed != nullptr ? key_part_of(*read.computed) : key_part_of(read.stored);
  if (part) return part;
  // A stored list is read as a value to be compared.
  Value made;
  const Value* value = read.computed;
  if (value == nullptr) {
    made = value_of(read);
    value = &made;
  }
  const bool list = value->is(Value::Kind::List);
  if (!list && !value->is(Value::Kind::Map)) return std::nullopt;
  // The rows of one row before a MATCH share its very list (values share their
  // lists and maps): the last one numbered, which values_ keeps, is not hashed again.
  auto storage = [list](const Value& v) -> const void* {
    return list ? static_cast<const void*>(&v.as_list()) : static_cast<const void*>(&v.as_map());
  };
  uint32_t number = last_;
  // The kinds are compared before the storage, since storage() reads both values as the kind of
  // the new one.
  if (number >= values_.size() || values_[number].kind() != value->kind() ||
      storage(values_[number]) != storage(*value)) {
    const uint64_t hash = hash_value_key(*value);
    number = slots_.find(hash, [&](uint32_t i) { return same_value_key(values_[i], *value); });
    if (number == HashSlots::npos) {
      number = static_cast<uint32_t>(values_.size());
      values_.push_back(read.computed != nullptr ? *value : std::move(made));
      slots_.insert(hash, number);
    }
    last_ = number;
  }
  KeyPart numbered;
  numbered.kind = 7;  // never a text's kind, whose low bits are 4, nor an entity's
  numbered.bits = number;
  return numbered;
}

// Numbers start again at 0 after this, so a numbered part made earlier must not be compared with a
// later one.
void ValueNumbers::clear() {
  if (values_.empty()) return;
  values_.clear();
  last_ = 0;
  slots_ = HashSlots();
}

// Multiplying by 31 makes the order of the parts count. The last mix spreads the sum over the
// whole word, because group_of takes the slot from the low bits and the tag from the high half.
uint64_t GroupTable::hash(const KeyPart* key) const {
  uint64_t h = hash_part(key[0]);
  for (size_t i = 1; i < width_; ++i) h = h * 31 + hash_part(key[i]);
  return mix(h);
}

// Looks at the first slot alone, and skips the key when the tags differ because group_of would not
// read it either.
void GroupTable::prefetch_key(uint64_t h) const {
  if (slots_.empty()) return;
  const uint64_t s = slots_[h & (slots_.size() - 1)];
  if (s != 0 && (s & 0xFFFFFFFF00000000ULL) == (h & 0xFFFFFFFF00000000ULL))
    prefetch_for_read(&keys_[((s & 0xFFFFFFFFULL) - 1) * width_]);
}

// `h` must be hash(key): it is kept for the group and places it again when the table grows. A new
// group's number is the count of groups before it, and number + 1 must fit in 32 bits to stay
// clear of the tag.
size_t GroupTable::group_of(const KeyPart* key, uint64_t h) {
  if ((hashes_.size() + 1) * 2 > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  // A slot holds the group's number + 1 in its low half and the high half of its
  // hash above, so most other groups are passed over without reading their keys.
  const uint64_t tag = h & 0xFFFFFFFF00000000ULL;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const uint64_t s = slots_[i];
    if (s == 0) {
      const size_t group = hashes_.size();
      slots_[i] = tag | (group + 1);
      hashes_.push_back(h);
      if (width_ == 1) {
        keys_.push_back(*key);
      } else {
        keys_.insert(keys_.end(), key, key + width_);
      }
      return group;
    }
    if ((s & 0xFFFFFFFF00000000ULL) != tag) continue;
    const size_t group = (s & 0xFFFFFFFFULL) - 1;
    bool same = true;
    for (size_t k = 0; k < width_ && same; ++k) same = keys_[group * width_ + k] == key[k];
    if (same) return group;
  }
}

// Room for 100 groups is 256 slots, as 101 * 2 = 202 is over 128; a larger table is left as it is.
void GroupTable::reserve(size_t groups) {
  hashes_.reserve(groups);
  keys_.reserve(groups * width_);
  size_t room = 64;
  while ((groups + 1) * 2 > room) room *= 2;
  if (room > slots_.size()) grow(room);
}

void GroupTable::grow() { grow(slots_.empty() ? 64 : slots_.size() * 2); }

// Places the groups again from their kept hashes; their keys are known to differ, so none is
// compared. `room` must be a power of two for the mask to work.
void GroupTable::grow(size_t room) {
  slots_.assign(room, 0);
  const size_t mask = slots_.size() - 1;
  for (size_t group = 0; group < hashes_.size(); ++group) {
    size_t i = hashes_[group] & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = (hashes_[group] & 0xFFFFFFFF00000000ULL) | (group + 1);
  }
}

// The part may be reused from an earlier row, so `more` and `text` are cleared first; what a text
// left there would keep equal keys apart.
void set_key_part_of_scalar(const Scalar& s, KeyPart& part) {
  part.more = 0;
  part.text = std::string_view();
  switch (s.tag) {
    case Tag::Bool: part.kind = 1, part.bits = s.b; break;
    case Tag::Int: part.kind = 2, part.bits = static_cast<uint64_t>(s.i); break;
    case Tag::Float: set_float_key_part(s.d, part); break;
    case Tag::String: set_text_key_part(s.s, part); break;
    default: part.kind = 0, part.bits = 0; break;  // null
  }
}

// A string is rebuilt from the part's own bytes, so it must be one that short_text_of can read;
// the other kinds come from the scalar.
Value value_of_key(const Scalar& s, const KeyPart& part) {
  switch (s.tag) {
    case Tag::Bool: return Value::boolean(s.b);
    case Tag::Int: return Value::integer(s.i);
    case Tag::Float: return Value::floating(s.d);
    case Tag::String: return Value::string(short_text_of(part));
    default: return Value::null();
  }
}

}  // namespace kyv::vec

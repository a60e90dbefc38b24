/*
 * Holds label numbers in one word while they fit there and in a heap block otherwise, and turns
 * label texts into numbers through the shared label table. A change to a set in the word gathers
 * the members in a small array and passes it to assign, which picks the form. Members in a block
 * are mostly edited in place, until an erase leaves two or fewer.
 */
#include "kyv/store/label_set.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

namespace kyv {

namespace {
// Up to this many labels a linear scan is cheaper than a hash set.
constexpr size_t kSmallSet = 16;
}  // namespace

LabelSet::LabelSet(const std::vector<std::string>& labels) {
  InternedNames& names = InternedNames::labels();
  if (labels.size() <= kSmallSet) {
    for (const auto& l : labels) insert_number(names.intern(l));
    return;
  }
  std::unordered_set<uint32_t> seen;
  std::vector<uint32_t> numbers;
  seen.reserve(labels.size());
  for (const auto& l : labels) {
    const uint32_t n = names.intern(l);
    // For labels A, B, A the third insert fails, so A and B are passed on in that order; assign
    // itself does not look for repeats.
    if (seen.insert(n).second) numbers.push_back(n);
  }
  assign(numbers.data(), numbers.size());
}

LabelSet::LabelSet(const LabelSet& o) {
  if (o.is_inline() || o.word_ == 0) {
    word_ = o.word_;
    return;
  }
  assign(o.block() + 2, o.size());
}

LabelSet& LabelSet::operator=(const LabelSet& o) {
  if (this != &o) {
    LabelSet copy(o);
    *this = std::move(copy);
  }
  return *this;
}

void LabelSet::release() {
  if (word_ != 0 && !is_inline()) std::free(block());
  word_ = 0;
}

size_t LabelSet::size() const {
  if (word_ == 0) return 0;
  if (is_inline()) return (word_ >> 32) != 0 ? 2 : 1;
  return block()[0];
}

uint32_t LabelSet::number_at(size_t i) const {
  // Undoes the packing in assign: numbers 4 and 9 are held as 11 in the low half and 10 in the
  // high half, and read back as (11 >> 1) - 1 = 4 and 10 - 1 = 9.
  if (is_inline()) return i == 0 ? static_cast<uint32_t>((word_ & 0xFFFFFFFFu) >> 1) - 1 : static_cast<uint32_t>(word_ >> 32) - 1;
  return block()[2 + i];
}

bool LabelSet::block_contains(uint32_t number) const {
  const uint32_t* b = block();
  return std::find(b + 2, b + 2 + b[0], number) != b + 2 + b[0];
}

bool LabelSet::contains(std::string_view label) const {
  if (word_ == 0) return false;
  const uint32_t number = InternedNames::labels().find(label);
  return number != InternedNames::kNone && contains_number(number);
}

void LabelSet::assign(const uint32_t* numbers, size_t n) {
  // The limits keep number + 1 within its bits: 31 for the first, 32 for the second, where a wrap
  // to 0 would read as no second member.
  if (n <= 2 && (n == 0 || numbers[0] <= kInlineLimit) && (n < 2 || numbers[1] < 0xFFFFFFFFu)) {
    release();
    if (n != 0) word_ = (uint64_t{numbers[0] + 1} << 1) | 1;
    if (n == 2) word_ |= uint64_t{numbers[1] + 1} << 32;
    return;
  }
  // The new block first: when there is no room the set stays as it was.
  auto* b = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (2 + n)));
  if (b == nullptr) throw std::bad_alloc();
  release();
  b[0] = static_cast<uint32_t>(n);
  b[1] = static_cast<uint32_t>(n);
  std::memcpy(b + 2, numbers, sizeof(uint32_t) * n);
  word_ = reinterpret_cast<uintptr_t>(b);
}

bool LabelSet::insert_number(uint32_t number) {
  if (contains_number(number)) return false;
  if (word_ == 0 || is_inline()) {
    uint32_t numbers[3];
    const size_t n = size();
    for (size_t i = 0; i < n; ++i) numbers[i] = number_at(i);
    numbers[n] = number;
    assign(numbers, n + 1);
    return true;
  }
  uint32_t* b = block();
  if (b[0] == b[1]) {
    const size_t capacity = size_t{b[1]} * 2;
    // Capacity 3 grows to 6, then 12. A failed realloc leaves the old block valid, and word_ still
    // points at it when the exception leaves.
    b = static_cast<uint32_t*>(std::realloc(b, sizeof(uint32_t) * (2 + capacity)));
    if (b == nullptr) throw std::bad_alloc();
    b[1] = static_cast<uint32_t>(capacity);
    word_ = reinterpret_cast<uintptr_t>(b);
  }
  b[2 + b[0]] = number;
  ++b[0];
  return true;
}

bool LabelSet::erase(std::string_view label) {
  const uint32_t number = InternedNames::labels().find(label);
  return number != InternedNames::kNone && erase_number(number) != npos;
}

size_t LabelSet::erase_number(uint32_t number) {
  const size_t n = size();
  size_t at = 0;
  while (at < n && number_at(at) != number) ++at;
  if (at == n) return npos;
  if (word_ != 0 && !is_inline() && n - 1 > 2) {
    // A block keeps more than two: the members after close up.
    uint32_t* b = block();
    std::memmove(b + 2 + at, b + 3 + at, sizeof(uint32_t) * (n - 1 - at));
    b[0] = static_cast<uint32_t>(n - 1);
    return at;
  }
  // The survivors are copied out first, since assign may free the block before it reads the
  // numbers.
  uint32_t rest[2];
  size_t k = 0;
  for (size_t i = 0; i < n; ++i)
    if (i != at) rest[k++] = number_at(i);
  assign(rest, k);  // two or fewer go in the word
  return at;
}

bool operator==(const LabelSet& a, const LabelSet& b) {
  const size_t n = a.size();
  // With equal sizes and no duplicates on either side, finding a's members in b is enough; the
  // reverse need not be tested.
  if (n != b.size()) return false;
  if (n <= kSmallSet) {
    for (size_t i = 0; i < n; ++i)
      if (!b.contains_number(a.number_at(i))) return false;
    return true;
  }
  std::unordered_set<uint32_t> members;
  for (size_t i = 0; i < n; ++i) members.insert(b.number_at(i));
  for (size_t i = 0; i < n; ++i)
    if (members.count(a.number_at(i)) == 0) return false;
  return true;
}

}  // namespace kyv

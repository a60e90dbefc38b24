// MapEntries: the entry array of an OrderedMap whose first kInline entries are
// held in the map object itself, more in one heap block.
//
// A map of a few entries (a row of parameters, the properties of a small node)
// then needs no allocation of its own beside the block that holds the map: a map
// value made in its shared block is one allocation, not two. Moving the array
// moves inline entries one by one, so pointers into it stay valid only while
// the map itself stays where it is (as with any array that may grow).
//
// Thread-safety: as a std::vector.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace kyv {

template <typename Entry, size_t kInline>
class MapEntries {
  static_assert(kInline > 0);

 public:
  MapEntries() noexcept {}
  MapEntries(const MapEntries& other) { copy_from(other); }
  MapEntries(MapEntries&& other) noexcept { take_from(other); }
  MapEntries& operator=(const MapEntries& other) {
    if (this != &other) {
      clear();
      copy_from(other);
    }
    return *this;
  }
  MapEntries& operator=(MapEntries&& other) noexcept {
    if (this != &other) {
      release();
      take_from(other);
    }
    return *this;
  }
  ~MapEntries() { release(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Entry* begin() { return data_; }
  Entry* end() { return data_ + size_; }
  const Entry* begin() const { return data_; }
  const Entry* end() const { return data_ + size_; }
  Entry& operator[](size_t i) { return data_[i]; }
  const Entry& operator[](size_t i) const { return data_[i]; }

  void reserve(size_t n) {
    if (n > capacity_) grow_to(n);
  }
  // REQUIRES: no argument refers to an entry of this array.
  template <typename... Args>
  Entry& emplace_back(Args&&... args) {
    if (size_ == capacity_) grow_to(2 * capacity_);
    Entry* made = ::new (static_cast<void*>(data_ + size_)) Entry(std::forward<Args>(args)...);
    ++size_;
    return *made;
  }
  // Removes the entry at `at`; the later ones move up one place.
  void erase(Entry* at) {
    for (Entry* e = at + 1; e != end(); ++e) *(e - 1) = std::move(*e);
    data_[--size_].~Entry();
  }
  void clear() {
    for (size_t i = 0; i < size_; ++i) data_[i].~Entry();
    size_ = 0;
  }

 private:
  Entry* inline_entries() { return std::launder(reinterpret_cast<Entry*>(inline_)); }
  bool is_inline() const { return static_cast<const void*>(data_) == static_cast<const void*>(inline_); }

  void grow_to(size_t n) {
    Entry* block = static_cast<Entry*>(::operator new(n * sizeof(Entry)));
    for (size_t i = 0; i < size_; ++i) {
      ::new (static_cast<void*>(block + i)) Entry(std::move(data_[i]));
      data_[i].~Entry();
    }
    if (!is_inline()) ::operator delete(data_);
    data_ = block;
    capacity_ = n;
  }
  void copy_from(const MapEntries& other) {
    reserve(other.size_);
    for (const Entry& e : other) emplace_back(e);
  }
  // REQUIRES: this array is empty and inline.
  void take_from(MapEntries& other) noexcept {
    if (!other.is_inline()) {
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.data_ = other.inline_entries();
      other.size_ = 0;
      other.capacity_ = kInline;
      return;
    }
    for (size_t i = 0; i < other.size_; ++i) {
      ::new (static_cast<void*>(data_ + i)) Entry(std::move(other.data_[i]));
      other.data_[i].~Entry();
    }
    size_ = other.size_;
    other.size_ = 0;
  }
  void release() {
    clear();
    if (!is_inline()) ::operator delete(data_);
    data_ = inline_entries();
    capacity_ = kInline;
  }

  Entry* data_ = inline_entries();
  size_t size_ = 0;
  size_t capacity_ = kInline;
  alignas(Entry) unsigned char inline_[kInline * sizeof(Entry)];
};

}  // namespace kyv

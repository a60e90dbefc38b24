// WantedTypes: the relationship types a count of adjacency entries asks for, as
// one store's type numbers, resolved once per call without a heap allocation for
// the usual few types.
//
// Thread-safe once made (it is only read).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kyv {

class WantedTypes {
 public:
  // `types` as numbers: number_of(name) gives a type's number, or nullopt for a
  // type the store never met (no relationship has it). Every type when `types`
  // is empty.
  template <typename NumberOf>
  WantedTypes(std::span<const std::string> types, NumberOf&& number_of) : any_(types.empty()) {
    for (const std::string& type : types) {
      const std::optional<uint32_t> number = number_of(type);
      if (!number) continue;
      if (count_ < few_.size()) {
        few_[count_++] = *number;
      } else {
        more_.push_back(*number);
      }
    }
  }

  // Every type is wanted.
  bool any() const { return any_; }
  // No relationship can have a wanted type.
  bool none() const { return !any_ && count_ == 0; }
  bool allows(uint32_t number) const {
    if (any_) return true;
    for (uint32_t i = 0; i < count_; ++i)
      if (few_[i] == number) return true;
    return !more_.empty() && std::find(more_.begin(), more_.end(), number) != more_.end();
  }

 private:
  bool any_;
  uint32_t count_ = 0;
  std::array<uint32_t, 6> few_{};
  std::vector<uint32_t> more_;
};

}  // namespace kyv

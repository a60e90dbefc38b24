// WantedTypes: the relationship types a count of adjacency entries asks for,
// judged by a store's type numbers. A number is judged by comparing its name
// with the wanted names (the last judgement is kept), so a count that meets one
// or two types pays no hash lookup of the wanted names.
//
// Not thread-safe: one count's own (it keeps its last judgement).
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "kyv/store/name_table.h"

namespace kyv {

class WantedTypes {
 public:
  // Every type when `types` is empty. REQUIRES: `types` and `table` outlive this.
  WantedTypes(std::span<const std::string> types, const NameTable& table) : types_(types), table_(table) {}

  // Every type is wanted.
  bool any() const { return types_.empty(); }
  // Whether the type of number `number` (a number of the table) is wanted.
  bool allows(uint32_t number) const {
    if (types_.empty()) return true;
    if (number == last_) return last_allowed_;
    const std::string& name = table_.name(number);
    bool allowed = false;
    // Type names are short: compared in place, the lengths first.
    for (const std::string& type : types_)
      allowed = allowed || (type.size() == name.size() && std::equal(type.begin(), type.end(), name.begin()));
    last_ = number;
    last_allowed_ = allowed;
    return allowed;
  }

 private:
  static constexpr uint32_t kNoNumber = 0xFFFFFFFFu;
  std::span<const std::string> types_;
  const NameTable& table_;
  mutable uint32_t last_ = kNoNumber;
  mutable bool last_allowed_ = false;
};

}  // namespace kyv

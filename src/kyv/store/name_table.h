// NameTable: interned names (relationship types), each given a small number in
// the order the names are first seen.
//
// A name's text keeps its address for the table's lifetime, so read views can
// point at it. Not thread-safe for interning; concurrent lookups are fine.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kyv/value/ordered_map.h"

namespace kyv {

class NameTable {
 public:
  // The number of `name`, given it when new.
  uint32_t intern(std::string_view name) {
    auto it = numbers_.find(name);
    if (it != numbers_.end()) return it->second;
    const uint32_t number = static_cast<uint32_t>(names_.size());
    names_.emplace_back(name);
    numbers_.emplace(names_.back(), number);
    return number;
  }
  // The number of `name` when it was interned, else absent.
  std::optional<uint32_t> find(std::string_view name) const {
    auto it = numbers_.find(name);
    if (it == numbers_.end()) return std::nullopt;
    return it->second;
  }
  // How many names were interned.
  size_t size() const { return names_.size(); }
  // The text of an interned number.
  const std::string& name(uint32_t number) const { return names_[number]; }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return static_cast<size_t>(hash_text(s)); }
  };
  std::deque<std::string> names_;  // by number; a deque keeps each text in place
  std::unordered_map<std::string_view, uint32_t, Hash, std::equal_to<>> numbers_;
};

}  // namespace kyv

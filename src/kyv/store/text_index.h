// TextIndex<Set>: the label and type indexes, from a text key to a set of
// positions. Keys are hashed with the per-process random key; entries, once made,
// stay even when their set becomes empty.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kyv/value/ordered_map.h"

namespace kyv {

struct KeyedTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return static_cast<size_t>(hash_text(s)); }
};

template <typename Set>
class TextIndex {
 public:
  // The set under `key`, or nullptr.
  const Set* find(std::string_view key) const {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }
  Set* find(std::string_view key) {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }
  // The set under `key`, made empty first when the key is new.
  Set& entry(std::string_view key) {
    auto it = map_.find(key);
    if (it != map_.end()) return it->second;
    return map_.emplace(std::string(key), Set{}).first->second;
  }
  // Takes `pos` out of the set under `key`, if there is one.
  template <typename Pos>
  void erase(std::string_view key, Pos pos) {
    if (Set* set = find(key)) set->erase(pos);
  }
  // How many positions are under `key`.
  size_t count(std::string_view key) const {
    const Set* set = find(key);
    return set ? set->size() : 0;
  }
  // The positions under `key`, in the set's order.
  std::vector<typename Set::key_type> members(std::string_view key) const {
    const Set* set = find(key);
    return set ? set->members() : std::vector<typename Set::key_type>{};
  }
  // f(pos) for the positions under `key` in the set's order; f returns false to
  // stop, and so does this walk.
  template <typename F>
  bool for_each_member(std::string_view key, F&& f) const {
    const Set* set = find(key);
    return set == nullptr || set->for_each(f);
  }
  size_t size() const { return map_.size(); }
  template <typename F>
  void for_each(F&& f) const {
    for (const auto& [k, v] : map_) f(k, v);
  }

 private:
  std::unordered_map<std::string, Set, KeyedTextHash, std::equal_to<>> map_;
};

}  // namespace kyv

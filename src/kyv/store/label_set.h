// LabelSet: the labels of a stored node — a set of strings without duplicates.
//
// Nodes carry few labels, so the set is a small vector scanned linearly; its
// iteration order is the order in which the labels were added (an order that the
// same unchanged set always repeats).
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace kyv {

class LabelSet {
 public:
  using const_iterator = std::vector<std::string>::const_iterator;

  LabelSet() = default;
  // Repeats collapse to one member (the first occurrence keeps its place). One
  // pass, however many labels are given.
  explicit LabelSet(std::vector<std::string> labels);

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  bool contains(std::string_view label) const {
    return std::find(items_.begin(), items_.end(), label) != items_.end();
  }
  // Adds `label`; false (and no change) when already present.
  bool insert(std::string label) {
    if (contains(label)) return false;
    items_.push_back(std::move(label));
    return true;
  }
  // Removes `label`; false when it was not present.
  bool erase(std::string_view label) {
    auto it = std::find(items_.begin(), items_.end(), label);
    if (it == items_.end()) return false;
    items_.erase(it);
    return true;
  }

  // Same members, whatever their order.
  friend bool operator==(const LabelSet& a, const LabelSet& b);

 private:
  std::vector<std::string> items_;
};

}  // namespace kyv

#include "kyv/store/label_set.h"

#include <unordered_set>

namespace kyv {

namespace {
// Up to this many labels a linear scan is cheaper than a hash set.
constexpr size_t kSmallSet = 16;
}  // namespace

LabelSet::LabelSet(std::vector<std::string> labels) {
  if (labels.size() <= kSmallSet) {
    items_.reserve(labels.size());
    for (auto& l : labels) insert(std::move(l));
    return;
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(labels.size());
  std::vector<bool> keep(labels.size());
  size_t kept = 0;
  for (size_t i = 0; i < labels.size(); ++i) {
    keep[i] = seen.insert(labels[i]).second;
    kept += keep[i] ? 1 : 0;
  }
  items_.reserve(kept);
  for (size_t i = 0; i < labels.size(); ++i)
    if (keep[i]) items_.push_back(std::move(labels[i]));
}

bool operator==(const LabelSet& a, const LabelSet& b) {
  if (a.size() != b.size()) return false;
  if (a.size() <= kSmallSet) {
    for (const auto& l : a)
      if (!b.contains(l)) return false;
    return true;
  }
  std::unordered_set<std::string_view> members(b.begin(), b.end());
  for (const auto& l : a)
    if (members.count(l) == 0) return false;
  return true;
}

}  // namespace kyv

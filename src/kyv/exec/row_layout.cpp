#include "kyv/exec/row_layout.h"

#include <unordered_set>

#include "kyv/value/ordered_map.h"

namespace kyv {

namespace {

// A layout keeps at most this many transitions; the ones past it are made afresh
// each time, so no layout's cache grows with the rows that pass through it.
constexpr size_t kMaxTransitions = 32;
// Layouts of more names are neither kept by the layout they were reached from nor
// reached name by name: a chain of kept layouts holds every prefix of its names,
// which for rows of thousands of columns would grow with the square of the width.
constexpr size_t kMaxChainedWidth = 64;

std::atomic<uint64_t> next_layout_id{1};
std::atomic<size_t> live_layouts{0};

constinit thread_local RowLayout* current_root [[gnu::tls_model("initial-exec")]] = nullptr;

}  // namespace

LayoutRef::LayoutRef(RowLayout* layout) : layout_(layout) {
  if (layout_ != nullptr) layout_->refs_.fetch_add(1, std::memory_order_relaxed);
}

LayoutRef::~LayoutRef() {
  if (layout_ != nullptr && layout_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete layout_;
}

RowLayout::RowLayout(std::vector<std::string> names, std::vector<std::string> columns, bool own_columns)
    : id_(next_layout_id.fetch_add(1, std::memory_order_relaxed)),
      names_(std::move(names)),
      columns_(std::move(columns)),
      own_columns_(own_columns) {
  const std::vector<std::string>& cols = this->columns();
  size_t h = cols.size();
  for (const std::string& c : cols) h = h * 1099511628211ULL ^ hash_text(c);
  for (const std::string& n : names_) h = h * 1099511628211ULL ^ hash_text(n);
  hash_ = h;
  if (names_.size() > kScannedNames) {
    index_ = std::make_unique<std::unordered_map<std::string_view, size_t>>();
    for (size_t i = 0; i < names_.size(); ++i) index_->emplace(names_[i], i);
  }
  live_layouts.fetch_add(1, std::memory_order_relaxed);
}

RowLayout::~RowLayout() { live_layouts.fetch_sub(1, std::memory_order_relaxed); }

size_t RowLayout::live_count() { return live_layouts.load(std::memory_order_relaxed); }

size_t RowLayout::slot_of(std::string_view name) const {
  if (index_) {
    auto it = index_->find(name);
    return it == index_->end() ? npos : it->second;
  }
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return i;
  return npos;
}

LayoutRef RowLayout::transition(std::string_view name) {
  std::lock_guard lock(transitions_mutex_);
  for (const auto& [key, next] : transitions_)
    if (key == name) return next;
  std::vector<std::string> names = names_;
  names.emplace_back(name);
  std::vector<std::string> columns;
  if (own_columns_) {
    columns = columns_;
    columns.emplace_back(name);
  }
  LayoutRef next(new RowLayout(std::move(names), std::move(columns), own_columns_));
  if (transitions_.size() < kMaxTransitions && names_.size() < kMaxChainedWidth)
    transitions_.emplace_back(std::string(name), next);
  return next;
}

LayoutRef layout_appending(const RowLayout* from, std::string_view name) {
  // Transitions are a cache beside the immutable names: reaching one changes no
  // layout that anyone can observe.
  RowLayout* source = const_cast<RowLayout*>(from != nullptr ? from : current_root);
  if (source != nullptr) return source->transition(name);
  return LayoutRef(new RowLayout({std::string(name)}, {}, false));
}

LayoutRef layout_of(const std::vector<std::string>& names) {
  if (names.size() > kMaxChainedWidth) {
    std::vector<std::string> distinct;
    distinct.reserve(names.size());
    std::unordered_set<std::string_view> seen;
    for (const std::string& name : names)
      if (seen.insert(name).second) distinct.push_back(name);
    return LayoutRef(new RowLayout(std::move(distinct), {}, false));
  }
  LayoutRef layout;
  for (const std::string& name : names) {
    if (layout && layout->slot_of(name) != RowLayout::npos) continue;
    layout = layout_appending(layout.get(), name);
  }
  return layout;
}

LayoutRef layout_without(const RowLayout& from, size_t slot) {
  std::vector<std::string> names;
  names.reserve(from.size());
  for (size_t i = 0; i < from.size(); ++i)
    if (i != slot) names.push_back(from.name(i));
  LayoutRef layout = layout_of(names);
  if (from.columns_follow_names()) return layout;
  std::vector<std::string> columns = from.columns();
  std::erase(columns, from.name(slot));
  return layout_with_columns(layout.get(), std::move(columns));
}

LayoutRef layout_with_columns(const RowLayout* from, std::vector<std::string> columns) {
  std::vector<std::string> names = from != nullptr ? from->names() : std::vector<std::string>{};
  return LayoutRef(new RowLayout(std::move(names), std::move(columns), true));
}

LayoutRef new_layout_root() { return LayoutRef(new RowLayout({}, {}, false)); }

ScopedRowLayouts::ScopedRowLayouts() : ScopedRowLayouts(new_layout_root()) {}

ScopedRowLayouts::ScopedRowLayouts(LayoutRef root) : root_(std::move(root)), previous_(current_root) {
  current_root = root_.get();
}

ScopedRowLayouts::~ScopedRowLayouts() { current_root = previous_; }

}  // namespace kyv

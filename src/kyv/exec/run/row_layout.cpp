#include "kyv/exec/run/row_layout.h"

#include <unordered_set>

#include "kyv/exec/run/name_chain.h"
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

namespace {

uint64_t fold_name(uint64_t fold, std::string_view name) { return fold * 1099511628211ULL ^ hash_text(name); }

bool hidden(std::string_view name) { return name.size() >= 2 && name[0] == '_' && name[1] == '_'; }

std::vector<std::string> with_name(std::vector<std::string> columns, std::string_view name) {
  columns.emplace_back(name);
  return columns;
}

}  // namespace

RowLayout::RowLayout(const std::vector<std::string>& names, std::vector<std::string> columns, bool own_columns)
    : id_(next_layout_id.fetch_add(1, std::memory_order_relaxed)),
      chain_(std::make_shared<NameChain>()),
      columns_(std::move(columns)),
      own_columns_(own_columns) {
  for (const std::string& name : names) {
    chain_->append_at(size_, name);
    names_fold_ = fold_name(names_fold_, name);
    hidden_ += hidden(name);
    ++size_;
  }
  finish_hash();
  live_layouts.fetch_add(1, std::memory_order_relaxed);
}

RowLayout::RowLayout(const RowLayout& from, std::string_view name)
    : id_(next_layout_id.fetch_add(1, std::memory_order_relaxed)),
      chain_(from.chain_),
      size_(from.size_ + 1),
      hidden_(from.hidden_ + hidden(name)),
      columns_(from.own_columns_ ? with_name(from.columns_, name) : std::vector<std::string>{}),
      own_columns_(from.own_columns_),
      names_fold_(fold_name(from.names_fold_, name)) {
  // The chain is extended in place when `from` ends it; else this layout starts a
  // chain of its own with a copy of `from`'s names.
  if (!chain_->append_at(from.size_, name)) {
    chain_ = std::make_shared<NameChain>();
    for (size_t i = 0; i < from.size_; ++i) chain_->append_at(i, from.chain_->at(i));
    chain_->append_at(from.size_, name);
  }
  finish_hash();
  live_layouts.fetch_add(1, std::memory_order_relaxed);
}

void RowLayout::finish_hash() {
  // Equal column lists and names give equal hashes, however the layout was made.
  uint64_t h = size_ * 0x9e3779b97f4a7c15ULL ^ names_fold_;
  if (own_columns_) {
    h ^= 0x5bd1e995;
    for (const std::string& c : columns_) h = fold_name(h, c);
  }
  hash_ = static_cast<size_t>(h);
}

RowLayout::~RowLayout() { live_layouts.fetch_sub(1, std::memory_order_relaxed); }

size_t RowLayout::live_count() { return live_layouts.load(std::memory_order_relaxed); }

const std::string& RowLayout::name(size_t slot) const { return chain_->at(slot); }

const std::vector<std::string>& RowLayout::names() const {
  std::call_once(names_once_, [&] {
    names_.reserve(size_);
    for (size_t i = 0; i < size_; ++i) names_.push_back(chain_->at(i));
  });
  return names_;
}

size_t RowLayout::slot_of(std::string_view name) const {
  const size_t at = chain_->find(name, size_);
  return at == NameChain::npos ? npos : at;
}

LayoutRef RowLayout::transition(std::string_view name) {
  std::lock_guard lock(transitions_mutex_);
  for (const auto& [key, next] : transitions_)
    if (key == name) return next;
  LayoutRef next(new RowLayout(*this, name));
  if (transitions_.size() < kMaxTransitions && size_ < kMaxChainedWidth)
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
    return LayoutRef(new RowLayout(distinct, {}, false));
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
  return LayoutRef(
      new RowLayout(from != nullptr ? from->names() : std::vector<std::string>{}, std::move(columns), true));
}

LayoutRef new_layout_root() { return LayoutRef(new RowLayout({}, {}, false)); }

ScopedRowLayouts::ScopedRowLayouts() : ScopedRowLayouts(new_layout_root()) {}

ScopedRowLayouts::ScopedRowLayouts(LayoutRef root) : root_(std::move(root)), previous_(current_root) {
  current_root = root_.get();
}

ScopedRowLayouts::~ScopedRowLayouts() { current_root = previous_; }

}  // namespace kyv

// RowLayout: the column names of a row, shared by every row built the same way.
//
// A row is a layout and one value per name of the layout. A layout is immutable
// once made: binding a new name to a row moves the row to another layout, found
// through a small cache of transitions kept by the layout it leaves ("these names,
// then `x`"), so rows built by the same steps share one layout and a lookup can be
// resolved once per layout and reused for every row that has it.
//
// A layout lists its names in value order; its column list is that same list
// except for layouts made with layout_with_columns, which keep a column list of
// their own.
//
// The names themselves live in a NameChain that a line of layouts shares: a
// layout made by appending a name to the layout that ends a chain extends that
// chain instead of copying it, so a row that gains a column in each of
// thousands of clauses costs the same per clause however wide it already is.
// The name list of a layout (names(), columns()) is written out only when asked.
//
// Lifetime: layouts are reference counted (LayoutRef); a layout keeps the layouts
// its transitions lead to, never the other way round. While a run has a layout
// root installed (ScopedRowLayouts), the layouts made from the empty row are
// reached from that root, so one run makes one layout per distinct column sequence;
// when the run and every row of it are gone, so are its layouts. Without a root,
// layouts made from the empty row are made afresh.
//
// Thread-safety: a layout's names never change and may be read from any thread; its
// reference count and its transition cache are safe to use from several threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kyv {

class RowLayout;
class NameChain;

// An owning reference to a layout (or to none, the layout of the empty row).
class LayoutRef {
 public:
  LayoutRef() = default;
  explicit LayoutRef(RowLayout* layout);  // takes a new reference
  LayoutRef(const LayoutRef& other) : LayoutRef(other.layout_) {}
  LayoutRef(LayoutRef&& other) noexcept : layout_(std::exchange(other.layout_, nullptr)) {}
  LayoutRef& operator=(LayoutRef other) noexcept {
    std::swap(layout_, other.layout_);
    return *this;
  }
  ~LayoutRef();

  RowLayout* get() const { return layout_; }
  const RowLayout* operator->() const { return layout_; }
  const RowLayout& operator*() const { return *layout_; }
  explicit operator bool() const { return layout_ != nullptr; }

 private:
  RowLayout* layout_ = nullptr;
};

class RowLayout {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  // Up to this many names are searched one by one; more are found by hash.
  static constexpr size_t kScannedNames = 16;

  RowLayout(const RowLayout&) = delete;
  RowLayout& operator=(const RowLayout&) = delete;

  size_t size() const { return size_; }
  // Names in value order (written out on the first call).
  const std::vector<std::string>& names() const;
  // REQUIRES: slot < size().
  const std::string& name(size_t slot) const;
  // The column list (the names, unless made with layout_with_columns).
  const std::vector<std::string>& columns() const { return own_columns_ ? columns_ : names(); }
  bool columns_follow_names() const { return !own_columns_; }
  // The slot of `name`, or npos.
  size_t slot_of(std::string_view name) const;
  // How many names begin with "__" (the engine's own columns).
  size_t hidden_names() const { return hidden_; }
  // Never the same for two layouts of one process, even after one is gone.
  uint64_t id() const { return id_; }
  // A hash of the column list and the names, equal for equal lists.
  size_t names_hash() const { return hash_; }
  // How many layouts the process holds now.
  static size_t live_count();

 private:
  friend class LayoutRef;
  friend LayoutRef layout_appending(const RowLayout* from, std::string_view name);
  friend LayoutRef layout_with_columns(const RowLayout* from, std::vector<std::string> columns);
  friend LayoutRef layout_of(const std::vector<std::string>& names);
  friend class ScopedRowLayouts;
  friend LayoutRef new_layout_root();

  // A layout of `names` on a chain of its own.
  RowLayout(const std::vector<std::string>& names, std::vector<std::string> columns, bool own_columns);
  // `from`'s names followed by `name`.
  RowLayout(const RowLayout& from, std::string_view name);
  ~RowLayout();
  LayoutRef transition(std::string_view name);
  void finish_hash();

  mutable std::atomic<uint32_t> refs_{0};
  const uint64_t id_;
  std::shared_ptr<NameChain> chain_;  // its first size_ names are this layout's
  size_t size_ = 0;
  size_t hidden_ = 0;
  const std::vector<std::string> columns_;
  const bool own_columns_;
  uint64_t names_fold_ = 0;  // a hash of the names, extended name by name
  size_t hash_ = 0;
  mutable std::once_flag names_once_;
  mutable std::vector<std::string> names_;  // written out by names()

  std::mutex transitions_mutex_;
  std::vector<std::pair<std::string, LayoutRef>> transitions_;
};

// The layout of `from`'s names followed by `name` (`from` null: the empty row).
// REQUIRES: `from` lacks `name`.
LayoutRef layout_appending(const RowLayout* from, std::string_view name);
// The layout of the distinct names of `names`, in their first order.
LayoutRef layout_of(const std::vector<std::string>& names);
// The layout of `from` without the name at `slot`.
LayoutRef layout_without(const RowLayout& from, size_t slot);
// `from`'s names under a column list of their own.
LayoutRef layout_with_columns(const RowLayout* from, std::vector<std::string> columns);

// A new layout root: the layout of the empty row, from which the layouts of the
// rows of the runs that install it (ScopedRowLayouts) are reached. Layouts reached
// from one root are shared by all those runs, on any thread.
LayoutRef new_layout_root();

// Installs a layout root on this thread for the lifetime of the object (restoring
// the previous one after): a fresh one, or `root` (from new_layout_root).
class ScopedRowLayouts {
 public:
  ScopedRowLayouts();
  explicit ScopedRowLayouts(LayoutRef root);
  ~ScopedRowLayouts();
  ScopedRowLayouts(const ScopedRowLayouts&) = delete;
  ScopedRowLayouts& operator=(const ScopedRowLayouts&) = delete;

 private:
  LayoutRef root_;
  RowLayout* previous_;
};

}  // namespace kyv

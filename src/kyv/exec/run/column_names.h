// ColumnNames: the names of a result's columns, in order.
//
// A road that keeps its part's names makes them once as a shared list
// (ColumnNames::shared) and hands every result of the part that same list: a
// call copies no string and frees none, and a reader tells two results of one
// part by the list alone (same_list). A road that makes its names run by run
// hands them over as a plain list, held by the result as before. Either way the
// names read as a `const std::vector<std::string>&` wherever one is asked for.
//
// Thread-safety: a ColumnNames object is a value (one per result); a shared
// list is never changed, so any number of threads may read it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kyv {

class ColumnNames {
 public:
  using List = std::vector<std::string>;

  ColumnNames() = default;
  // A shared list is handed on without touching the (empty) list of its own.
  ColumnNames(const ColumnNames& other) : shared_(other.shared_) {
    if (!other.own_.empty()) own_ = other.own_;
  }
  ColumnNames& operator=(const ColumnNames& other) {
    if (this == &other) return *this;
    shared_ = other.shared_;
    if (!other.own_.empty() || !own_.empty()) own_ = other.own_;
    return *this;
  }
  ColumnNames(ColumnNames&&) noexcept = default;
  ColumnNames& operator=(ColumnNames&&) noexcept = default;
  // A road's own list copied (or moved) straight into the result.
  ColumnNames& operator=(const List& names) {
    own_ = names;
    shared_.reset();
    return *this;
  }
  ColumnNames& operator=(List&& names) {
    own_ = std::move(names);
    shared_.reset();
    return *this;
  }
  // Implicit: a road that makes its names as a list hands them over as before.
  ColumnNames(List names) : own_(std::move(names)) {}  // NOLINT(google-explicit-constructor)
  ColumnNames(std::initializer_list<std::string> names) : own_(names) {}

  // The names as one immutable list that copies of the result share.
  static ColumnNames shared(List names) {
    ColumnNames made;
    if (!names.empty()) made.shared_ = std::make_shared<const List>(std::move(names));
    return made;
  }

  const List& list() const { return shared_ ? *shared_ : own_; }
  operator const List&() const { return list(); }  // NOLINT(google-explicit-constructor)

  size_t size() const { return list().size(); }
  bool empty() const { return list().empty(); }
  const std::string& operator[](size_t i) const { return list()[i]; }
  List::const_iterator begin() const { return list().begin(); }
  List::const_iterator end() const { return list().end(); }

  bool is_shared() const { return shared_ != nullptr; }
  // True when both hold the very same shared list: their names are then equal
  // without comparing them.
  bool same_list(const ColumnNames& other) const { return shared_ != nullptr && shared_ == other.shared_; }

  friend bool operator==(const ColumnNames& a, const ColumnNames& b) { return a.same_list(b) || a.list() == b.list(); }
  friend bool operator==(const ColumnNames& a, const List& b) { return a.list() == b; }

 private:
  List own_;                           // the names when they are not shared
  std::shared_ptr<const List> shared_;  // the names when they are, else null
};

}  // namespace kyv

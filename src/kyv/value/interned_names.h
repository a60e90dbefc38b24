// InternedNames: a process-wide table of names (property keys, labels), each
// given a small number the first time it is interned, counting from 0.
//
// A number and its name are never freed: a table only grows, by the name's text
// and a few bytes of index per distinct name ever interned in the process. A
// name's text keeps its address for the life of the process.
//
// Thread-safety: every member may be called from any thread at any time. Looking
// a name up (find) and reading a number's name take no lock; interning a name
// that is not yet in the table takes a mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kyv {

class InternedNames {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // The two tables of the process.
  static InternedNames& property_keys();
  static InternedNames& labels();

  // The number of `name`, given it when new.
  uint32_t intern(std::string_view name);
  // The number of `name`, or kNone when it was never interned.
  uint32_t find(std::string_view name) const;
  // REQUIRES: `number` came from intern.
  const std::string& name(uint32_t number) const;
  // How many names have been interned.
  size_t count() const;

  InternedNames(const InternedNames&) = delete;
  InternedNames& operator=(const InternedNames&) = delete;

 private:
  explicit InternedNames(const char* too_many);
  struct Impl;
  Impl* impl_;
};

}  // namespace kyv

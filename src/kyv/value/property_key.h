// Property keys: the process-wide table of property names. Each name is given a
// small number, its key, the first time it is interned; stored property maps keep
// keys instead of names.
//
// Keys count from 0 in the order names are first interned. A key and its name are
// never freed: the table only grows, by one entry (the name's text and a few
// bytes of index) per distinct name ever interned in the process.
//
// Thread-safety: every function may be called from any thread at any time.
// Looking a name up (find_property_key) and reading a key's name take no lock;
// interning a name that is not yet in the table takes a mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kyv {

using PropertyKey = uint32_t;
inline constexpr PropertyKey kNoPropertyKey = 0xFFFFFFFFu;

// The key of `name`, given it when new.
PropertyKey intern_property_key(std::string_view name);

// The key of `name`, or kNoPropertyKey when it was never interned (then no stored
// map holds it).
PropertyKey find_property_key(std::string_view name);

// The name of `key`; the text keeps its address for the life of the process.
// REQUIRES: `key` came from intern_property_key.
const std::string& property_key_name(PropertyKey key);

// How many names have been interned.
size_t property_key_count();

}  // namespace kyv

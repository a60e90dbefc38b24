// equality_hash: a hash of a value under which every two values that `=` holds
// for hash alike: an integer hashes as the float equal to it, 0.0 as -0.0, a
// list by its elements in order. Values of other kinds (maps, entities,
// temporal values) all hash alike; so may values `=` does not hold for, so that
// what a hash finds must still be compared.
//
// Thread-safe: a pure function.
#pragma once

#include <cstdint>

#include "kyv/value/value.h"

namespace kyv::vec {

uint64_t equality_hash(const Value& value);

}  // namespace kyv::vec

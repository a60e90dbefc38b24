/*
 * Hashes a value by its kind, walking into lists down to a fixed depth and folding each element
 * into the running hash.
 */
#include "kyv/exec/vector/join/equality_hash.h"

#include <bit>
#include <functional>
#include <string_view>

namespace kyv::vec {

namespace {

constexpr size_t kMaxHashedDepth = 8;

uint64_t hash_mix(uint64_t h, uint64_t x) {
  h ^= x + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xBF58476D1CE4E5B9ull;
}

uint64_t number_equality_hash(double d) {
  if (d == 0.0) d = 0.0;  // -0.0 = 0.0
  return hash_mix(3, std::bit_cast<uint64_t>(d));
}

uint64_t equality_hash_at(const Value& value, size_t depth) {
  switch (value.kind()) {
    case Value::Kind::Null: return 1;
    case Value::Kind::Boolean: return value.as_bool() ? 2 : 5;
    // Large integers may meet after rounding: 2^53 and 2^53 + 1 become the same double. That only
    // adds a collision.
    case Value::Kind::Integer: return number_equality_hash(static_cast<double>(value.as_int()));
    case Value::Kind::Float: return number_equality_hash(value.as_float());
    case Value::Kind::String: return hash_mix(4, std::hash<std::string_view>{}(value.as_string()));
    case Value::Kind::List: {
      // Equal lists reach this depth at the same places, so leaving out the elements here keeps
      // their hashes alike.
      if (depth >= kMaxHashedDepth) return 6;
      uint64_t h = hash_mix(6, value.as_list().size());
      for (const Value& element : value.as_list()) h = hash_mix(h, equality_hash_at(element, depth + 1));
      return h;
    }
    default: return 7;
  }
}

}  // namespace

uint64_t equality_hash(const Value& value) { return equality_hash_at(value, 0); }

}  // namespace kyv::vec

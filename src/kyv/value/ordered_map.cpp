#include "kyv/value/ordered_map.h"

#include <random>

namespace kyv {

uint64_t process_hash_seed() {
  static const uint64_t seed = [] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ 0x9e3779b97f4a7c15ULL;
  }();
  return seed;
}

uint64_t hash_text(std::string_view s) {
  // FNV-1a over the bytes, started from the process seed, then a final mix.
  uint64_t h = 0xcbf29ce484222325ULL ^ process_hash_seed();
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

}  // namespace kyv

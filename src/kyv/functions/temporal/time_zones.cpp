// The one place that talks to the date library's time-zone database. The library reads the
// compiled zone files but ignores the rule at their end, so instants after a zone's last
// listed transition (2037 in most zones) are answered from that rule, read here.
#define USE_OS_TZDB 1
#define ONLY_C_LOCALE 1
#define HAS_STRING_VIEW 1
#include <date/tz.h>

#include "kyv/functions/temporal/time_zones.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kyv {

namespace {

constexpr const char* kZoneDirectory = "/usr/share/zoneinfo/";
// Instants handed to the library stay within this bound; before it no zone changes.
constexpr int64_t kEarliestAsked = -1'000'000'000'000;

struct ZoneFileTail {
  int64_t last_transition = std::numeric_limits<int64_t>::min();
  std::optional<PosixZoneRule> footer;
};

uint32_t read_be32(const std::string& s, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

int64_t read_be64(const std::string& s, size_t at) {
  const uint64_t hi = read_be32(s, at);
  const uint64_t lo = read_be32(s, at + 4);
  return static_cast<int64_t>((hi << 32) | lo);
}

// The last transition of the 64-bit block and the footer rule of a compiled zone file
// (version 2 or later). Anything unreadable leaves the library in charge alone.
ZoneFileTail read_zone_file_tail(const std::string& name) {
  ZoneFileTail tail;
  std::ifstream in(std::string(kZoneDirectory) + name, std::ios::binary);
  if (!in) return tail;
  const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr size_t kHeader = 44;
  if (s.size() < kHeader || s.compare(0, 4, "TZif") != 0 || s[4] < '2') return tail;
  auto block_size = [&](size_t header_at, size_t time_size, std::array<uint64_t, 6>& counts) {
    for (size_t i = 0; i < 6; ++i) counts[i] = read_be32(s, header_at + 20 + 4 * i);
    // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    return counts[3] * time_size + counts[3] + counts[4] * 6 + counts[5] + counts[2] * (time_size + 4) +
           counts[1] + counts[0];
  };
  std::array<uint64_t, 6> counts{};
  const uint64_t v1 = block_size(0, 4, counts);
  const uint64_t second_header = kHeader + v1;
  if (second_header + kHeader > s.size()) return tail;
  const uint64_t v2 = block_size(second_header, 8, counts);
  const uint64_t data = second_header + kHeader;
  if (data + v2 > s.size()) return tail;
  if (counts[3] > 0) tail.last_transition = read_be64(s, data + (counts[3] - 1) * 8);
  const size_t footer_start = data + v2;
  if (footer_start < s.size() && s[footer_start] == '\n') {
    const size_t end = s.find('\n', footer_start + 1);
    if (end != std::string::npos) {
      tail.footer = parse_posix_zone_rule(std::string_view(s).substr(footer_start + 1, end - footer_start - 1));
    }
  }
  return tail;
}

const date::time_zone* locate(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::mutex g_cache_mutex;
std::unordered_map<std::string, std::shared_ptr<const TimeZoneRules>> g_cache;

}  // namespace

int32_t TimeZoneRules::offset_at(int64_t utc_seconds) const {
  if (footer_ && utc_seconds >= last_transition_) return footer_->offset_at(utc_seconds);
  const auto* zone = static_cast<const date::time_zone*>(database_zone_);
  const int64_t asked = std::max(utc_seconds, kEarliestAsked);
  const date::sys_seconds at{std::chrono::seconds{asked}};
  return static_cast<int32_t>(zone->get_info(at).offset.count());
}

LocalPlacement TimeZoneRules::place(int64_t local_seconds) const {
  // Candidate offsets: those in force a little more than a day either side, and at the
  // local time read as UTC; an offset o is real when the instant local − o has it.
  constexpr int64_t kReach = 93600;
  int32_t candidates[3] = {offset_at(local_seconds - kReach), offset_at(local_seconds),
                           offset_at(local_seconds + kReach)};
  std::vector<int32_t> real;
  for (int32_t o : candidates) {
    if (std::find(real.begin(), real.end(), o) != real.end()) continue;
    if (offset_at(local_seconds - o) == o) real.push_back(o);
  }
  LocalPlacement p;
  if (real.empty()) {
    p.kind = LocalPlacement::Kind::Gap;
    return p;
  }
  // The earlier instant has the larger offset.
  std::sort(real.begin(), real.end(), std::greater<int32_t>());
  p.offset = real.front();
  if (real.size() == 1) {
    p.kind = LocalPlacement::Kind::Unique;
  } else {
    p.kind = LocalPlacement::Kind::Repeated;
    p.later_offset = real[1];
  }
  return p;
}

std::shared_ptr<const TimeZoneRules> find_time_zone(std::string_view name) {
  std::lock_guard<std::mutex> lock(g_cache_mutex);
  auto it = g_cache.find(std::string(name));
  if (it != g_cache.end()) return it->second;
  const date::time_zone* zone = locate(name);
  if (zone == nullptr) return nullptr;
  ZoneFileTail tail = read_zone_file_tail(std::string(name));
  auto rules = std::make_shared<const TimeZoneRules>(std::string(name), zone, tail.last_transition, tail.footer);
  g_cache.emplace(std::string(name), rules);
  return rules;
}

}  // namespace kyv

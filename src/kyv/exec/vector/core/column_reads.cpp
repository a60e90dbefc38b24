#include "kyv/exec/vector/core/column_reads.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string_view>

#include "kyv/store/graph_backend.h"

namespace kyv::vec {

namespace {

std::atomic<uint64_t> next_column_reads_serial{1};

// KYV_READ_BY_COLUMN: "1" reads every property by column, "0" none (a switch for
// tests and benchmarks comparing the two roads, which may set it between runs);
// -1 when unset or of another value.
constexpr std::string_view kForcedRoadName = "KYV_READ_BY_COLUMN=";

bool names_forced_road(const char* entry) {
  return entry[0] == kForcedRoadName[0] && std::strncmp(entry, kForcedRoadName.data(), kForcedRoadName.size()) == 0;
}

int8_t forced_road_of(const char* entry) {
  const char* v = entry + kForcedRoadName.size();
  if ((v[0] != '0' && v[0] != '1') || v[1] != '\0') return -1;
  return static_cast<int8_t>(v[0] - '0');
}

// The environment as this thread last read the switch in it: the table, its
// number of entries and last entry, and where the switch stood. The table
// changes only through setenv, putenv and unsetenv: an entry added goes last
// (a longer table, or a new last entry), one removed moves the later ones down
// (a shorter table), one replaced gets a new entry. So while the table, its
// end and the switch's place hold the same entries, the switch is as it was
// read, its value read again from its entry; anything else reads the table
// again. Per thread, as runs on several threads may ask at once.
struct SeenEnvironment {
  char** table = nullptr;
  size_t count = 0;
  const char* last = nullptr;
  const char* entry = nullptr;  // the switch's entry, nullptr when unset
  size_t at = 0;                // its place
};
constinit thread_local SeenEnvironment seen_environment [[gnu::tls_model("initial-exec")]];

bool environment_unchanged(const SeenEnvironment& seen) {
  char** table = environ;
  if (table == nullptr || table != seen.table || table[seen.count] != nullptr) return false;
  if (seen.count > 0 && (table[seen.count - 1] != seen.last || seen.last == nullptr)) return false;
  if (seen.entry != nullptr) return table[seen.at] == seen.entry && names_forced_road(seen.entry);
  // Unset when read: it was not added since (it would stand last).
  return seen.count == 0 || !names_forced_road(seen.last);
}

int8_t forced_road() {
  SeenEnvironment& seen = seen_environment;
  if (!environment_unchanged(seen)) {
    seen = SeenEnvironment{};
    char** table = environ;
    if (table == nullptr) return -1;
    size_t n = 0;
    for (; table[n] != nullptr; ++n) {
      if (seen.entry == nullptr && names_forced_road(table[n])) {
        seen.entry = table[n];
        seen.at = n;
      }
    }
    seen.table = table;
    seen.count = n;
    seen.last = n > 0 ? table[n - 1] : nullptr;
  }
  return seen.entry == nullptr ? -1 : forced_road_of(seen.entry);
}

}  // namespace

ColumnReads::ColumnReads(const GraphBackend& store) : store_(store), serial_(next_column_reads_serial++) {}

ColumnReads::~ColumnReads() = default;

bool ColumnReads::by_column(bool relationship) {
  int8_t& known = by_column_[relationship ? 1 : 0];
  if (known < 0) {
    const int8_t forced = forced_road();
    // A relationship's map comes with it from the adjacency walk, while a reader
    // finds it by id: unless told otherwise, relationships are read from their maps.
    known = forced >= 0 ? forced : relationship ? 0 : store_.reads_nodes_by_column() ? 1 : 0;
  }
  return known == 1;
}

bool ColumnReads::starts_by_column() { return forced_road() == 1; }

const PropertyColumnRead& ColumnReads::property(bool relationship, PropertyKey key) {
  for (const Property& p : properties_)
    if (p.key == key && p.relationship == relationship) return *p.read;
  auto read = relationship ? store_.relationship_property_column(key) : store_.node_property_column(key);
  properties_.push_back(Property{relationship, key, std::move(read)});
  return *properties_.back().read;
}

const LabelColumnRead& ColumnReads::label(uint32_t label_number) {
  for (const Label& l : labels_)
    if (l.number == label_number) return *l.test;
  labels_.push_back(Label{label_number, store_.label_column(label_number)});
  return *labels_.back().test;
}

}  // namespace kyv::vec

#include "kyv/exec/vector/core/column_reads.h"

#include <atomic>
#include <cstdlib>

#include "kyv/store/graph_backend.h"

namespace kyv::vec {

namespace {

std::atomic<uint64_t> next_column_reads_serial{1};

// KYV_READ_BY_COLUMN: "1" reads every property by column, "0" none (a switch for
// tests and benchmarks comparing the two roads, which may set it between runs);
// -1 when unset.
int8_t forced_road() {
  const char* v = std::getenv("KYV_READ_BY_COLUMN");
  if (v == nullptr || (v[0] != '0' && v[0] != '1') || v[1] != '\0') return -1;
  return static_cast<int8_t>(v[0] - '0');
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

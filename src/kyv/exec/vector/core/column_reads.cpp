#include "kyv/exec/vector/core/column_reads.h"

#include <atomic>
#include <cstdlib>
#include <typeinfo>

#include "kyv/store/graph_backend.h"

namespace kyv::vec {

namespace {

std::atomic<uint64_t> next_column_reads_serial{1};

}  // namespace

ColumnReads::ColumnReads(const GraphBackend& store) : store_(store), serial_(next_column_reads_serial++) {}

ColumnReads::~ColumnReads() = default;

bool ColumnReads::by_column(bool relationship) {
  int8_t& known = by_column_[relationship ? 1 : 0];
  if (known >= 0) return known == 1;
  const char* forced = std::getenv("KYV_READ_BY_COLUMN");
  if (forced != nullptr && (forced[0] == '0' || forced[0] == '1') && forced[1] == '\0') {
    known = forced[0] == '1' ? 1 : 0;
    return known == 1;
  }
  // A relationship's map comes with it from the adjacency walk, while a reader
  // finds it by id: unless told otherwise, relationships are read from their maps.
  if (relationship) {
    known = 0;
    return false;
  }
  // A store that keeps the kind's properties by key hands out readers of its own.
  auto own = relationship ? store_.relationship_property_column(kNoPropertyKey)
                          : store_.node_property_column(kNoPropertyKey);
  auto by_map = relationship ? map_relationship_property_read(store_, kNoPropertyKey)
                             : map_node_property_read(store_, kNoPropertyKey);
  const PropertyColumnRead& a = *own;
  const PropertyColumnRead& b = *by_map;
  known = typeid(a) != typeid(b) ? 1 : 0;
  return known == 1;
}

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

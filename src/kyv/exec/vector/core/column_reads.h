// ColumnReads: the property and label readers of one run of the batched path,
// each made once per (entity kind, key) or label when first asked for
// (store/property_column_read.h).
//
// A run reads a batch's node properties by column when the store keeps them by
// key: one call reads a key for every row of a selection. Over a store that reads
// each entity's own map (the default readers), and for relationships (whose maps
// the adjacency walk hands over, while a reader finds each by id), the maps the
// scans already hold are read instead; `KYV_READ_BY_COLUMN` ("1" always, "0" never) overrides that
// choice for a run, so that both roads can be compared.
//
// The readers, and every value they hand out, are valid until the next change to
// the store; a run makes none. Each ColumnReads has a serial number of its own
// that no other shares, so that a value compiled once may remember its reader
// for the run at hand.
//
// Not thread-safe: one run uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kyv/store/property_column_read.h"
#include "kyv/value/property_key.h"

namespace kyv {
class GraphBackend;
}

namespace kyv::vec {

class ColumnReads {
 public:
  explicit ColumnReads(const GraphBackend& store);
  ~ColumnReads();
  ColumnReads(const ColumnReads&) = delete;
  ColumnReads& operator=(const ColumnReads&) = delete;

  // Whether the run reads the properties of nodes (relationships) by column:
  // the store keeps them by key, or KYV_READ_BY_COLUMN says so. Asked once per
  // kind and run.
  bool by_column(bool relationship);
  // Whether the run reads the properties of a chain's start nodes by column: only
  // when KYV_READ_BY_COLUMN=1 says so, since the start walk hands on their maps
  // with them (a reader would find each again by id).
  bool starts_by_column();

  // The reader of `key` over nodes or relationships, made on the first call.
  const PropertyColumnRead& property(bool relationship, PropertyKey key);
  // The test of the label numbered `label_number`, made on the first call.
  const LabelColumnRead& label(uint32_t label_number);

  uint64_t serial() const { return serial_; }

 private:
  struct Property {
    bool relationship;
    PropertyKey key;
    std::unique_ptr<PropertyColumnRead> read;
  };
  struct Label {
    uint32_t number;
    std::unique_ptr<LabelColumnRead> test;
  };
  const GraphBackend& store_;
  uint64_t serial_;
  int8_t by_column_[2] = {-1, -1};  // -1: not asked yet
  std::vector<Property> properties_;
  std::vector<Label> labels_;
};

}  // namespace kyv::vec

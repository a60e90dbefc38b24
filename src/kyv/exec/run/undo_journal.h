// The undo journal of a query run: every change made to the store, in order, so
// that a failed script can be taken back completely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kyv/store/graph_backend.h"
#include "kyv/store/graph_records.h"
#include "kyv/value/property_key.h"
#include "kyv/value/property_value.h"

namespace kyv {

class GraphBackend;

namespace undo {
// `count` nodes created one after the other, with the ids id, id + 1, ...
struct NodeCreated {
  uint64_t id = 0;
  uint64_t count = 1;
};
// `count` relationships created one after the other, with the ids id, id + 1, ...
struct RelationshipCreated {
  uint64_t id = 0;
  uint64_t count = 1;
};
// A node removed from the store, with the record it had.
struct NodeDeleted {
  GraphNode node;
};
// A relationship removed from the store, with its record, its endpoints and
// where it sat in their lists just before.
struct RelationshipDeleted {
  GraphEdge relationship;
  uint64_t start_node_id = 0;
  uint64_t end_node_id = 0;
  std::optional<RelationshipPlace> place;
};
// The property map a node or relationship had before a change.
struct NodePropertiesChanged {
  uint64_t id = 0;
  PropertyMap before;
};
struct RelationshipPropertiesChanged {
  uint64_t id = 0;
  PropertyMap before;
};
// One property of a node or relationship before a change to it alone: its value
// and its position among the properties, or no value when it was absent.
struct NodePropertyChanged {
  uint64_t id = 0;
  PropertyKey key = 0;
  std::optional<PropertyValue> before;
  size_t position = 0;
};
struct RelationshipPropertyChanged {
  uint64_t id = 0;
  PropertyKey key = 0;
  std::optional<PropertyValue> before;
  size_t position = 0;
};
// One property key of many nodes before a batch of changes to it (made in the
// order of `ids`, a node perhaps more than once): what each change replaced.
struct NodePropertiesExchanged {
  PropertyKey key = 0;
  std::vector<uint64_t> ids;
  std::vector<ReplacedProperty> before;
};
// One property key of many nodes before a batch write of it (in the order of
// `ids`, a node perhaps more than once): what each row replaced, as a block
// (held apart, so that every entry stays small).
struct NodeColumnWritten {
  PropertyKey key = 0;
  std::vector<uint64_t> ids;
  std::unique_ptr<ReplacedColumn> before;
};
// The same for one property key of many relationships.
struct RelationshipColumnWritten {
  PropertyKey key = 0;
  std::vector<uint64_t> ids;
  std::unique_ptr<ReplacedColumn> before;
};
// A label added to many nodes that lacked it, in the order of `ids`.
struct LabelAddedToNodes {
  std::string label;
  std::vector<uint64_t> ids;
};
// A label taken off many nodes, each with its position among the node's labels.
struct LabelRemovedFromNodes {
  std::string label;
  std::vector<LabelPlace> nodes;
};
// Nodes and relationships removed by one batch delete, in the order they went.
struct EntitiesDeleted {
  DeletedEntities deleted;
};
struct LabelAdded {
  uint64_t node_id = 0;
  std::string label;
};
// A label taken off a node, with its position among the node's labels.
struct LabelRemoved {
  uint64_t node_id = 0;
  std::string label;
  size_t position = 0;
};
}  // namespace undo

struct UndoRecord {
  enum class Kind : uint8_t {
    NodeCreated, RelationshipCreated, NodeDeleted, RelationshipDeleted, NodePropertiesChanged,
    RelationshipPropertiesChanged, LabelAdded, LabelRemoved, NodePropertyChanged, RelationshipPropertyChanged,
    NodePropertiesExchanged, NodeColumnWritten, LabelAddedToNodes,
    LabelRemovedFromNodes, EntitiesDeleted, RelationshipColumnWritten
  };
  std::variant<undo::NodeCreated, undo::RelationshipCreated, undo::NodeDeleted, undo::RelationshipDeleted,
               undo::NodePropertiesChanged, undo::RelationshipPropertiesChanged, undo::LabelAdded,
               undo::LabelRemoved, undo::NodePropertyChanged, undo::RelationshipPropertyChanged,
               undo::NodePropertiesExchanged, undo::NodeColumnWritten, undo::LabelAddedToNodes,
               undo::LabelRemovedFromNodes, undo::EntitiesDeleted,
               undo::RelationshipColumnWritten>
      change;
  Kind kind() const { return static_cast<Kind>(change.index()); }
};

using UndoLog = std::vector<UndoRecord>;

// Takes the changes back, newest first, on the real store, which ends up as it
// was before the first one: deleted nodes and relationships come back under
// their own ids, in their old slots and list positions; properties and labels
// come back in their old order. The ids that the changes handed out stay
// used: the next node or relationship created gets the id it would have got had
// the changes stood. Best effort: an entry the store refuses is passed over.
void rollback(const UndoLog& log, GraphBackend& store);

}  // namespace kyv

// The undo journal of a query run: every change made to the store, in order, so
// that a failed script can be taken back completely.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "kyv/store/graph_records.h"

namespace kyv {

class GraphBackend;

namespace undo {
struct NodeCreated {
  uint64_t id = 0;
};
struct RelationshipCreated {
  uint64_t id = 0;
};
// A node removed from the store, with the record it had.
struct NodeDeleted {
  GraphNode node;
};
// A relationship removed from the store, with its record and endpoints.
struct RelationshipDeleted {
  GraphEdge relationship;
  uint64_t start_node_id = 0;
  uint64_t end_node_id = 0;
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
struct LabelAdded {
  uint64_t node_id = 0;
  std::string label;
};
struct LabelRemoved {
  uint64_t node_id = 0;
  std::string label;
};
}  // namespace undo

struct UndoRecord {
  enum class Kind : uint8_t {
    NodeCreated, RelationshipCreated, NodeDeleted, RelationshipDeleted, NodePropertiesChanged,
    RelationshipPropertiesChanged, LabelAdded, LabelRemoved
  };
  std::variant<undo::NodeCreated, undo::RelationshipCreated, undo::NodeDeleted, undo::RelationshipDeleted,
               undo::NodePropertiesChanged, undo::RelationshipPropertiesChanged, undo::LabelAdded,
               undo::LabelRemoved>
      change;
  Kind kind() const { return static_cast<Kind>(change.index()); }
};

using UndoLog = std::vector<UndoRecord>;

// Takes the changes back, newest first, on the real store. Best effort: an entry
// the store refuses is passed over.
void rollback(const UndoLog& log, GraphBackend& store);

}  // namespace kyv

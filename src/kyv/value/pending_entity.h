// Pending entities: node and relationship values whose labels, type and
// properties are read from the store only when something asks for them.
//
// A node value is a snapshot of the stored node at the time it was read. Reading
// it whole for every matched row is most of a query's cost when the row only
// needs the node's id or one property, so a store may hand out values that hold
// only their ids (a relationship's endpoints too) and stay linked to the
// `PendingEntities` that made them. Whoever owns that list must read every value
// still in it (`read_all_pending`) before the first change that could alter
// what those values would read, so that each one still becomes the snapshot of
// the moment it was made. A value leaves the list when it is read, copied into a
// full one or destroyed.
//
// Thread-safety: none. Pending values belong to one run on one thread; the list
// is read empty before the values can reach other threads.
#pragma once

#include <cstdint>

namespace kyv {

struct NodeValue;
struct RelationshipValue;
struct PathValue;
class PendingEntities;

// A value's membership in a pending list; empty for values read in full. A copy
// never joins the list: what copies a pending value reads it first.
class PendingLink {
 public:
  PendingLink() = default;
  PendingLink(const PendingLink&) noexcept {}
  PendingLink& operator=(const PendingLink&) noexcept { return *this; }
  ~PendingLink();

  bool pending() const { return list_ != nullptr; }
  // The list the value is on; null once it is read.
  PendingEntities* source() const { return list_; }
  // Reads the value's contents from its list's source and leaves the list.
  // REQUIRES: pending().
  void read();

 private:
  friend class PendingEntities;
  PendingEntities* list_ = nullptr;
  PendingLink* prev_ = nullptr;
  PendingLink* next_ = nullptr;
  void* entity_ = nullptr;
  enum class Kind : uint8_t { Node, Relationship, Path };
  Kind kind_ = Kind::Node;
};

class PendingEntities {
 public:
  PendingEntities() = default;
  PendingEntities(const PendingEntities&) = delete;
  PendingEntities& operator=(const PendingEntities&) = delete;

  // Fills in the labels and properties of `node` (whose id is set) as the store
  // holds them now.
  virtual void read_node(NodeValue& node) const = 0;
  // Fills in the type and properties of `relationship` (id and endpoints set).
  virtual void read_relationship(RelationshipValue& relationship) const = 0;

  // Puts a value made with only its ids on the list.
  void add(NodeValue& node);
  void add(RelationshipValue& relationship);
  // A path whose nodes hold their ids and whose relationships hold their ids and
  // endpoints: each is read as above when the path is first asked for.
  void add(PathValue& path);

  // Reads every value on the list; the list is empty afterwards.
  void read_all_pending();
  // Takes every value off the list without reading it (what it holds stays as
  // it is). For when the values can no longer be read and none will be used.
  void forget_pending() noexcept;

 protected:
  // REQUIRES: the list is empty (read or forgotten) by the time a subclass is
  // destroyed; the destructor forgets what is left.
  ~PendingEntities() { forget_pending(); }

 private:
  friend class PendingLink;
  void link(PendingLink& link, void* entity, PendingLink::Kind kind);
  void unlink(PendingLink& link) noexcept;

  PendingLink* first_ = nullptr;
};

}  // namespace kyv

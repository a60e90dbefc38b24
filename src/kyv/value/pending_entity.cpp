/*
 * Keeps pending values on an intrusive doubly linked list, so joining and leaving take constant
 * time and allocate nothing. A value leaves by being read, by its link's destruction or by
 * forget_pending, and every way goes through unlink, which clears list_ and so ends the pending
 * state.
 */
#include "kyv/value/pending_entity.h"

#include "kyv/value/value.h"

namespace kyv {

PendingLink::~PendingLink() {
  if (list_ != nullptr) list_->unlink(*this);
}

void PendingLink::read() {
  // Kept in a local because unlink nulls list_, which the reads below still need.
  PendingEntities* list = list_;
  // Leaves the list first: what the read allocates may fail, and a value half
  // read must not be read again over what it already holds.
  list->unlink(*this);
  switch (kind_) {
    case Kind::Node: list->read_node(*static_cast<NodeValue*>(entity_)); return;
    case Kind::Relationship: list->read_relationship(*static_cast<RelationshipValue*>(entity_)); return;
    case Kind::Path: {
      auto& path = *static_cast<PathValue*>(entity_);
      for (NodeValue& node : path.nodes) list->read_node(node);
      for (RelationshipValue& relationship : path.relationships) list->read_relationship(relationship);
      return;
    }
  }
}

void PendingEntities::add(NodeValue& node) { link(node.pending, &node, PendingLink::Kind::Node); }
void PendingEntities::add(RelationshipValue& relationship) {
  link(relationship.pending, &relationship, PendingLink::Kind::Relationship);
}
void PendingEntities::add(PathValue& path) { link(path.pending, &path, PendingLink::Kind::Path); }

// Adds at the front, so read_all_pending reads the newest value first. The old links are
// overwritten, so the value must not be on a list already.
void PendingEntities::link(PendingLink& l, void* entity, PendingLink::Kind kind) {
  l.list_ = this;
  l.entity_ = entity;
  l.kind_ = kind;
  l.prev_ = nullptr;
  l.next_ = first_;
  if (first_ != nullptr) first_->prev_ = &l;
  first_ = &l;
}

void PendingEntities::unlink(PendingLink& l) noexcept {
  if (l.prev_ != nullptr) {
    l.prev_->next_ = l.next_;
  } else {
    first_ = l.next_;
  }
  if (l.next_ != nullptr) l.next_->prev_ = l.prev_;
  l.list_ = nullptr;
  l.prev_ = l.next_ = nullptr;
}

// Ends because read unlinks the first value before reading it, even when that read throws.
void PendingEntities::read_all_pending() {
  while (first_ != nullptr) first_->read();
}

void PendingEntities::forget_pending() noexcept {
  while (first_ != nullptr) unlink(*first_);
}

}  // namespace kyv

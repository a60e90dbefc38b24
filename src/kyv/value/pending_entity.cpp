#include "kyv/value/pending_entity.h"

#include "kyv/value/value.h"

namespace kyv {

PendingLink::~PendingLink() {
  if (list_ != nullptr) list_->unlink(*this);
}

void PendingLink::read() {
  PendingEntities* list = list_;
  // Leaves the list first: what the read allocates may fail, and a value half
  // read must not be read again over what it already holds.
  list->unlink(*this);
  if (is_node_) {
    list->read_node(*static_cast<NodeValue*>(entity_));
  } else {
    list->read_relationship(*static_cast<RelationshipValue*>(entity_));
  }
}

void PendingEntities::add(NodeValue& node) { link(node.pending, &node, true); }
void PendingEntities::add(RelationshipValue& relationship) { link(relationship.pending, &relationship, false); }

void PendingEntities::link(PendingLink& l, void* entity, bool is_node) {
  l.list_ = this;
  l.entity_ = entity;
  l.is_node_ = is_node;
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

void PendingEntities::read_all_pending() {
  while (first_ != nullptr) first_->read();
}

void PendingEntities::forget_pending() noexcept {
  while (first_ != nullptr) unlink(*first_);
}

}  // namespace kyv

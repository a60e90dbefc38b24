// StableGraph<N, E>: a directed graph container with stable node and relationship
// slots addressed by 32-bit indexes.
//
// A slot index keeps addressing its element until that element is removed; the
// most recently freed slot is reused first. Each node heads two doubly linked
// lists threaded through the edge slots: its outgoing and its incoming edges, the
// newest at the head. Live slots are walked in ascending order.
//
// N and E carry an `id` that is never 0 while the slot is live (a free slot holds
// a default record, id 0). An edge slot keeps the ids of both endpoint records
// beside its links, so a walk reads one edge slot per step and never the far
// node's slot; the fields a walk reads sit together at the front of the slot.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "kyv/store/slot_chunks.h"

namespace kyv {

template <typename N, typename E>
class StableGraph {
 public:
  static constexpr uint32_t kEnd = 0xFFFFFFFFu;  // end of a list; never a slot

  struct alignas(32) NodeSlot {
    uint32_t out_head = kEnd;  // next free slot while the slot is free
    uint32_t in_head = kEnd;
    uint32_t out_count = 0;
    uint32_t in_count = 0;
    N weight{};
    bool live() const { return weight.id != 0; }
  };
  struct alignas(64) EdgeSlot {
    uint32_t next_out = kEnd;  // next free slot while the slot is free
    uint32_t next_in = kEnd;
    uint32_t prev_out = kEnd;
    uint32_t prev_in = kEnd;
    uint32_t source = kEnd;
    uint32_t target = kEnd;
    uint64_t source_id = 0;  // ids of the endpoint records
    uint64_t target_id = 0;
    E weight{};
    bool live() const { return weight.id != 0; }
  };

  uint32_t node_bound() const { return nodes_.size(); }
  uint32_t edge_bound() const { return edges_.size(); }
  uint64_t node_count() const { return node_count_; }
  uint64_t edge_count() const { return edge_count_; }

  bool node_live(uint32_t n) const { return n < nodes_.size() && nodes_[n].live(); }
  bool edge_live(uint32_t e) const { return e < edges_.size() && edges_[e].live(); }
  const NodeSlot& node(uint32_t n) const { return nodes_[n]; }
  NodeSlot& node(uint32_t n) { return nodes_[n]; }
  const EdgeSlot& edge(uint32_t e) const { return edges_[e]; }
  EdgeSlot& edge(uint32_t e) { return edges_[e]; }

  void reserve(size_t nodes, size_t edges) {
    nodes_.reserve(nodes);
    edges_.reserve(edges);
  }

  // `weight.id` must not be 0.
  uint32_t add_node(N weight) {
    uint32_t n;
    if (free_node_ != kEnd) {
      n = free_node_;
      free_node_ = nodes_[n].out_head;
    } else {
      n = take_new_slot(nodes_);
    }
    NodeSlot& s = nodes_[n];
    s.weight = std::move(weight);
    s.out_head = s.in_head = kEnd;
    s.out_count = s.in_count = 0;
    ++node_count_;
    return n;
  }

  // Both endpoints must be live; `weight.id` must not be 0.
  uint32_t add_edge(uint32_t from, uint32_t to, E weight) {
    uint32_t e;
    if (free_edge_ != kEnd) {
      e = free_edge_;
      free_edge_ = edges_[e].next_out;
    } else {
      e = take_new_slot(edges_);
    }
    NodeSlot& a = nodes_[from];
    NodeSlot& b = nodes_[to];
    EdgeSlot& s = edges_[e];
    s.weight = std::move(weight);
    s.source = from;
    s.target = to;
    s.source_id = a.weight.id;
    s.target_id = b.weight.id;
    s.prev_out = kEnd;
    s.next_out = a.out_head;
    if (a.out_head != kEnd) edges_[a.out_head].prev_out = e;
    a.out_head = e;
    ++a.out_count;
    s.prev_in = kEnd;
    s.next_in = b.in_head;
    if (b.in_head != kEnd) edges_[b.in_head].prev_in = e;
    b.in_head = e;
    ++b.in_count;
    ++edge_count_;
    return e;
  }

  // Unlinks a live edge from both lists (the others keep their order) and frees
  // its slot.
  E remove_edge(uint32_t e) {
    EdgeSlot& s = edges_[e];
    NodeSlot& a = nodes_[s.source];
    if (s.prev_out != kEnd) edges_[s.prev_out].next_out = s.next_out; else a.out_head = s.next_out;
    if (s.next_out != kEnd) edges_[s.next_out].prev_out = s.prev_out;
    --a.out_count;
    NodeSlot& b = nodes_[s.target];
    if (s.prev_in != kEnd) edges_[s.prev_in].next_in = s.next_in; else b.in_head = s.next_in;
    if (s.next_in != kEnd) edges_[s.next_in].prev_in = s.prev_in;
    --b.in_count;
    E out = std::move(s.weight);
    s.weight = E{};
    s.source = s.target = s.prev_out = s.next_in = s.prev_in = kEnd;
    s.source_id = s.target_id = 0;
    s.next_out = free_edge_;
    free_edge_ = e;
    --edge_count_;
    return out;
  }

  // Frees a live node slot; the node must have no edges left.
  N remove_node(uint32_t n) {
    NodeSlot& s = nodes_[n];
    N out = std::move(s.weight);
    s.weight = N{};
    s.in_head = kEnd;
    s.out_head = free_node_;
    free_node_ = n;
    --node_count_;
    return out;
  }

  // f(edge slot) for each edge of the list, from the head; f returns false to stop.
  template <typename F>
  bool for_each_out(uint32_t n, F&& f) const {
    for (uint32_t e = nodes_[n].out_head; e != kEnd; e = edges_[e].next_out)
      if (!f(e)) return false;
    return true;
  }
  template <typename F>
  bool for_each_in(uint32_t n, F&& f) const {
    for (uint32_t e = nodes_[n].in_head; e != kEnd; e = edges_[e].next_in)
      if (!f(e)) return false;
    return true;
  }

 private:
  template <typename Slots>
  static uint32_t take_new_slot(Slots& slots) {
    if (slots.size() >= kEnd) {
      std::fputs("kyv: graph store slot limit reached\n", stderr);
      std::abort();
    }
    return slots.emplace_back();
  }

  SlotChunks<NodeSlot> nodes_;
  SlotChunks<EdgeSlot> edges_;
  uint32_t free_node_ = kEnd;
  uint32_t free_edge_ = kEnd;
  uint64_t node_count_ = 0;
  uint64_t edge_count_ = 0;
};

}  // namespace kyv

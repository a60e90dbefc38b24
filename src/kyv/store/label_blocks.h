// The nodes of one label handed on a NodeBlock at a time (graph_backend.h's
// for_each_node_block_with_label), for the stores that keep a label's members
// as a SlotSet of node slots and find nodes by id through an IdSlotMap.
//
// The members are read a word of 64 slots at a time. Where the id map says that
// every member of the word sits in slot id - 1 (a graph that only grew), the ids
// are the slots plus one and no node record is read (a word of 64 members is
// written in one stretch); the others ask `id_of`.
//
// Thread-safety: a read of the store; as its other reads.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>

#include "kyv/store/graph_backend.h"
#include "kyv/store/id_slot_map.h"
#include "kyv/store/property_columns.h"
#include "kyv/store/rising_run.h"
#include "kyv/store/slot_set.h"

namespace kyv {

// Hands the members of `members` (null: none) to `visit` in blocks, ascending by
// slot, each with its id and its properties in `properties`; false when visit
// says stop. `id_of(slot)` gives the id of the node in a slot.
template <typename IdOf>
bool hand_on_label_blocks(const SlotSet* members, const IdSlotMap& ids, const PropertyColumns& properties, IdOf id_of,
                          NodeBlockVisitor visit) {
  if (members == nullptr || members->empty()) return true;
  auto block = std::make_unique<NodeBlock>();
  NodeBlock& b = *block;
  const bool walked = members->for_each_word([&](uint32_t base, uint64_t word) {
    const bool own = (word & ~ids.own_slots_word(base >> 6)) == 0;
    if (own && word == ~uint64_t{0} && b.size + 64 <= NodeBlock::kRows) {
      // 64 members in a row: their ids and handles rise with the slots.
      fill_rising(b.ids + b.size, 64, uint64_t{base} + 1);
      for (uint32_t k = 0; k < 64; ++k) b.properties[b.size + k] = PropertiesRef(properties, base + k);
      b.size += 64;
      return b.size < NodeBlock::kRows || b.hand_on(visit);
    }
    while (word != 0) {
      const uint32_t slot = base + static_cast<uint32_t>(std::countr_zero(word));
      word &= word - 1;
      b.ids[b.size] = own ? uint64_t{slot} + 1 : id_of(slot);
      b.properties[b.size] = PropertiesRef(properties, slot);
      if (++b.size == NodeBlock::kRows && !b.hand_on(visit)) return false;
    }
    return true;
  });
  return walked && b.hand_on(visit);
}

}  // namespace kyv

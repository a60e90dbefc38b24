// Taking deletions back: restore_node and restore_relationship bring records back
// under their own ids, into the slots and list places they had, without moving
// the id counters; refused restores change nothing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include "store_test_support.h"

namespace kyv::store_test {
namespace {

// Everything a reader of the store can see, in the store's own orders.
struct Picture {
  // The order vectors are compared as sequences, so a record that comes back elsewhere in the
  // store's walk makes two pictures differ even if its content is the same.
  std::vector<uint64_t> node_order, rel_order;
  std::map<uint64_t, std::string> nodes;  // labels in order, properties in order, lists
  std::map<uint64_t, std::string> rels;   // endpoints, type, properties
  std::map<std::string, std::vector<uint64_t>> by_label;
  uint64_t node_count = 0, edge_count = 0;
  // Memberwise, so equality covers the counts, both walks, the records' text and the label lists.
  // The id counters are not in the picture; tests that care about them compare next_node_id and
  // next_relationship_id separately.
  bool operator==(const Picture&) const = default;
};

std::string text_of(const IntProps& p) {
  std::string out;
  for (const auto& [k, v] : p) out += k + "=" + std::to_string(v) + ",";
  return out;
}

// A relationship 7 whose other end is node 3 adds "7@3 ", so the same entries in another order
// give a different text.
std::string list_text(const std::vector<AdjacentRelationship>& list) {
  std::string out;
  for (const auto& r : list) out += std::to_string(r.relationship.id()) + "@" + std::to_string(r.other_node_id) + " ";
  return out;
}

Picture picture(const GraphBackend& s) {
  Picture p;
  p.node_count = s.node_count();
  p.edge_count = s.edge_count();
  for (const NodeView& n : s.all_nodes()) {
    p.node_order.push_back(n.id());
    std::string labels;
    for (const auto& l : n.labels()) labels += l + ":";
    // The adjacency lists go into the node's text, so a relationship put back at another list
    // position shows up in nodes, while rels stays equal.
    p.nodes[n.id()] = labels + " {" + text_of(int_props(n.properties())) + "} out " +
                      list_text(s.outgoing_relationships(n.id())) + "in " + list_text(s.incoming_relationships(n.id()));
  }
  for (const RelationshipView& r : s.all_relationships()) {
    p.rel_order.push_back(r.id());
    auto ends = s.relationship_endpoints(r.id());
    p.rels[r.id()] = std::to_string(ends->start_node_id) + "-" + r.rel_type() + "{" +
                     text_of(int_props(r.properties())) + "}->" + std::to_string(ends->end_node_id);
  }
  for (const char* l : {"A", "B"}) {
    std::vector<uint64_t> ids;
    for (const NodeView& n : s.nodes_by_label(l)) ids.push_back(n.id());
    // Sorted, so by_label tells which nodes carry the label and not the order in which
    // nodes_by_label yields them.
    std::sort(ids.begin(), ids.end());
    p.by_label[l] = ids;
  }
  return p;
}

// One deletion as the undo journal notes it.
struct Deleted {
  // Tells which fields count: when true, node_record; when false, rel_record, start, end and
  // place. The endpoints are kept beside the record because restore_relationship takes them as
  // separate arguments.
  bool node = false;
  GraphNode node_record;
  GraphEdge rel_record;
  uint64_t start = 0, end = 0;
  std::optional<RelationshipPlace> place;
};

template <typename Store>
class Restore : public ::testing::Test {
 protected:
  void SetUp() override {
    // a hub with parallel, incoming and self-loop relationships, and neighbours
    // whose lists hold relationships older and newer than the hub's.
    for (int i = 0; i < 6; ++i)
      n.push_back(s.create_node({i % 2 ? "A" : "B", "A"}, props({{"k", i}, {"j", -i}})));
    for (int i = 0; i < 20; ++i) {
      // i * 7 % 6 equals i % 6 and i * 5 % 4 equals i % 4. So i = 7 links n[1] to n[3], i = 0 and
      // i = 12 are parallel self-loops on n[0], and i = 4 and i = 16 both run from n[4] to n[0].
      // With the two added after the loop there are 22 relationships, and the tests choose their
      // victims by these indexes.
      uint64_t a = n[static_cast<size_t>(i * 7 % 6)], b = n[static_cast<size_t>(i * 5 % 4)];
      auto r = s.create_relationship(a, b, i % 3 ? "X" : "Y", props({{"w", i}}));
      ASSERT_TRUE(r.ok());
      r_ids.push_back(r.value());
    }
    ASSERT_TRUE(s.create_relationship(n[0], n[0], "X", {}).ok());
    ASSERT_TRUE(s.create_relationship(n[0], n[1], "X", {}).ok());
  }

  Deleted delete_rel(uint64_t id) {
    Deleted d;
    // Endpoints and place have to be read while the relationship is still live; undo needs both,
    // and the record returned by the deletion is stored without them.
    auto ends = s.relationship_endpoints(id);
    d.place = s.relationship_place(id);
    EXPECT_TRUE(ends && d.place);
    auto rec = s.delete_relationship(id);
    EXPECT_TRUE(rec.ok());
    d.rel_record = rec.value();
    d.start = ends->start_node_id;
    d.end = ends->end_node_id;
    return d;
  }
  // A detach delete taken apart the way the undo journal takes it apart.
  void detach(uint64_t id, std::vector<Deleted>& log) {
    // The ids are gathered before the first deletion and without repeats, so a relationship listed
    // twice, as a self-loop may be, is not passed to delete_rel a second time.
    std::vector<uint64_t> ids;
    for (const auto& r : s.node_relationships(id))
      if (std::find(ids.begin(), ids.end(), r.relationship.id()) == ids.end()) ids.push_back(r.relationship.id());
    for (uint64_t r : ids) log.push_back(delete_rel(r));
    auto rec = s.delete_node(id);
    ASSERT_TRUE(rec.ok());
    log.push_back(Deleted{true, rec.value(), {}, 0, 0, std::nullopt});
  }
  void undo(const std::vector<Deleted>& log, bool with_places = true) {
    // Walking backwards matters twice. detach logs a node after its relationships, so in reverse
    // the node is live again before they need it as an endpoint. And a noted place describes the
    // store just before that deletion, a state that is reached again once the later ones are
    // undone.
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      auto st = it->node ? s.restore_node(it->node_record)
                         : s.restore_relationship(it->start, it->end, it->rel_record,
                                                  with_places ? it->place : std::nullopt);
      ASSERT_TRUE(st.ok()) << st.error().to_string();
    }
  }

  Store s;
  std::vector<uint64_t> n, r_ids;
};

TYPED_TEST_SUITE(Restore, AllStores);

TYPED_TEST(Restore, DetachDeletesTakenBackNewestFirstLeaveNoTrace) {
  auto& s = this->s;
  const Picture before = picture(s);
  // Read before any deletion: the restores must neither advance the counters nor wind them back.
  const uint64_t next_node = s.next_node_id(), next_rel = s.next_relationship_id();
  std::vector<Deleted> log;
  this->detach(this->n[0], log);
  this->detach(this->n[3], log);
  log.push_back(this->delete_rel(this->r_ids[5]));
  // Shows that the deletions are visible in a picture, so the equality after undo means something.
  EXPECT_NE(picture(s), before);
  this->undo(log);
  EXPECT_EQ(picture(s), before);
  EXPECT_EQ(s.next_node_id(), next_node);
  EXPECT_EQ(s.next_relationship_id(), next_rel);
  // The next creations take the ids they would have taken.
  EXPECT_EQ(s.create_node({}, {}), next_node);
  // Runs into n[0], which was deleted and restored, so it also shows that the restored node
  // accepts new relationships.
  EXPECT_EQ(s.create_relationship(this->n[1], this->n[0], "Z", {}).value(), next_rel);
}

TYPED_TEST(Restore, CreationsInBetweenAreTakenBackToo) {
  // The journal's order: delete, create (reusing the freed slot), take the
  // creation back, then the deletion.
  auto& s = this->s;
  const Picture before = picture(s);
  std::vector<Deleted> log;
  log.push_back(this->delete_rel(this->r_ids[4]));
  this->detach(this->n[5], log);
  uint64_t fresh = s.create_node({"B"}, {});
  auto extra = s.create_relationship(fresh, this->n[1], "X", {});
  ASSERT_TRUE(extra.ok());
  // The newest creation goes first, so fresh has no relationships left when it is detached. Both
  // must be gone before undo starts, since they may occupy slots that the logged deletions freed
  // and the noted places name.
  ASSERT_TRUE(s.delete_relationship(extra.value()).ok());
  ASSERT_TRUE(s.detach_delete_node(fresh).ok());
  this->undo(log);
  EXPECT_EQ(picture(s), before);
}

TYPED_TEST(Restore, WithoutAPlaceTheStoreChoosesItsListPosition) {
  // The stable stores put a relationship back by id wherever it goes; without
  // the noted place the NetworKit-style store appends it to both lists.
  auto& s = this->s;
  const Picture before = picture(s);
  auto out_before = ids_of(s.outgoing_relationships(this->n[1]));
  auto in_before = ids_of(s.incoming_relationships(this->n[3]));
  std::vector<Deleted> log;
  const uint64_t victim = this->r_ids[7];  // n1 -> n3, in the middle of both lists
  log.push_back(this->delete_rel(victim));
  this->undo(log, false);
  if constexpr (StoreTraits<TypeParam>::kNewestFirst) {
    EXPECT_EQ(picture(s), before);
  } else {
    // The deletion moved the last entry into the gap; the restore appends.
    auto moved_last = [&](std::vector<uint64_t> list) {
      *std::find(list.begin(), list.end(), victim) = list.back();
      // Must come after the gap has been filled from list.back(), or the last entry would be lost.
      // For a list a, v, b, c with victim v, the first step gives a, c, b, c and this one a, c, b,
      // v.
      list.back() = victim;
      return list;
    };
    EXPECT_EQ(ids_of(s.outgoing_relationships(this->n[1])), moved_last(out_before));
    EXPECT_EQ(ids_of(s.incoming_relationships(this->n[3])), moved_last(in_before));
    // Only rels is compared with the earlier picture, because the node texts contain the two lists
    // whose order has just changed.
    EXPECT_EQ(picture(s).rels, before.rels);
  }
}

TYPED_TEST(Restore, StableListsTakeRelationshipsBackInIdOrderWhateverTheOrder) {
  // For a store without kNewestFirst the body is empty and the test passes without checking
  // anything.
  if constexpr (StoreTraits<TypeParam>::kNewestFirst) {
    auto& s = this->s;
    const Picture before = picture(s);
    std::vector<Deleted> log;
    // Four of these end at n[3], whose incoming list, by index, shrinks from 19, 15, 11, 7, 3 to
    // just 7. Restored in the logged order it grows to 7, 3, then 15, 7, 3, then 19, 15, 7, 3, and
    // at last 11 has to go between 15 and 7. No place is passed, so the id alone must decide the
    // position.
    for (size_t i : {3u, 15u, 8u, 0u, 19u, 11u}) log.push_back(this->delete_rel(this->r_ids[i]));
    // Out of order: oldest deletion first.
    for (const auto& d : log) ASSERT_TRUE(s.restore_relationship(d.start, d.end, d.rel_record).ok());
    auto p = picture(s);
    EXPECT_EQ(p.nodes, before.nodes);  // lists in descending id again
    EXPECT_EQ(p.rels, before.rels);
  }
}

TYPED_TEST(Restore, RefusalsChangeNothing) {
  auto& s = this->s;
  const uint64_t gone = this->n[2];
  const uint64_t live = this->n[1];
  std::vector<Deleted> log;
  this->detach(gone, log);
  const Deleted rel = log.front();  // a relationship of the deleted node
  const GraphNode gone_node = log.back().node_record;
  const uint64_t rel_to_keep = s.all_relationships().front().id();
  // Taken after the detach, so the baseline for the refusals is a store that already has a deleted
  // node and freed relationship ids.
  const Picture before = picture(s);
  const uint64_t next_node = s.next_node_id(), next_rel = s.next_relationship_id();
  // For a self-loop this is gone as well; the dead start and dead end cases then still expect gone
  // in the message.
  const uint64_t other_end = rel.start == gone ? rel.end : rel.start;

  struct Case {
    const char* name;
    std::function<ExecStatus()> call;
    std::string error;
  };
  // Each call is meant to have one reason for refusal. The dead endpoint cases use a relationship
  // id that is free again, and the bad relationship ids are tried between live endpoints.
  // next_node and next_rel are the lowest ids not yet handed out, so they test the boundary
  // itself.
  const std::vector<Case> cases{
      {"live node id", [&] { return s.restore_node(GraphNode{live, {}, {}}); },
       "Constraint violation: Cannot restore node " + std::to_string(live) + ": the id is in use"},
      {"node id never handed out", [&] { return s.restore_node(GraphNode{next_node, {}, {}}); },
       "Constraint violation: Cannot restore node " + std::to_string(next_node) + ": the id was never handed out"},
      {"node id 0", [&] { return s.restore_node(GraphNode{0, {}, {}}); },
       "Constraint violation: Cannot restore node 0: the id was never handed out"},
      {"dead start", [&] { return s.restore_relationship(gone, other_end, rel.rel_record); },
       "Node not found: " + std::to_string(gone)},
      {"dead end", [&] { return s.restore_relationship(other_end, gone, rel.rel_record); },
       "Node not found: " + std::to_string(gone)},
      {"both unknown: the start is named", [&] { return s.restore_relationship(900, 901, rel.rel_record); },
       "Node not found: 900"},
      {"live relationship id", [&] { return s.restore_relationship(live, live, GraphEdge{rel_to_keep, "X", {}}); },
       "Constraint violation: Cannot restore relationship " + std::to_string(rel_to_keep) + ": the id is in use"},
      {"relationship id never handed out",
       [&] { return s.restore_relationship(live, live, GraphEdge{next_rel, "X", {}}); },
       "Constraint violation: Cannot restore relationship " + std::to_string(next_rel) +
           ": the id was never handed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = c.call();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().to_string(), c.error);
    EXPECT_EQ(picture(s), before);
    EXPECT_EQ(s.next_node_id(), next_node);
    EXPECT_EQ(s.next_relationship_id(), next_rel);
  }
  // Restoring the node twice: the second is refused.
  ASSERT_TRUE(s.restore_node(gone_node).ok());
  EXPECT_FALSE(s.restore_node(gone_node).ok());
  // One more than the baseline: the first restore added the node and the refused second one added
  // nothing.
  EXPECT_EQ(s.node_count(), before.node_count + 1);
}

TYPED_TEST(Restore, IndexesFollowRestoredRecords) {
  auto& s = this->s;
  std::map<uint64_t, std::optional<RelationshipPlace>> places;
  // Noted for all relationships before the deletion, so that the places after undo can be compared
  // with the original ones and not just with what the log recorded.
  for (const RelationshipView& r : s.all_relationships()) places[r.id()] = s.relationship_place(r.id());
  std::vector<Deleted> log;
  this->detach(this->n[4], log);
  // Nodes with an even index carry B, that is n[0], n[2] and n[4]; without n[4] two remain.
  EXPECT_EQ(s.nodes_by_label("B").size(), 2u);
  EXPECT_FALSE(s.get_node(this->n[4]).has_value());
  this->undo(log);
  EXPECT_EQ(s.nodes_by_label("B").size(), 3u);
  EXPECT_EQ(sorted_labels(s.get_node(this->n[4])->labels()), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(int_props(s.get_node(this->n[4])->properties()), (IntProps{{"k", 4}, {"j", -4}}));
  for (const auto& d : log) {
    if (d.node) continue;
    auto v = s.get_relationship(d.rel_record.id);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->rel_type(), d.rel_record.rel_type);
    EXPECT_EQ(s.relationship_place(d.rel_record.id), places.at(d.rel_record.id));
  }
  // The label and type indexes hold exactly the live records.
  auto index_matches = [&](const std::string& key, bool label) {
    // want comes from a full scan of the live records and got from the index, so a stale entry
    // left by the deletion and an entry missing after the restore both show up as a difference.
    std::vector<uint64_t> want, got;
    if (label) {
      for (const NodeView& v : s.all_nodes())
        if (v.labels().contains(key)) want.push_back(v.id());
    } else {
      for (const RelationshipView& v : s.all_relationships())
        if (v.rel_type() == key) want.push_back(v.id());
    }
    if constexpr (std::is_same_v<TypeParam, NetworKitBackend>) {
      got = label ? s.label_members(key) : s.type_members(key);
    } else {
      // These indexes hold slots instead of ids, so the expected ids are translated first. Both
      // sides are sorted afterwards, so index order is not tested.
      for (uint64_t& id : want) id = label ? s.node_slot(id) : s.relationship_slot(id);
      for (uint32_t slot : label ? s.label_slots(key) : s.type_slots(key)) got.push_back(slot);
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << key;
  };
  for (const char* l : {"A", "B"}) index_matches(l, true);
  for (const char* t : {"X", "Y"}) index_matches(t, false);
}

// The batch deletes against the single ones: the same store after (lists, slots
// and the ids of the next creations), whether the store's own batch or the
// interface's default, with the records kept or not; rollback_deletions leaves
// no trace.
TYPED_TEST(Restore, BatchDeletesAreTheSingleOnesAndAreTakenBack) {
  // Stores built as the fixture's: the same ids.
  auto fresh = [] {
    auto g = std::make_unique<TypeParam>();
    std::vector<uint64_t> n;
    for (int i = 0; i < 6; ++i) n.push_back(g->create_node({i % 2 ? "A" : "B", "A"}, props({{"k", i}, {"j", -i}})));
    for (int i = 0; i < 20; ++i)
      (void)g->create_relationship(n[static_cast<size_t>(i * 7 % 6)], n[static_cast<size_t>(i * 5 % 4)],
                                   i % 3 ? "X" : "Y", props({{"w", i}}));
    (void)g->create_relationship(n[0], n[0], "X", {});
    (void)g->create_relationship(n[0], n[1], "X", {});
    return g;
  };
  // The ids from the fixture's store are used on the twin and on each g too. That works because
  // fresh repeats the same creations in the same order, which the picture comparison of the twin
  // confirms.
  const uint64_t n0 = this->n[0], n3 = this->n[3], n4 = this->n[4];
  const uint64_t r5 = this->r_ids[5], r9 = this->r_ids[9];
  const Picture before = picture(this->s);
  auto twin = fresh();
  ASSERT_EQ(picture(*twin), before);
  for (uint64_t r : {r9, r5}) ASSERT_TRUE(twin->delete_relationship(r).ok());
  for (uint64_t id : {n3, n0, n4}) ASSERT_TRUE(twin->detach_delete_node(id).ok());
  // The reference for the batches. Of the 22 relationships 17 are gone: r9 and r5 by name, five
  // with n3, nine with n0 and one with n4, whose other two had already gone with n0.
  const Picture after = picture(*twin);
  const uint64_t twin_node = twin->create_node({"B"}, {});
  ASSERT_TRUE(twin->create_relationship(this->n[1], twin_node, "Z", {}).ok());
  const Picture after_creations = picture(*twin);

  // Four runs, each on a new store, since the batch deletes change it. The qualified
  // GraphBackend:: calls bypass virtual dispatch and so run the interface's default even where the
  // store overrides it.
  for (bool own : {true, false}) {
    for (bool keep : {true, false}) {
      SCOPED_TRACE(std::string(own ? "own" : "default") + (keep ? ", kept" : ""));
      auto g = fresh();
      const uint64_t next_node = g->next_node_id(), next_rel = g->next_relationship_id();
      DeletedEntities kept;
      DeletedEntities* keeping = keep ? &kept : nullptr;
      // Ids named twice go once.
      const std::vector<uint64_t> rels{r9, r5, r9}, nodes{n3, n0, n3, n4};
      ASSERT_TRUE((own ? g->delete_relationships(rels, keeping)
                       : g->GraphBackend::delete_relationships(rels, keeping)).ok());
      auto attached = own ? g->delete_nodes(nodes, true, keeping) : g->GraphBackend::delete_nodes(nodes, true, keeping);
      ASSERT_TRUE(attached.ok()) << attached.error().to_string();
      EXPECT_EQ(picture(*g), after);
      // delete_nodes counts just the relationships it removes itself, here 15; the 2 are r9 and
      // r5, deleted before. Those between n4 and n0 touch two deleted nodes and still count once.
      EXPECT_EQ(*attached + 2, before.edge_count - after.edge_count);
      if (keep) {
        ASSERT_EQ(kept.nodes.size(), 3u);
        EXPECT_EQ(kept.relationships.size(), before.edge_count - after.edge_count);
        // With n3 named twice, three nodes kept and n4 last, the repeated id has left no second
        // record.
        EXPECT_EQ(kept.nodes.back().node.id, n4);
        g->rollback_deletions(kept);
        EXPECT_EQ(picture(*g), before);
        EXPECT_EQ(g->next_node_id(), next_node);
        EXPECT_EQ(g->next_relationship_id(), next_rel);
      } else {
        // The next creations reuse what the single deletions free.
        EXPECT_EQ(g->create_node({"B"}, {}), twin_node);
        ASSERT_TRUE(g->create_relationship(this->n[1], twin_node, "Z", {}).ok());
        EXPECT_EQ(picture(*g), after_creations);
      }
    }
  }
}

TYPED_TEST(Restore, BatchDeleteRefusalsChangeNothing) {
  auto& s = this->s;
  // A node without relationships, placed first in the batches below. A batch that deleted as it
  // went would already have removed it when it met the id it must refuse, and the picture would
  // differ.
  const uint64_t lone = s.create_node({"A"}, {});
  const Picture before = picture(s);
  // The batch must give the same message as the single delete. This refused call comes after the
  // picture was taken, so the comparisons below also show that it changed nothing.
  const std::string refusal = s.delete_node(this->n[2]).error().to_string();
  struct Case {
    const char* name;
    std::function<ExecStatus()> call;
    std::string error;
  };
  // Drops the count of a successful delete_nodes, so that node and relationship calls fit the same
  // Case type.
  auto status = [](ExecResult<uint64_t> r) -> ExecStatus {
    if (!r.ok()) return r.take_error();
    return Unit{};
  };
  const std::vector<uint64_t> plain{lone, this->n[2], this->n[1]}, unknown{lone, 900, 901};
  const std::vector<uint64_t> rels{this->r_ids[1], 777};
  const std::vector<Case> cases{
      {"a node with relationships", [&] { return status(s.delete_nodes(plain, false, nullptr)); }, refusal},
      {"default: a node with relationships",
       [&] { return status(s.GraphBackend::delete_nodes(plain, false, nullptr)); }, refusal},
      {"unknown node", [&] { return status(s.delete_nodes(unknown, true, nullptr)); }, "Node not found: 900"},
      {"default: unknown node", [&] { return status(s.GraphBackend::delete_nodes(unknown, true, nullptr)); },
       "Node not found: 900"},
      {"unknown relationship", [&] { return s.delete_relationships(rels, nullptr); }, "Relationship not found: 777"},
      {"default: unknown relationship", [&] { return s.GraphBackend::delete_relationships(rels, nullptr); },
       "Relationship not found: 777"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = c.call();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().to_string(), c.error);
    EXPECT_EQ(picture(s), before);
  }
  // A plain delete of nodes without relationships goes through.
  const std::vector<uint64_t> alone{lone};
  DeletedEntities kept;
  auto gone = s.delete_nodes(alone, false, &kept);
  ASSERT_TRUE(gone.ok());
  // The result counts attached relationships and not nodes, so deleting lone gives 0.
  EXPECT_EQ(*gone, 0u);
  ASSERT_EQ(kept.nodes.size(), 1u);
  EXPECT_EQ(kept.nodes[0].node.id, lone);
  s.rollback_deletions(kept);
  EXPECT_EQ(picture(s), before);
}

}  // namespace
}  // namespace kyv::store_test

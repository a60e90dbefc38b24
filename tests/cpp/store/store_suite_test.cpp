// The cases every store must pass; where the stores differ on purpose (first
// relationship id, adjacency order, refusal text) the expectation comes from
// StoreTraits.
#include <gtest/gtest.h>

#include "store_test_support.h"

namespace kyv::store_test {
namespace {

// Runs one set of cases on a fresh store of each type in AllStores, through the calls the stores
// share. The fixture's helpers create nodes and relationships and turn a creation order into the
// order the store lists them in, so one expectation serves stores that list oldest first and
// newest first. A case then changes the store and reads the result back by id, by label, by
// adjacency list, by visitor or by path search. Failed calls are checked by error text or kind,
// often followed by a check that nothing changed.
template <typename Store>
class StoreSuite : public ::testing::Test {
 protected:
  using Traits = StoreTraits<Store>;
  // Relationship ids are expected as this plus an offset, since the stores do not all start
  // counting at the same number.
  static constexpr uint64_t R0 = Traits::kFirstRelationshipId;

  uint64_t node(std::vector<std::string> labels = {}, IntProps p = {}) {
    return store.create_node(std::move(labels), props(p));
  }
  // Uses EXPECT because a fatal gtest assertion needs a function returning void. On failure the
  // case is marked failed and goes on with 0 instead of reading a value that is not there.
  uint64_t rel(uint64_t a, uint64_t b, std::string type = "T") {
    auto r = store.create_relationship(a, b, std::move(type), {});
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : 0;
  }
  // The two lists in the store's order, given creation order oldest first.
  std::vector<uint64_t> in_store_order(std::vector<uint64_t> oldest_first) {
    // For a store that lists the newest first, r1, r2, r3 becomes r3, r2, r1; otherwise the list
    // is returned as given.
    if (Traits::kNewestFirst) std::reverse(oldest_first.begin(), oldest_first.end());
    return oldest_first;
  }

  Store store;
};

TYPED_TEST_SUITE(StoreSuite, AllStores);

TYPED_TEST(StoreSuite, IdsComeFromCountersAndAreNeverReused) {
  auto& s = this->store;
  EXPECT_EQ(s.node_count(), 0u);
  uint64_t a = this->node();
  EXPECT_EQ(a, 1u);
  // The store is empty again at this point, and the next node must still get id 2: the id comes
  // from a counter, not from the number of nodes.
  ASSERT_TRUE(s.delete_node(a).ok());
  uint64_t b = this->node();
  EXPECT_EQ(b, 2u);
  uint64_t c = this->node();

  // `from` is tested first; a failed create consumes no id.
  auto both_unknown = s.create_relationship(90, 91, "T", {});
  ASSERT_FALSE(both_unknown.ok());
  EXPECT_EQ(both_unknown.error().to_string(), "Node not found: 90");
  auto to_unknown = s.create_relationship(b, 91, "T", {});
  ASSERT_FALSE(to_unknown.ok());
  EXPECT_EQ(to_unknown.error().to_string(), "Node not found: 91");
  // Two creates have failed by now, and the first one that succeeds still gets the store's first
  // id.
  EXPECT_EQ(this->rel(b, c), this->R0);
  uint64_t second = this->rel(b, c);
  EXPECT_EQ(second, this->R0 + 1);
  ASSERT_TRUE(s.delete_relationship(second).ok());
  // The deleted relationship had the highest id, R0 + 1, and even that one is not given out again.
  EXPECT_EQ(this->rel(c, b), this->R0 + 2);
  EXPECT_EQ(s.node_count(), 2u);
  EXPECT_EQ(s.edge_count(), 2u);
}

TYPED_TEST(StoreSuite, LabelsCollapseAndFollowAddAndRemove) {
  auto& s = this->store;
  uint64_t a = this->node({"A", "B", "A"});
  // Labels are compared sorted, so the case does not depend on the order a store keeps them in.
  EXPECT_EQ(sorted_labels(s.get_node(a)->labels()), (std::vector<std::string>{"A", "B"}));
  // Adding a label the node already has succeeds and changes nothing; a second entry would show in
  // the label count or in the list by label.
  ASSERT_TRUE(s.add_label(a, "A").ok());
  EXPECT_EQ(s.get_node(a)->labels().size(), 2u);
  EXPECT_EQ(s.nodes_by_label("A").size(), 1u);

  // A label the node does not have is no error: the call succeeds and answers false. Only an
  // unknown node makes it fail, as checked at the end.
  auto removed = s.remove_label(a, "C");
  ASSERT_TRUE(removed.ok());
  EXPECT_FALSE(removed.value());
  ASSERT_TRUE(s.remove_label(a, "A").value());
  EXPECT_TRUE(s.nodes_by_label("A").empty());
  // The list for "A" has just become empty. It must fill again with b alone, without the node that
  // lost the label.
  uint64_t b = this->node();
  ASSERT_TRUE(s.add_label(b, "A").ok());
  auto listed = s.nodes_by_label("A");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id(), b);

  LabelSet set(std::vector<std::string>{"X", "Y"});
  uint64_t c = s.create_node_with_label_set(std::move(set), props({{"k", 1}}));
  // Both ways of creating a node draw from the same id counter.
  EXPECT_EQ(c, b + 1);
  EXPECT_EQ(sorted_labels(s.get_node(c)->labels()), (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(s.nodes_by_label("Y").size(), 1u);

  EXPECT_EQ(s.add_label(77, "A").error().to_string(), "Node not found: 77");
  EXPECT_EQ(s.remove_label(77, "A").error().to_string(), "Node not found: 77");
}

TYPED_TEST(StoreSuite, PropertiesKeepInsertionOrder) {
  auto& s = this->store;
  uint64_t a = this->node({}, {{"a", 1}, {"b", 2}, {"c", 3}});
  // Taking out the middle key must close the gap and keep a before c, not move the last key into
  // its place.
  auto removed = s.remove_node_property(a, "b");
  ASSERT_TRUE(removed.ok());
  ASSERT_TRUE(removed.value().has_value());
  EXPECT_EQ(removed.value()->as_int(), 2);
  EXPECT_EQ(int_props(s.get_node(a)->properties()), (IntProps{{"a", 1}, {"c", 3}}));
  // Setting a key that exists keeps its place and changes only the value, while a new key goes to
  // the end: a 10, c 3, d 4.
  ASSERT_TRUE(s.set_node_property(a, "a", PropertyValue::integer(10)).ok());
  ASSERT_TRUE(s.set_node_property(a, "d", PropertyValue::integer(4)).ok());
  EXPECT_EQ(int_props(s.get_node(a)->properties()), (IntProps{{"a", 10}, {"c", 3}, {"d", 4}}));

  // A missing key on a known node is a success holding no value; an unknown node is an error.
  // Callers can tell the two apart.
  auto missing = s.remove_node_property(a, "zz");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.value().has_value());
  EXPECT_EQ(s.remove_node_property(99, "a").error().to_string(), "Node not found: 99");
  EXPECT_EQ(s.set_node_property(99, "a", PropertyValue::integer(1)).error().to_string(), "Node not found: 99");

  uint64_t r = this->rel(a, a);
  ASSERT_TRUE(s.set_relationship_property(r, "w", PropertyValue::integer(5)).ok());
  EXPECT_EQ(int_props(s.get_relationship(r)->properties()), (IntProps{{"w", 5}}));
  EXPECT_EQ(s.remove_relationship_property(r, "w").value()->as_int(), 5);
  // The relationship is deleted so that the same id, valid a moment ago, must now be refused for
  // both setting and removing.
  ASSERT_TRUE(s.delete_relationship(r).ok());
  EXPECT_EQ(s.set_relationship_property(r, "w", PropertyValue::integer(1)).error().to_string(),
            "Relationship not found: " + std::to_string(r));
  EXPECT_EQ(s.remove_relationship_property(r, "w").error().kind, ExecutionError::Kind::RelationshipNotFound);
}

// every_node_holds_key answers from the key's column: true only while every
// live node holds a value of the column's one typed kind (a column of mixed
// kinds may hold a null, so it answers false until it empties).
TYPED_TEST(StoreSuite, EveryNodeHoldsKeyFollowsWritesAndDeletes) {
  auto& s = this->store;
  const PropertyKey v = intern_property_key("v");
  EXPECT_FALSE(s.every_node_holds_key(v));  // no nodes
  const uint64_t a = this->node({}, {{"v", 1}});
  const uint64_t b = this->node({}, {{"v", 2}});
  EXPECT_TRUE(s.every_node_holds_key(v));
  // One node without the key is enough to turn the answer to false, and giving it a value turns it
  // back.
  const uint64_t c = this->node();
  EXPECT_FALSE(s.every_node_holds_key(v));
  ASSERT_TRUE(s.set_node_property(c, "v", PropertyValue::integer(3)).ok());
  EXPECT_TRUE(s.every_node_holds_key(v));
  ASSERT_TRUE(s.remove_node_property(c, "v").ok());
  EXPECT_FALSE(s.every_node_holds_key(v));
  ASSERT_TRUE(s.delete_node(c).ok());  // a deleted node holds nothing
  EXPECT_TRUE(s.every_node_holds_key(v));
  // All live nodes still hold "v" here, but one value is an integer and the other a float, so the
  // answer is false for the mix of kinds alone.
  ASSERT_TRUE(s.set_node_property(b, "v", PropertyValue::floating(0.5)).ok());  // mixed kinds
  EXPECT_FALSE(s.every_node_holds_key(v));
  // Node c is gone, so removing the key from a and b leaves the column without values. The
  // integers set next start it again with one kind.
  ASSERT_TRUE(s.remove_node_property(a, "v").ok());
  ASSERT_TRUE(s.remove_node_property(b, "v").ok());
  ASSERT_TRUE(s.set_node_property(a, "v", PropertyValue::integer(5)).ok());
  ASSERT_TRUE(s.set_node_property(b, "v", PropertyValue::integer(6)).ok());
  EXPECT_TRUE(s.every_node_holds_key(v));  // typed again once emptied
  EXPECT_FALSE(s.every_node_holds_key(intern_property_key("w")));
}

// An exchange hands back what it replaced (value and place among the
// properties, or none for a new key) and leaves the map a set would leave.
TYPED_TEST(StoreSuite, ExchangesHandBackWhatTheyReplaced) {
  auto& s = this->store;
  const uint64_t a = this->node({}, {{"a", 1}, {"b", 2}});
  const uint64_t r = this->rel(a, a);
  // The relationship gets the same starting map as the node, so one table of cases serves both.
  ASSERT_TRUE(s.replace_relationship_properties(r, props({{"a", 1}, {"b", 2}})).ok());
  // before is empty when the key is new. position is compared only when there was an earlier
  // value, so the 0 in the row that adds "c" is never looked at.
  struct Case {
    const char* key;
    int64_t value;
    std::optional<int64_t> before;
    size_t position;
    IntProps after;
  };
  // The rows run in order on the same node and relationship, and the map after one row is where
  // the next begins. Reordering them breaks the expectations: the last row finds "c" at position 2
  // only because the second row added it.
  const Case cases[] = {
      {"b", 20, 2, 1, {{"a", 1}, {"b", 20}}},
      {"c", 3, std::nullopt, 0, {{"a", 1}, {"b", 20}, {"c", 3}}},
      {"a", 10, 1, 0, {{"a", 10}, {"b", 20}, {"c", 3}}},
      {"c", 30, 3, 2, {{"a", 10}, {"b", 20}, {"c", 30}}},
  };
  for (const Case& c : cases) {
    auto on_node = s.exchange_node_property(a, intern_property_key(c.key), PropertyValue::integer(c.value));
    auto on_rel = s.exchange_relationship_property(r, intern_property_key(c.key), PropertyValue::integer(c.value));
    for (auto* replaced : {&on_node, &on_rel}) {
      ASSERT_TRUE(replaced->ok()) << c.key;
      EXPECT_EQ((*replaced)->before.has_value(), c.before.has_value()) << c.key;
      if (c.before) {
        EXPECT_EQ((*replaced)->before->as_int(), *c.before) << c.key;
        EXPECT_EQ((*replaced)->position, c.position) << c.key;
      }
    }
    EXPECT_EQ(int_props(s.get_node(a)->properties()), c.after) << c.key;
    EXPECT_EQ(int_props(s.get_relationship(r)->properties()), c.after) << c.key;
  }
  EXPECT_EQ(s.exchange_node_property(404, intern_property_key("a"), PropertyValue::integer(1)).error().to_string(),
            "Node not found: 404");
  // r is the only relationship made here, so r + 100 is an id that was never given out.
  EXPECT_EQ(s.exchange_relationship_property(r + 100, intern_property_key("a"), PropertyValue::integer(1))
                .error()
                .to_string(),
            "Relationship not found: " + std::to_string(r + 100));
}

TYPED_TEST(StoreSuite, ReplacedMapsShowAtOnce) {
  auto& s = this->store;
  uint64_t a = this->node({"A"}, {{"x", 1}});
  ASSERT_TRUE(s.replace_node_properties(a, props({{"a", 1}})).ok());
  // "x" is gone: a replacement does not merge with the earlier map.
  EXPECT_EQ(int_props(s.get_node(a)->properties()), (IntProps{{"a", 1}}));
  ASSERT_TRUE(s.set_node_property(a, "b", PropertyValue::integer(2)).ok());
  // Reads the properties into a map of its own, adds to it and puts it back. The "b" set just
  // before must be in that map, or the replacement would lose it.
  PropertyMap more = s.get_node(a)->properties().to_map();
  more.insert("c", PropertyValue::integer(3));
  ASSERT_TRUE(s.replace_node_properties(a, std::move(more)).ok());
  EXPECT_EQ(int_props(s.get_node(a)->properties()), (IntProps{{"a", 1}, {"b", 2}, {"c", 3}}));
  // Creating an unrelated node must not bring back an earlier map or disturb the current one.
  this->node();  // any other change
  EXPECT_EQ(int_props(s.get_node(a)->properties()), (IntProps{{"a", 1}, {"b", 2}, {"c", 3}}));
  EXPECT_EQ(s.replace_node_properties(404, PropertyMap{}).error().to_string(), "Node not found: 404");

  uint64_t r = this->rel(a, a);
  ASSERT_TRUE(s.replace_relationship_properties(r, props({{"p", 7}})).ok());
  EXPECT_EQ(int_props(s.get_relationship(r)->properties()), (IntProps{{"p", 7}}));
  EXPECT_EQ(s.replace_relationship_properties(r + 100, PropertyMap{}).error().kind,
            ExecutionError::Kind::RelationshipNotFound);
}

TYPED_TEST(StoreSuite, AdjacencyListsAndSelfLoops) {
  auto& s = this->store;
  uint64_t a = this->node(), b = this->node(), c = this->node();
  uint64_t r1 = this->rel(a, b), r2 = this->rel(a, b), r3 = this->rel(a, c), loop = this->rel(c, c);
  EXPECT_EQ(ids_of(s.outgoing_relationships(a)), this->in_store_order({r1, r2, r3}));
  EXPECT_EQ(ids_of(s.incoming_relationships(b)), this->in_store_order({r1, r2}));
  // The newest outgoing relationship of a leads to c and the oldest to b, so the first entry's far
  // node depends on the store's order.
  EXPECT_EQ(s.outgoing_relationships(a)[0].other_node_id, this->in_store_order({b, b, c})[0]);
  EXPECT_EQ(s.incoming_relationships(b)[0].other_node_id, a);

  // A self-loop counts twice, once going out and once coming in; with r3 coming in that makes 3.
  EXPECT_EQ(s.degree(c), 3u);
  auto all_c = s.node_relationships(c);
  ASSERT_EQ(all_c.size(), 3u);
  EXPECT_EQ(all_c[0].relationship.id(), loop);  // outgoing part first
  EXPECT_EQ(all_c[0].start_node_id, c);
  // r3 and the loop both come in to c, in that creation order. A newest-first store lists the loop
  // and then r3, so the last entry starts at a; an oldest-first store ends with the loop, which
  // starts at c.
  EXPECT_EQ(all_c[1].relationship.id(), this->in_store_order({r3, loop})[0]);  // then incoming
  EXPECT_EQ(all_c[2].start_node_id, this->in_store_order({a, c})[1]);
  auto ends = s.relationship_endpoints(r3);
  ASSERT_TRUE(ends.has_value());
  EXPECT_EQ(ends->start_node_id, a);
  EXPECT_EQ(ends->end_node_id, c);

  // The visitors walk the same lists and stop when asked.
  std::vector<uint64_t> seen;
  // The visitor returns false on its second call. The walk must stop there, leave the third
  // relationship unvisited and return false itself.
  EXPECT_FALSE(s.for_each_outgoing(a, [&](uint64_t, const RelationshipView& r) {
    seen.push_back(r.id());
    return seen.size() < 2;
  }));
  auto order = this->in_store_order({r1, r2, r3});
  EXPECT_EQ(seen, (std::vector<uint64_t>{order[0], order[1]}));
  EXPECT_EQ(s.all_nodes().size(), 3u);
  EXPECT_EQ(s.all_relationships().size(), 4u);
}

TYPED_TEST(StoreSuite, UnknownIdsReadAsEmpty) {
  auto& s = this->store;
  // The store holds one labelled node, so the empty answers below are about the unknown id or
  // label and not about an empty store.
  this->node({"A"});
  EXPECT_FALSE(s.get_node(42).has_value());
  EXPECT_FALSE(s.get_relationship(42).has_value());
  EXPECT_FALSE(s.relationship_endpoints(42).has_value());
  EXPECT_TRUE(s.outgoing_relationships(42).empty());
  EXPECT_TRUE(s.incoming_relationships(42).empty());
  EXPECT_TRUE(s.node_relationships(42).empty());
  EXPECT_TRUE(s.nodes_by_label("Nope").empty());
  EXPECT_EQ(s.degree(42), 0u);
  // Reads of an unknown id give an empty result, but deletions give an error that names the id.
  EXPECT_EQ(s.delete_node(42).error().to_string(), "Node not found: 42");
  EXPECT_EQ(s.detach_delete_node(42).error().to_string(), "Node not found: 42");
  EXPECT_EQ(s.delete_relationship(42).error().to_string(), "Relationship not found: 42");
}

TYPED_TEST(StoreSuite, DeleteRefusesNodesWithRelationships) {
  auto& s = this->store;
  uint64_t a = this->node(), b = this->node(), c = this->node();
  uint64_t r = this->rel(a, b);
  this->rel(c, c);
  // Looking only at outgoing relationships would let b be deleted and leave r pointing at a
  // missing node. The wording of the refusal differs between stores, so it comes from the traits.
  for (uint64_t id : {b, c}) {  // only incoming; only a self-loop
    auto refused = s.delete_node(id);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_string(), TestFixture::Traits::refusal(id));
  }
  // The refusals must leave nodes, relationships and lists as they were.
  EXPECT_EQ(s.node_count(), 3u);
  EXPECT_EQ(s.edge_count(), 2u);
  EXPECT_EQ(ids_of(s.incoming_relationships(b)), std::vector<uint64_t>{r});

  auto gone = s.delete_relationship(r);
  ASSERT_TRUE(gone.ok());
  EXPECT_EQ(gone.value().id, r);
  EXPECT_EQ(gone.value().rel_type, "T");
  // The second deletion of the same id fails: a deleted relationship is unknown from then on.
  EXPECT_EQ(s.delete_relationship(r).error().kind, ExecutionError::Kind::RelationshipNotFound);
  // r was the only thing holding b, so the deletion refused above now succeeds.
  auto deleted = s.delete_node(b);
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ(deleted.value().id, b);
}

TYPED_TEST(StoreSuite, DetachDeleteRemovesEveryRelationshipOnce) {
  auto& s = this->store;
  uint64_t a = this->node({"A"}, {{"k", 1}}), b = this->node();
  // The self-loop stands in both lists of a, so a pass over the two lists meets it twice but must
  // remove it once. The other two check one relationship in each direction.
  this->rel(a, a);
  this->rel(a, b);
  this->rel(b, a);
  auto removed = s.detach_delete_node(a);
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed.value().id, a);
  // The record handed back still carries the properties, although the node is no longer in the
  // store.
  EXPECT_EQ(int_props(removed.value().properties), (IntProps{{"k", 1}}));
  EXPECT_EQ(s.edge_count(), 0u);
  EXPECT_EQ(s.node_count(), 1u);
  // The far node's lists must be cleared as well, or b would keep entries for relationships that
  // no longer exist.
  EXPECT_TRUE(s.incoming_relationships(b).empty());
  EXPECT_TRUE(s.outgoing_relationships(b).empty());
  EXPECT_TRUE(s.nodes_by_label("A").empty());
  EXPECT_EQ(s.degree(b), 0u);
}

// ---------------------------------------------------------------- paths

TYPED_TEST(StoreSuite, ShortestPathEdges) {
  auto& s = this->store;
  uint64_t a = this->node(), b = this->node(), lone = this->node();
  // The loop offers a way from a back to a, yet the shortest path from a node to itself is that
  // node alone with no relationship.
  this->rel(a, a);
  this->rel(b, a);
  auto self = s.shortest_path(a, a);
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(node_ids_of(*self), std::vector<uint64_t>{a});
  EXPECT_TRUE(self->relationships.empty());
  auto all_self = s.all_shortest_paths(a, a);
  ASSERT_EQ(all_self.size(), 1u);
  EXPECT_EQ(node_ids_of(all_self[0]), std::vector<uint64_t>{a});

  EXPECT_FALSE(s.shortest_path(a, b).has_value());  // only against the direction
  EXPECT_TRUE(s.all_shortest_paths(a, b).empty());
  EXPECT_FALSE(s.shortest_path(a, lone).has_value());
  // An unknown node at either end gives no path, not an error, just as an unreachable one does.
  EXPECT_FALSE(s.shortest_path(a, 999).has_value());
  EXPECT_TRUE(s.all_shortest_paths(999, a).empty());
  auto back = s.shortest_path(b, a);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(node_ids_of(*back), (std::vector<uint64_t>{b, a}));
}

TYPED_TEST(StoreSuite, ParallelRelationshipsAreDifferentPaths) {
  auto& s = this->store;
  uint64_t a = this->node(), b = this->node();
  uint64_t r1 = this->rel(a, b, "X"), r2 = this->rel(a, b, "Y");
  auto order = this->in_store_order({r1, r2});
  // Both paths have length 1, so the tie is settled by the store's list order, and the single
  // search must pick the one the full search lists first.
  EXPECT_EQ(rel_ids_of(*s.shortest_path(a, b)), std::vector<uint64_t>{order[0]});
  auto all = s.all_shortest_paths(a, b);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(rel_ids_of(all[0]), std::vector<uint64_t>{order[0]});
  EXPECT_EQ(rel_ids_of(all[1]), std::vector<uint64_t>{order[1]});
}

TYPED_TEST(StoreSuite, DiamondGivesEveryShortestPathAndNoLongerOne) {
  auto& s = this->store;
  uint64_t a = this->node(), b = this->node(), c = this->node(), d = this->node(), e = this->node();
  this->rel(a, b);
  this->rel(a, c);
  this->rel(b, d);
  this->rel(c, d);
  // This way takes three steps against two through b or c. It also reaches b, so a search that
  // accepts later arrivals at a node already reached would report it.
  this->rel(a, e);  // a longer way: a, e, b, d
  this->rel(e, b);
  // a was joined to b before c, so the paths come out through b first in an oldest-first store and
  // through c first in a newest-first one.
  auto via = this->in_store_order({b, c});
  auto first = s.shortest_path(a, d);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(node_ids_of(*first), (std::vector<uint64_t>{a, via[0], d}));
  auto all = s.all_shortest_paths(a, d);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(node_ids_of(all[0]), (std::vector<uint64_t>{a, via[0], d}));
  EXPECT_EQ(node_ids_of(all[1]), (std::vector<uint64_t>{a, via[1], d}));
  EXPECT_EQ(rel_ids_of(all[0]), rel_ids_of(*first));
  // Copies carry the records.
  EXPECT_EQ(all[1].relationships[0].rel_type, "T");
}

TYPED_TEST(StoreSuite, ChainOfDiamondsListsEveryPathOnce) {
  auto& s = this->store;
  // Every diamond doubles the choices, so 8 of them give 2 to the power 8, or 256, paths, each
  // with 16 relationships and 17 nodes.
  constexpr int kDiamonds = 8;
  uint64_t start = this->node(), cur = start;
  for (int i = 0; i < kDiamonds; ++i) {
    uint64_t top = this->node(), bottom = this->node(), next = this->node();
    this->rel(cur, top);
    this->rel(cur, bottom);
    this->rel(top, next);
    this->rel(bottom, next);
    cur = next;
  }
  auto all = s.all_shortest_paths(start, cur);
  ASSERT_EQ(all.size(), 1u << kDiamonds);
  std::vector<std::vector<uint64_t>> seen;
  for (const auto& p : all) {
    EXPECT_EQ(p.relationships.size(), 2u * kDiamonds);
    EXPECT_EQ(p.nodes.size(), p.relationships.size() + 1);
    seen.push_back(rel_ids_of(p));
  }
  // After sorting, equal paths stand side by side, and unique returns the end only if it found
  // none to drop. With the count of 256 this shows that no path is missing or repeated.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(rel_ids_of(all[0]), rel_ids_of(*s.shortest_path(start, cur)));
}

TYPED_TEST(StoreSuite, LongPathNeedsNoDeepStack) {
  // A path far longer than any recursion could follow on an ordinary stack.
  auto& s = this->store;
  constexpr int kLength = 200000;
  uint64_t first = this->node(), cur = first;
  for (int i = 0; i < kLength; ++i) {
    uint64_t next = this->node();
    this->rel(cur, next);
    cur = next;
  }
  // A chain has one way forward at every node, so there is exactly one path. Its length and last
  // node show that it was followed to the end and not cut short.
  auto all = s.all_shortest_paths(first, cur);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].relationships.size(), static_cast<size_t>(kLength));
  EXPECT_EQ(all[0].nodes.back().id, cur);
}

TYPED_TEST(StoreSuite, FilterChoosesDirectionAndTypes) {
  auto& s = this->store;
  uint64_t a = this->node(), b = this->node(), c = this->node();
  uint64_t ab = this->rel(a, b, "KNOWS");
  uint64_t bc = this->rel(b, c, "LIKES");
  uint64_t ac = this->rel(a, c, "LIKES");

  // Default: outgoing, any type.
  EXPECT_EQ(rel_ids_of(*s.shortest_path(a, b)), std::vector<uint64_t>{ab});
  // Walks relationships from end to start, so a to b fails while b to a follows ab backwards. An
  // empty type list lets all types through.
  PathFilter incoming{PathDirection::Incoming, {}};
  EXPECT_FALSE(s.shortest_path(a, b, incoming).has_value());
  EXPECT_EQ(rel_ids_of(*s.shortest_path(b, a, incoming)), std::vector<uint64_t>{ab});
  PathFilter likes{PathDirection::Outgoing, {"LIKES"}};
  EXPECT_FALSE(s.shortest_path(a, b, likes).has_value());
  PathFilter likes_both{PathDirection::Both, {"LIKES"}};
  // The direct way is a KNOWS relationship and is filtered out. What is left goes along ac and
  // then against bc, and the relationships are listed in the order walked.
  auto around = s.shortest_path(a, b, likes_both);
  ASSERT_TRUE(around.has_value());
  EXPECT_EQ(node_ids_of(*around), (std::vector<uint64_t>{a, c, b}));
  EXPECT_EQ(rel_ids_of(*around), (std::vector<uint64_t>{ac, bc}));
  PathFilter both{PathDirection::Both, {}};
  // Following bc backwards is one step and the way round through a is two, so just one path is
  // shortest.
  EXPECT_EQ(s.all_shortest_paths(c, b, both).size(), 1u);
  auto two = s.all_shortest_paths(b, a, PathFilter{PathDirection::Both, {"KNOWS", "LIKES"}});
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(rel_ids_of(two[0]), std::vector<uint64_t>{ab});
  EXPECT_TRUE(s.all_shortest_paths(a, b, likes).empty());
}

TYPED_TEST(StoreSuite, RelationshipWalkWithEndsMatchesTheWalkAndTheLookups) {
  auto& s = this->store;
  uint64_t a = this->node(), b = this->node(), c = this->node();
  this->rel(a, b);
  // Deleted again below to leave a gap among the relationships, which both walks have to pass over
  // in the same way.
  uint64_t gone = this->rel(b, c);
  this->rel(c, c);
  this->rel(a, b, "U");
  ASSERT_TRUE(s.delete_relationship(gone).ok());
  ASSERT_TRUE(s.detach_delete_node(this->node()).ok());
  this->rel(c, a);  // may take the freed slot

  std::vector<std::vector<uint64_t>> expected, walked;
  // Builds the expected rows from the plain walk and a lookup of the ends by id. The walk that
  // brings the ends along must then give the same rows in the same order.
  s.for_each_relationship([&](const RelationshipView& r) {
    const auto ends = s.relationship_endpoints(r.id());
    EXPECT_TRUE(ends.has_value());
    expected.push_back({r.id(), ends->start_node_id, ends->end_node_id});
    return true;
  });
  s.for_each_relationship_with_ends([&](uint64_t start, uint64_t end, const RelationshipView& r) {
    walked.push_back({r.id(), start, end});
    return true;
  });
  EXPECT_EQ(walked, expected);
  // Five were created and one deleted. Without this count, two walks that both saw nothing would
  // also be equal.
  ASSERT_EQ(expected.size(), 4u);

  // A visitor that stops ends the walk.
  size_t seen = 0;
  // The visitor answers true once and false on the second call, so two of the four are seen and
  // the walk returns false.
  EXPECT_FALSE(s.for_each_relationship_with_ends([&](uint64_t, uint64_t, const RelationshipView&) {
    return ++seen < 2;
  }));
  EXPECT_EQ(seen, 2u);
}

TYPED_TEST(StoreSuite, LoadingHintsChangeNothingSeen) {
  auto& s = this->store;
  GraphBackend& backend = s;
  backend.reserve(4, 8);
  uint64_t a = this->node(), b = this->node(), c = this->node();
  // Node 99 does not exist. The pair must be passed over without failing, and none of the four
  // pairs may become a relationship: only the three made below are counted at the end.
  backend.reserve_relationships({{a, b}, {b, c}, {c, c}, {a, 99}});
  // Runs all three steps for a known pair and an unknown one before any relationship exists, so
  // the lists of a and b are still empty.
  for (auto step : {GraphBackend::PrefetchStep::Ids, GraphBackend::PrefetchStep::Nodes,
                    GraphBackend::PrefetchStep::Lists}) {
    backend.prefetch_relationship_step(a, b, step);
    backend.prefetch_relationship_step(99, 100, step);  // unknown ids are passed over
  }
  uint64_t r1 = this->rel(a, b), r2 = this->rel(b, c), r3 = this->rel(c, c);
  EXPECT_EQ(ids_of(s.outgoing_relationships(a)), std::vector<uint64_t>{r1});
  // c receives r2 and its own loop r3, so the order of the incoming list still follows the store's
  // rule after the hints.
  EXPECT_EQ(ids_of(s.incoming_relationships(c)), this->in_store_order({r2, r3}));
  EXPECT_EQ(s.edge_count(), 3u);
  EXPECT_EQ(s.node_count(), 3u);
}

}  // namespace
}  // namespace kyv::store_test

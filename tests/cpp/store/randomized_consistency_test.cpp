// Random sequences of creates, deletes, restores of deleted records, label and
// property changes, applied both to a store and to a plain reference model; after every step the store's
// records, adjacency lists (in the store's order), counts and label / type
// indexes must agree with the model.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <type_traits>

#include "store_test_support.h"
#include "test_scale.h"

namespace kyv::store_test {
namespace {

// The operations below draw from these pools with fixed bounds, pick(3) for labels and keys and
// pick(2) for types, so a pool and its bounds must change together. The pools are small so that
// random steps often hit a label or key that is already set.
const std::vector<std::string> kRandomLabels{"A", "B", "C"};
const std::vector<std::string> kTypes{"X", "Y"};
const std::vector<std::string> kRandomKeys{"p", "q", "r"};

// The labels are a std::set, so a repeated label collapses and iteration is sorted. The two lists
// are ordered, and check() compares them entry by entry.
struct RefNode {
  std::set<std::string> labels;
  IntProps props;
  std::vector<uint64_t> out, in;  // relationship ids in the store's list order
};
struct RefRel {
  uint64_t from, to;
  std::string type;
  IntProps props;
};

// Overwriting leaves a key at its position and a new key goes to the end, because check() compares
// whole property lists and not just their contents.
void ref_set(IntProps& p, const std::string& k, int64_t v) {
  for (auto& e : p)
    if (e.first == k) {
      e.second = v;
      return;
    }
  p.emplace_back(k, v);
}
// Returns right after the erase, since the iterator is no longer valid then. The result says
// whether the key was there, which the test holds against the value the store hands back.
bool ref_remove(IntProps& p, const std::string& k) {
  for (auto it = p.begin(); it != p.end(); ++it)
    if (it->first == k) {
      p.erase(it);
      return true;
    }
  return false;
}

template <typename Store>
class Model {
 public:
  // Selects the list discipline the model imitates. When true, new entries go to the front and
  // removal keeps the order; when false, they go to the back and removal moves the last entry into
  // the gap.
  static constexpr bool kNewestFirst = StoreTraits<Store>::kNewestFirst;

  std::map<uint64_t, RefNode> nodes;
  std::map<uint64_t, RefRel> rels;
  // Both counters only grow. Deleting does not give an id back and restoring does not advance a
  // counter, so an id below the counter that is not live must be a deleted one.
  uint64_t next_node = 1;
  uint64_t next_rel = StoreTraits<Store>::kFirstRelationshipId;

  // What was deleted, ready to be restored.
  std::map<uint64_t, GraphNode> dead_nodes;
  // The place holds the indexes the relationship had just before its deletion. The lists may have
  // changed since, so on restoring it is a wish and not a guaranteed position.
  struct DeadRel {
    RefRel rel;
    RelationshipPlace place;
  };
  std::map<uint64_t, DeadRel> dead_rels;

  // Both end nodes must be live, because nodes[...] would silently create a missing one. A
  // self-loop is linked into the outgoing and the incoming list of the same node. The record is
  // moved only after both links have read its ends.
  void add_rel(uint64_t id, RefRel r) {
    auto link = [&](std::vector<uint64_t>& list) {
      if (kNewestFirst) list.insert(list.begin(), id); else list.push_back(id);
    };
    link(nodes[r.from].out);
    link(nodes[r.to].in);
    rels.emplace(id, std::move(r));
  }
  // Where the relationship sits in its lists: indexes in the store's order.
  RelationshipPlace place_of(uint64_t id) const {
    // Throws for an id that is not live, so remove_rel must call this before it unlinks or erases
    // anything.
    const RefRel& r = rels.at(id);
    auto index = [&](const std::vector<uint64_t>& list) -> uint64_t {
      return static_cast<uint64_t>(std::find(list.begin(), list.end(), id) - list.begin());
    };
    return RelationshipPlace{index(nodes.at(r.from).out), index(nodes.at(r.to).in)};
  }
  void remove_rel(uint64_t id) {
    const RefRel& r = rels.at(id);
    // The place has to be noted while the id is still in both lists. As r refers into rels, the
    // erase from rels comes last.
    dead_rels[id] = DeadRel{r, place_of(id)};
    auto unlink = [&](std::vector<uint64_t>& list) {
      auto it = std::find(list.begin(), list.end(), id);
      // With the append discipline the last entry fills the gap: removing 7 from [4, 7, 9, 12]
      // leaves [4, 12, 9]. Erasing instead would keep the order and give [4, 9, 12].
      if (kNewestFirst) {
        list.erase(it);
      } else {
        *it = list.back();
        list.pop_back();
      }
    };
    unlink(nodes[r.from].out);
    unlink(nodes[r.to].in);
    rels.erase(id);
  }
  void detach(uint64_t n) {
    // Works on a copy because remove_rel edits the lists being walked. Outgoing relationships go
    // first, then incoming ones, skipping self-loops that the outgoing list already supplied. The
    // order matters: with swap removal it decides how the neighbours' lists end up and which
    // places are noted.
    std::vector<uint64_t> order = nodes[n].out;
    for (uint64_t r : nodes[n].in)
      if (rels.at(r).from != n) order.push_back(r);
    for (uint64_t r : order) remove_rel(r);
    remove_node(n);
  }
  // Expects the node to have no relationships left, since only the node's own entry is dropped.
  // Labels and properties are kept for a later restore; adjacency is not.
  void remove_node(uint64_t n) {
    const RefNode& ref = nodes.at(n);
    std::vector<std::string> labels(ref.labels.begin(), ref.labels.end());
    dead_nodes[n] = GraphNode{n, LabelSet(labels), props(ref.props)};
    nodes.erase(n);
  }
  void restore_node(uint64_t id) {
    const GraphNode& g = dead_nodes.at(id);
    // The node returns with empty lists. Relationships deleted along with it stay dead until each
    // is restored by itself.
    nodes[id] = RefNode{std::set<std::string>(g.labels.begin(), g.labels.end()), int_props(g.properties), {}, {}};
    dead_nodes.erase(id);
  }
  // The stable stores put the id back in order; the NetworKit-style store
  // appends it and, given a place, swaps it with the entry there.
  void restore_rel(uint64_t id, const std::optional<RelationshipPlace>& place) {
    // A copy, because the entry in dead_rels is erased at the end.
    RefRel r = dead_rels.at(id).rel;
    auto link = [&](std::vector<uint64_t>& list, std::optional<uint64_t> pos) {
      if (kNewestFirst) {
        // The list runs from high ids to low, so larger ids are skipped: restoring 7 into [9, 6,
        // 2] gives [9, 7, 6, 2]. The noted place plays no part here.
        auto it = list.begin();
        while (it != list.end() && *it > id) ++it;
        list.insert(it, id);
      } else {
        list.push_back(id);
        // Undoes a swap removal: 7 appended to [4, 12, 9] with place 1 gives [4, 12, 9, 7], and
        // the swap gives [4, 7, 9, 12]. A place at or past the new last index leaves the entry at
        // the end, which also covers a list that has shrunk since the deletion.
        if (pos && *pos + 1 < list.size()) std::swap(list[*pos], list.back());
      }
    };
    // The two lists have separate indexes, so a self-loop too is put back at its own position in
    // each.
    link(nodes[r.from].out, place ? std::optional<uint64_t>(place->outgoing) : std::nullopt);
    link(nodes[r.to].in, place ? std::optional<uint64_t>(place->incoming) : std::nullopt);
    rels.emplace(id, std::move(r));
    dead_rels.erase(id);
  }
};

template <typename Store>
class RandomizedConsistency : public ::testing::Test {
 protected:
  // Compares everything the store exposes with the model and changes neither. A failed ASSERT here
  // only leaves this function, so callers must test for failure themselves.
  void check(Store& s, const Model<Store>& m, int step) {
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_EQ(s.node_count(), m.nodes.size());
    ASSERT_EQ(s.edge_count(), m.rels.size());
    std::set<uint64_t> listed;
    for (const auto& v : s.all_nodes()) listed.insert(v.id());
    // Equal sizes here, together with each model id being found in the loop below, make the two
    // sets of ids the same.
    ASSERT_EQ(listed.size(), m.nodes.size());
    for (const auto& [id, n] : m.nodes) {
      auto v = s.get_node(id);
      ASSERT_TRUE(v.has_value()) << id;
      ASSERT_TRUE(listed.count(id));
      // Label order is not part of the comparison: the store's labels are sorted first, and the
      // model's set is sorted already.
      EXPECT_EQ(sorted_labels(v->labels()), std::vector<std::string>(n.labels.begin(), n.labels.end()));
      EXPECT_EQ(int_props(v->properties()), n.props);
      // Compared unsorted, so a wrong position in a list fails as much as a missing entry.
      EXPECT_EQ(ids_of(s.outgoing_relationships(id)), n.out) << "node " << id;
      EXPECT_EQ(ids_of(s.incoming_relationships(id)), n.in) << "node " << id;
      // The far node, type and properties of each entry, whether the ids, the
      // type and the relationship's slot are read from the list or from the
      // records (slots and node indexes reused after deletions and restores).
      auto check_entry = [&](const AdjacentRelationship& a, bool outgoing) {
        const RefRel& r = m.rels.at(a.relationship.id());
        EXPECT_EQ(a.other_node_id, outgoing ? r.to : r.from) << "relationship " << a.relationship.id();
        EXPECT_EQ(a.relationship.rel_type(), r.type) << "relationship " << a.relationship.id();
        EXPECT_EQ(int_props(a.relationship.properties()), r.props) << "relationship " << a.relationship.id();
      };
      for (const auto& a : s.outgoing_relationships(id)) check_entry(a, true);
      for (const auto& a : s.incoming_relationships(id)) check_entry(a, false);
      // A self-loop is in both lists and therefore adds two to the degree.
      EXPECT_EQ(s.degree(id), n.out.size() + n.in.size());
    }
    std::set<uint64_t> listed_rels;
    for (const auto& v : s.all_relationships()) listed_rels.insert(v.id());
    ASSERT_EQ(listed_rels.size(), m.rels.size());
    for (const auto& [id, r] : m.rels) {
      auto v = s.get_relationship(id);
      ASSERT_TRUE(v.has_value());
      EXPECT_EQ(v->rel_type(), r.type);
      EXPECT_EQ(int_props(v->properties()), r.props);
      auto ends = s.relationship_endpoints(id);
      ASSERT_TRUE(ends.has_value());
      EXPECT_EQ(ends->start_node_id, r.from);
      EXPECT_EQ(ends->end_node_id, r.to);
      auto place = s.relationship_place(id);
      ASSERT_TRUE(place.has_value());
      // For newest-first stores it is enough that a live relationship has a place; the indexes are
      // compared only for the store that takes them into account when restoring.
      if (!m.kNewestFirst) {
        EXPECT_EQ(*place, m.place_of(id)) << "relationship " << id;
      }
    }
    for (const auto& [id, d] : m.dead_rels) EXPECT_FALSE(s.relationship_place(id).has_value());
    for (const auto& l : kRandomLabels) {
      // The model's map is walked in id order, so want is ascending by construction, while got has
      // to be sorted before the two can be compared.
      std::vector<uint64_t> want, got;
      for (const auto& [id, n] : m.nodes)
        if (n.labels.count(l)) want.push_back(id);
      for (const auto& v : s.nodes_by_label(l)) got.push_back(v.id());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want) << "label " << l;
      EXPECT_EQ(index_members(s, l, true), positions(s, want, true)) << "label index " << l;
    }
    for (const auto& t : kTypes) {
      std::vector<uint64_t> want;
      for (const auto& [id, r] : m.rels)
        if (r.type == t) want.push_back(id);
      EXPECT_EQ(index_members(s, t, false), positions(s, want, false)) << "type index " << t;
    }
  }

  // The raw members of a label or type index entry, sorted.
  static std::vector<uint64_t> index_members(const Store& s, const std::string& key, bool label) {
    std::vector<uint64_t> out;
    // The NetworKit-style store keeps ids in its indexes and the others keep slots, so each side
    // of the comparison is made in the store's own terms.
    if constexpr (std::is_same_v<Store, NetworKitBackend>) {
      out = label ? s.label_members(key) : s.type_members(key);
    } else {
      for (uint32_t slot : label ? s.label_slots(key) : s.type_slots(key)) out.push_back(slot);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // What the index should hold for these ids: the ids themselves, or their slots.
  static std::vector<uint64_t> positions(const Store& s, const std::vector<uint64_t>& ids, bool nodes) {
    std::vector<uint64_t> out;
    for (uint64_t id : ids) {
      if constexpr (std::is_same_v<Store, NetworKitBackend>) {
        out.push_back(id);
      } else {
        out.push_back(nodes ? s.node_slot(id) : s.relationship_slot(id));
      }
    }
    // Ascending ids need not have ascending slots once freed slots are reused, so the slots are
    // sorted again to match index_members.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TYPED_TEST_SUITE(RandomizedConsistency, AllStores);

TYPED_TEST(RandomizedConsistency, RandomOperationsKeepEveryIndexConsistent) {
  const uint64_t seeds = 2 * static_cast<uint64_t>(test::test_scale());
  for (uint64_t seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    // The bound must not be zero, as the modulo would be undefined; choices from a collection that
    // may be empty are guarded first.
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    TypeParam s;
    Model<TypeParam> m;
    // With next_node at 5 this yields 1 to 6, so 5 and 6 are ids not handed out yet. some_rel
    // likewise reaches two ids past the last one, and starts at 0.
    auto some_node = [&]() -> uint64_t { return 1 + pick(m.next_node + 1); };  // may be dead or unknown
    auto some_rel = [&]() -> uint64_t { return pick(m.next_rel + 2); };  // may be dead or unknown

    for (int step = 0; step < 400; ++step) {
      switch (pick(16)) {
        case 0:
        case 1: {
          std::vector<std::string> labels;
          // Up to three draws, possibly the same label twice, so creation is also tried with
          // duplicates in the list.
          for (size_t k = pick(4); k > 0; --k) labels.push_back(kRandomLabels[pick(3)]);
          IntProps p;
          // Going through ref_set keeps the keys unique: a key drawn twice has the later value.
          for (size_t k = pick(3); k > 0; --k) ref_set(p, kRandomKeys[pick(3)], static_cast<int64_t>(pick(100)));
          uint64_t id = s.create_node(labels, props(p));
          ASSERT_EQ(id, m.next_node++);
          m.nodes[id] = RefNode{std::set<std::string>(labels.begin(), labels.end()), p, {}, {}};
          break;
        }
        case 2:
        case 3: {
          uint64_t a = some_node(), b = some_node();
          std::string t = kTypes[pick(2)];
          auto r = s.create_relationship(a, b, t, props({{"w", static_cast<int64_t>(step)}}));
          bool ok = m.nodes.count(a) && m.nodes.count(b);
          ASSERT_EQ(r.ok(), ok);
          if (!ok) {
            // When both ends are missing, the error must name the start node.
            EXPECT_EQ(r.error().number, m.nodes.count(a) ? b : a);
            break;
          }
          ASSERT_EQ(r.value(), m.next_rel++);
          m.add_rel(r.value(), RefRel{a, b, t, {{"w", static_cast<int64_t>(step)}}});
          break;
        }
        case 4: {
          uint64_t a = some_node();
          auto r = s.delete_node(a);
          bool known = m.nodes.count(a);
          // The known test comes first so that nodes[a] cannot add an entry for an unknown id. A
          // live node that still has relationships must be refused with some other error than
          // NodeNotFound.
          bool free = known && m.nodes[a].out.empty() && m.nodes[a].in.empty();
          ASSERT_EQ(r.ok(), free);
          if (free) {
            m.remove_node(a);
          } else if (known) {
            EXPECT_NE(r.error().kind, ExecutionError::Kind::NodeNotFound);
          }
          break;
        }
        case 5: {
          uint64_t a = some_node();
          auto r = s.detach_delete_node(a);
          ASSERT_EQ(r.ok(), m.nodes.count(a) == 1);
          if (r.ok()) m.detach(a);
          break;
        }
        case 6:
        case 12: {
          uint64_t id = some_rel();
          auto r = s.delete_relationship(id);
          ASSERT_EQ(r.ok(), m.rels.count(id) == 1);
          if (r.ok()) m.remove_rel(id);
          break;
        }
        case 13: {
          // A deleted node back, or a refusal for a live or never handed out id.
          if (m.dead_nodes.empty() || pick(4) == 0) {
            uint64_t a = some_node();
            auto r = s.restore_node(GraphNode{a, {}, {}});
            // Dead means handed out once and not live now. Live ids and ids from next_node upwards
            // must both be refused.
            bool dead = a < m.next_node && !m.nodes.count(a);
            ASSERT_EQ(r.ok(), dead);
            if (dead) {
              // Replaces the noted record with the bare one given to the store, so the model's
              // node also comes back without labels or properties.
              m.dead_nodes[a] = GraphNode{a, {}, {}};
              m.restore_node(a);
            } else {
              EXPECT_EQ(r.error().kind, ExecutionError::Kind::ConstraintViolation);
            }
            break;
          }
          auto it = m.dead_nodes.begin();
          std::advance(it, static_cast<long>(pick(m.dead_nodes.size())));
          // Copied out because restoring erases the entry the iterator points to.
          uint64_t id = it->first;
          ASSERT_TRUE(s.restore_node(it->second).ok());
          m.restore_node(id);
          break;
        }
        case 14: {
          // A deleted relationship back, with its noted place or without one.
          if (m.dead_rels.empty()) break;
          auto it = m.dead_rels.begin();
          std::advance(it, static_cast<long>(pick(m.dead_rels.size())));
          const uint64_t id = it->first;
          const RefRel r = it->second.rel;
          std::optional<RelationshipPlace> place;
          // Three times in four the noted place is passed on, however stale it has become;
          // otherwise the store has to choose the position alone.
          if (pick(4) != 0) place = it->second.place;
          auto st = s.restore_relationship(r.from, r.to, GraphEdge{id, r.type, props(r.props)}, place);
          bool ends_live = m.nodes.count(r.from) && m.nodes.count(r.to);
          ASSERT_EQ(st.ok(), ends_live);
          // The relationship stays in dead_rels, so a later step can try again once its end nodes
          // are back.
          if (!ends_live) {
            EXPECT_EQ(st.error().kind, ExecutionError::Kind::NodeNotFound);
            EXPECT_EQ(st.error().number, m.nodes.count(r.from) ? r.to : r.from);
            break;
          }
          m.restore_rel(id, place);
          break;
        }
        case 15: {
          // A batch of relationships made at once (the stable-index stores'
          // bulk path), or, failing part way, not at all.
          if constexpr (std::is_base_of_v<StableIndexStore, TypeParam>) {
            if (m.nodes.empty()) break;
            std::vector<uint64_t> live;
            for (const auto& [id, n] : m.nodes) live.push_back(id);
            std::vector<StableIndexStore::NewRelationship> batch(pick(30));
            std::vector<RefRel> refs;
            for (auto& item : batch) {
              uint64_t a = live[pick(live.size())], b = live[pick(live.size())];
              std::string t = kTypes[pick(2)];
              // The bulk call takes node slots and an interned type, not ids and a name.
              item = {s.node_slot(a), s.node_slot(b), s.intern_type(t)};
              refs.push_back(RefRel{a, b, t, {{"w", step}}});
            }
            // One time in four a failing item is drawn from 0 to the batch size inclusive. For a
            // batch of 10, a draw of 3 makes the callback refuse item 3, while 10 is not reached
            // and the batch succeeds. An empty batch therefore always succeeds.
            const size_t fail_at = pick(4) == 0 ? pick(batch.size() + 1) : batch.size();
            auto first = s.create_relationships_at(batch, [&](size_t i, PropertyMap& p) {
              p = props({{"w", step}});
              return i != fail_at;
            });
            ASSERT_EQ(first.has_value(), fail_at == batch.size());
            if (!first) break;
            // Ids run on from next_rel in batch order. After a failed batch next_rel stays put, so
            // the next creation also shows that no ids were used up.
            ASSERT_EQ(*first, m.next_rel);
            for (RefRel& r : refs) m.add_rel(m.next_rel++, std::move(r));
          }
          break;
        }
        case 7: {
          uint64_t a = some_node();
          std::string l = kRandomLabels[pick(3)];
          auto r = s.add_label(a, l);
          ASSERT_EQ(r.ok(), m.nodes.count(a) == 1);
          if (r.ok()) m.nodes[a].labels.insert(l);
          break;
        }
        case 8: {
          uint64_t a = some_node();
          std::string l = kRandomLabels[pick(3)];
          auto r = s.remove_label(a, l);
          ASSERT_EQ(r.ok(), m.nodes.count(a) == 1);
          if (r.ok()) {
            EXPECT_EQ(r.value(), m.nodes[a].labels.erase(l) == 1);
          }
          break;
        }
        case 9: {
          uint64_t a = some_node();
          std::string k = kRandomKeys[pick(3)];
          if (pick(2)) {
            auto r = s.set_node_property(a, k, PropertyValue::integer(step));
            ASSERT_EQ(r.ok(), m.nodes.count(a) == 1);
            if (r.ok()) ref_set(m.nodes[a].props, k, step);
          } else {
            auto r = s.remove_node_property(a, k);
            ASSERT_EQ(r.ok(), m.nodes.count(a) == 1);
            if (r.ok()) {
            EXPECT_EQ(r.value().has_value(), ref_remove(m.nodes[a].props, k));
          }
          }
          break;
        }
        case 10: {
          uint64_t id = some_rel();
          std::string k = kRandomKeys[pick(3)];
          if (pick(2)) {
            auto r = s.set_relationship_property(id, k, PropertyValue::integer(step));
            ASSERT_EQ(r.ok(), m.rels.count(id) == 1);
            if (r.ok()) ref_set(m.rels[id].props, k, step);
          } else {
            auto r = s.remove_relationship_property(id, k);
            ASSERT_EQ(r.ok(), m.rels.count(id) == 1);
            if (r.ok()) {
            EXPECT_EQ(r.value().has_value(), ref_remove(m.rels[id].props, k));
          }
          }
          break;
        }
        case 11: {
          // The map forms of SET: replace a node's map, merge into a relationship's.
          uint64_t a = some_node();
          auto replaced = s.replace_node_properties(a, props({{"q", step}}));
          ASSERT_EQ(replaced.ok(), m.nodes.count(a) == 1);
          if (replaced.ok()) m.nodes[a].props = IntProps{{"q", step}};
          uint64_t id = some_rel();
          auto rel = s.get_relationship(id);
          ASSERT_EQ(rel.has_value(), m.rels.count(id) == 1);
          // For an unknown id the map starts empty and the replacement below must be refused.
          PropertyMap merged = rel ? rel->properties().to_map() : PropertyMap{};
          merged.insert("p", PropertyValue::integer(-step));
          auto done = s.replace_relationship_properties(id, std::move(merged));
          ASSERT_EQ(done.ok(), m.rels.count(id) == 1);
          if (done.ok()) ref_set(m.rels[id].props, "p", -step);
          break;
        }
      }
      this->check(s, m, step);
      // Stops at the first mismatch, as later steps would only repeat the effects of the same
      // divergence.
      if (this->HasFatalFailure() || this->HasFailure()) return;
    }
  }
}

// Long runs of creations and deletions on the stable-index stores, with a model
// of their slots: a new or restored record takes the most recently freed slot of
// its kind, else the next slot after all others, and a detached node frees its
// outgoing relationships, then its incoming ones, then itself.
template <typename Store>
class SlotReuse : public RandomizedConsistency<Store> {};
using StableStores = ::testing::Types<PropertyGraph, GraphrsBackend, RustworkxCoreBackend>;
TYPED_TEST_SUITE(SlotReuse, StableStores);

// Slots are numbered from 0 and bound is the next one never used. After ids 1, 2, 3 take slots 0,
// 1, 2, releasing 2 and then 1 leaves free as [1, 0]; the next three takes give 0, 1 and 3.
struct SlotModel {
  std::vector<uint32_t> free;  // the most recently freed at the back
  uint32_t bound = 0;
  std::map<uint64_t, uint32_t> slot_of;

  uint32_t take(uint64_t id) {
    uint32_t slot = bound;
    if (free.empty()) {
      ++bound;
    } else {
      slot = free.back();
      free.pop_back();
    }
    slot_of[id] = slot;
    return slot;
  }
  // The id must hold a slot; at() throws otherwise. The order of calls is the order of reuse,
  // reversed.
  void release(uint64_t id) {
    free.push_back(slot_of.at(id));
    slot_of.erase(id);
  }
};

TYPED_TEST(SlotReuse, FreedSlotsAreReusedLastFreedFirst) {
  const uint64_t seeds = static_cast<uint64_t>(test::test_scale());
  for (uint64_t seed = 11; seed < 11 + seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    TypeParam s;
    Model<TypeParam> m;
    // Nodes and relationships have separate slot numbering and separate free lists.
    SlotModel node_slots, rel_slots;
    auto live_node = [&]() {
      auto it = m.nodes.begin();
      std::advance(it, static_cast<long>(pick(m.nodes.size())));
      return it->first;
    };
    for (int step = 0; step < 3000; ++step) {
      size_t op = pick(20);
      // Keeping at least two nodes before anything else runs means live_node never picks from an
      // empty map.
      if (m.nodes.size() < 2 || op < 7) {
        std::vector<std::string> labels{kRandomLabels[pick(3)]};
        uint64_t id = s.create_node(labels, props({{"p", step}}));
        m.nodes[id] = RefNode{{labels[0]}, {{"p", step}}, {}, {}};
        ++m.next_node;
        ASSERT_EQ(s.node_slot(id), node_slots.take(id)) << "node " << id;
      } else if (op < 13) {
        uint64_t a = live_node(), b = live_node();
        std::string t = kTypes[pick(2)];
        auto r = s.create_relationship(a, b, t, props({{"w", step}}));
        ASSERT_TRUE(r.ok());
        m.add_rel(r.value(), RefRel{a, b, t, {{"w", step}}});
        ++m.next_rel;
        ASSERT_EQ(s.relationship_slot(r.value()), rel_slots.take(r.value())) << "relationship " << r.value();
      } else if (op < 16) {
        if (m.rels.empty()) continue;
        auto it = m.rels.begin();
        std::advance(it, static_cast<long>(pick(m.rels.size())));
        uint64_t id = it->first;
        ASSERT_TRUE(s.delete_relationship(id).ok());
        m.remove_rel(id);
        rel_slots.release(id);
      } else if (op < 19) {
        uint64_t n = live_node();
        // Built before the deletion, which empties the lists, and in the same order as
        // Model::detach. Releasing in this order puts the last incoming relationship's slot on top
        // of the free list.
        std::vector<uint64_t> order = m.nodes[n].out;
        for (uint64_t r : m.nodes[n].in)
          if (m.rels.at(r).from != n) order.push_back(r);
        ASSERT_TRUE(s.detach_delete_node(n).ok());
        m.detach(n);
        for (uint64_t r : order) rel_slots.release(r);
        node_slots.release(n);
      } else if (!m.dead_nodes.empty()) {
        // The most recently deleted node comes back into the slot it left.
        auto it = std::prev(m.dead_nodes.end());
        uint64_t id = it->first;
        ASSERT_TRUE(s.restore_node(it->second).ok());
        m.restore_node(id);
        uint32_t slot = s.node_slot(id);
        ASSERT_EQ(slot, node_slots.take(id)) << "restored node " << id;
      }
      // The full comparison walks the whole store, so it runs every 25 steps; slots are asserted
      // at each creation and restore.
      if (step % 25 == 0) {
        this->check(s, m, step);
        if (this->HasFatalFailure() || this->HasFailure()) return;
      }
    }
    this->check(s, m, 3000);
  }
}

}  // namespace
}  // namespace kyv::store_test

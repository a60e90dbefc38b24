// StableGraph finds an edge's list entries by its id, not by remembered
// positions: random adds, removals, restores and linked batches on hubs and
// small nodes keep every list in the order of a plain model (ascending id from
// the oldest, walked newest first), whatever holes were left, dropped or
// squeezed out, whatever slots were reused under other ids, and whether a list
// held one tag all along or turned to several on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "kyv/store/stable_graph.h"
#include "test_scale.h"

namespace kyv {
namespace {

struct RemovalTestNode {
  uint64_t id = 0;
};
struct RemovalTestEdge {};
using RemovalTestGraph = StableGraph<RemovalTestNode, RemovalTestEdge>;

// The graph beside a model of each list: edge ids oldest first.
class RemovalModel {
 public:
  explicit RemovalModel(uint32_t nodes) : out_(nodes), in_(nodes) {
    for (uint32_t n = 0; n < nodes; ++n) g_.add_node(RemovalTestNode{n + 1});
  }

  uint64_t add(uint32_t from, uint32_t to, uint32_t tag) {
    const uint64_t id = next_id_++;
    slot_of_[id] = g_.add_edge(from, to, id, RemovalTestEdge{}, tag);
    link(id, from, to, tag);
    return id;
  }
  // Edges added unlinked, then linked in `parts` parts, as a bulk load does.
  void add_batch(const std::vector<std::pair<uint32_t, uint32_t>>& ends, uint32_t parts) {
    std::vector<RemovalTestGraph::UnlinkedEdge> batch;
    for (const auto& [from, to] : ends) {
      const uint64_t id = next_id_++;
      const uint32_t tag = static_cast<uint32_t>(id % 3);
      const uint32_t e = g_.add_edge_unlinked(from, to, id, RemovalTestEdge{}, tag);
      slot_of_[id] = e;
      batch.push_back({e, from, to, tag});
      link(id, from, to, tag);
    }
    for (uint32_t p = 0; p < parts; ++p)
      g_.link_edges(batch.size(), [&](size_t i) { return batch[i]; }, p, parts);
  }
  void remove(uint64_t id) {
    const Edge& x = edges_.at(id);
    g_.remove_edge(slot_of_.at(id));
    unlink(out_[x.from], id);
    unlink(in_[x.to], id);
    gone_.push_back(id);
    slot_of_.erase(id);
  }
  // Gives live edge `id` another tag.
  void retag(uint64_t id, uint32_t tag) {
    g_.set_tag(slot_of_.at(id), tag);
    edges_.at(id).tag = tag;
  }
  // Puts back the edge removed `k`-th from last.
  void restore(size_t k) {
    const uint64_t id = gone_[gone_.size() - 1 - k];
    gone_.erase(gone_.end() - 1 - static_cast<long>(k));
    const Edge& x = edges_.at(id);
    slot_of_[id] = g_.insert_edge(x.from, x.to, id, RemovalTestEdge{}, x.tag);
    insert_sorted(out_[x.from], id);
    insert_sorted(in_[x.to], id);
  }

  const std::map<uint64_t, uint32_t>& live() const { return slot_of_; }
  size_t gone() const { return gone_.size(); }
  uint32_t nodes() const { return static_cast<uint32_t>(out_.size()); }

  // Every list against the model, and every edge's entries where its id finds them.
  void check(const char* when) const {
    SCOPED_TRACE(when);
    ASSERT_EQ(g_.edge_count(), slot_of_.size());
    for (uint32_t n = 0; n < nodes(); ++n) {
      ASSERT_EQ(walk<true>(n), newest_first(out_[n])) << "out list of node " << n;
      ASSERT_EQ(walk<false>(n), newest_first(in_[n])) << "in list of node " << n;
      ASSERT_EQ(g_.out_degree(n), out_[n].size());
      ASSERT_EQ(g_.in_degree(n), in_[n].size());
    }
    for (const auto& [id, e] : slot_of_) {
      ASSERT_EQ(g_.edge_id(e), id);
      const Edge& x = edges_.at(id);
      ASSERT_EQ(g_.node(x.from).out[g_.out_position(e)].edge, e) << "edge " << id;
      ASSERT_EQ(g_.node(x.to).in[g_.in_position(e)].edge, e) << "edge " << id;
    }
  }

 private:
  struct Edge {
    uint32_t from, to, tag;
  };
  void link(uint64_t id, uint32_t from, uint32_t to, uint32_t tag) {
    edges_[id] = Edge{from, to, tag};
    out_[from].push_back(id);
    in_[to].push_back(id);
  }
  static void unlink(std::vector<uint64_t>& list, uint64_t id) { list.erase(std::find(list.begin(), list.end(), id)); }
  static void insert_sorted(std::vector<uint64_t>& list, uint64_t id) {
    list.insert(std::lower_bound(list.begin(), list.end(), id), id);
  }
  static std::vector<std::pair<uint64_t, uint64_t>> newest_first(const std::vector<uint64_t>& ids) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) out.emplace_back(*it, 0);
    return out;
  }
  // (edge id, 0) newest first, checking each entry's far node and tag on the way.
  template <bool Outgoing>
  std::vector<std::pair<uint64_t, uint64_t>> walk(uint32_t n) const {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    g_.for_each_entry_with_ids<Outgoing>(n, [&](uint64_t far_id, uint64_t edge_id, const SlotList::Entry& entry) {
      const Edge& x = edges_.at(edge_id);
      EXPECT_EQ(far_id, uint64_t{Outgoing ? x.to : x.from} + 1) << "edge " << edge_id;
      EXPECT_EQ(entry.tag & RemovalTestGraph::kMaxTag, x.tag) << "edge " << edge_id;
      out.emplace_back(edge_id, 0);
      return true;
    });
    return out;
  }

  RemovalTestGraph g_;
  std::vector<std::vector<uint64_t>> out_, in_;
  std::map<uint64_t, Edge> edges_;      // every edge ever added
  std::map<uint64_t, uint32_t> slot_of_;  // the live ones
  std::vector<uint64_t> gone_;          // removed, in removal order
  uint64_t next_id_ = 1;
};

// A hub (node 0) with `size` edges, alternately out and in, to node 1.
RemovalModel removal_hub(uint32_t size) {
  RemovalModel m(2);
  for (uint32_t i = 0; i < size; ++i) {
    if (i % 2 == 0) {
      m.add(0, 1, i % 5);
    } else {
      m.add(1, 0, i % 5);
    }
  }
  return m;
}

TEST(StableGraphRemoval, HubsEmptiedAndRefilledInEveryOrder) {
  enum class Order { OldestFirst, NewestFirst, EveryOtherThenRest, Middle };
  struct Case {
    const char* name;
    Order order;
    uint32_t size;
    bool restore_all;  // newest removal first, as an undo does
  };
  const std::vector<Case> cases{
      {"oldest first, holes squeezed out", Order::OldestFirst, 400, true},
      {"newest first, holes dropped at the end", Order::NewestFirst, 400, true},
      {"every other, then the rest", Order::EveryOtherThenRest, 300, true},
      {"from the middle outwards", Order::Middle, 301, false},
      {"a short list scanned", Order::OldestFirst, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemovalModel m = removal_hub(c.size);
    std::vector<uint64_t> ids;
    for (const auto& [id, slot] : m.live()) ids.push_back(id);
    switch (c.order) {
      case Order::OldestFirst:
        break;
      case Order::NewestFirst:
        std::reverse(ids.begin(), ids.end());
        break;
      case Order::EveryOtherThenRest: {
        std::vector<uint64_t> odd, even;
        for (size_t i = 0; i < ids.size(); ++i) (i % 2 ? odd : even).push_back(ids[i]);
        ids = even;
        ids.insert(ids.end(), odd.begin(), odd.end());
        break;
      }
      case Order::Middle: {
        std::vector<uint64_t> out;
        for (size_t d = 0; out.size() < ids.size(); ++d) {
          const size_t mid = ids.size() / 2;
          if (mid + d < ids.size()) out.push_back(ids[mid + d]);
          if (d != 0 && d <= mid) out.push_back(ids[mid - d]);
        }
        ids = out;
        break;
      }
    }
    const size_t half = ids.size() / 2;
    for (size_t i = 0; i < ids.size(); ++i) {
      m.remove(ids[i]);
      if (i == half) m.check("half removed");
      if (!c.restore_all && i == half) {
        for (size_t k = 0; k < half / 2; ++k) m.restore(k);
        m.check("some restored half way");
      }
    }
    m.check("all removed");
    while (c.restore_all && m.gone() > 0) m.restore(0);
    m.check("restored");
  }
}

TEST(StableGraphRemoval, RandomChangesMatchTheModel) {
  const int rounds = 4 * test::test_scale();
  for (int seed = 1; seed <= rounds; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(static_cast<uint32_t>(seed));
    RemovalModel m(24);
    // Node 0 is a hub: a third of the edges touch it.
    auto node = [&] { return rng() % 3 == 0 ? 0u : static_cast<uint32_t>(rng() % m.nodes()); };
    for (int step = 0; step < 3000; ++step) {
      const uint32_t op = rng() % 100;
      if (op < 40) {
        m.add(node(), node(), rng() % 4);
      } else if (op < 42) {
        std::vector<std::pair<uint32_t, uint32_t>> ends(rng() % 40);
        for (auto& e : ends) e = {node(), node()};
        m.add_batch(ends, 1 + rng() % 3);
      } else if (op < 80 && !m.live().empty()) {
        auto it = m.live().begin();
        std::advance(it, static_cast<long>(rng() % m.live().size()));
        m.remove(it->first);
      } else if (m.gone() > 0) {
        // Mostly the newest removal first, as an undo takes them back; now
        // and then any other.
        m.restore(rng() % 4 == 0 ? rng() % m.gone() : 0);
      }
      if (step % 100 == 99) {
        m.check("random step");
        if (testing::Test::HasFatalFailure()) return;
      }
    }
    m.check("end");
  }
}

// Lists that hold one tag keep a short entry form and turn to the long one at the
// first other tag; here most edges take one tag, so lists turn mid-way, between
// removals and restores of edges that went out before the turn and come back
// after it, and tag changes turn them too (or give a list of one edge its new tag).
TEST(StableGraphRemoval, ListsTurningToSeveralTagsMatchTheModel) {
  const int rounds = 4 * test::test_scale();
  for (int seed = 1; seed <= rounds; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(static_cast<uint32_t>(seed) * 7919u);
    RemovalModel m(16);
    auto node = [&] { return rng() % 4 == 0 ? 0u : static_cast<uint32_t>(rng() % m.nodes()); };
    // The other tags come more often as the run goes on.
    auto tag = [&](int step) { return rng() % 3000 < static_cast<uint32_t>(step) / 8 ? rng() % 4 : 2u; };
    auto any_live = [&] {
      auto it = m.live().begin();
      std::advance(it, static_cast<long>(rng() % m.live().size()));
      return it->first;
    };
    for (int step = 0; step < 3000; ++step) {
      const uint32_t op = rng() % 100;
      if (op < 40) {
        m.add(node(), node(), tag(step));
      } else if (op < 42) {
        // A batch gives tags by id: lists of its ends turn to several tags.
        std::vector<std::pair<uint32_t, uint32_t>> ends(rng() % 24);
        for (auto& e : ends) e = {node(), node()};
        m.add_batch(ends, 1 + rng() % 3);
      } else if (op < 46 && !m.live().empty()) {
        m.retag(any_live(), tag(step));
      } else if (op < 78 && !m.live().empty()) {
        m.remove(any_live());
      } else if (m.gone() > 0) {
        m.restore(rng() % 3 == 0 ? rng() % m.gone() : 0);
      }
      if (step % 100 == 99) {
        m.check("random step");
        if (testing::Test::HasFatalFailure()) return;
      }
    }
    // Everything out and back in, newest removal first, across the turns made.
    while (!m.live().empty()) m.remove(any_live());
    m.check("all removed");
    while (m.gone() > 0) m.restore(0);
    m.check("end");
  }
}

}  // namespace
}  // namespace kyv

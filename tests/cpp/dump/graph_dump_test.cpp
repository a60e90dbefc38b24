// The dump document of whole stores: the exact bytes, record orders per store,
// rebuilding a store from a dump, the file operations and their failures, and
// reading mutated files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>

#include "dump_test_support.h"
#include "kyv/dump/dump_file.h"
#include "kyv/dump/graph_restore.h"
#include "kyv/dump/save_temporaries.h"
#include "kyv/store/graphrs_backend.h"
#include "kyv/store/networkit_backend.h"
#include "kyv/store/property_graph.h"
#include "kyv/store/rustworkx_core_backend.h"

namespace kyv::dump {
namespace {

// Checks the path from a store to dump text and back: a graph is built in a store, written through
// a JsonWriter, read into a GraphDump and restored into another store. Restoring assigns new ids,
// so the tests compare either exact text or a Shape, a listing of nodes and relationships sorted
// by id. The file tests run in a temporary directory of their own and look at its whole listing
// after a save, which exposes leftover temporaries as well as a damaged target. The closing test
// feeds randomly edited text through the same read and restore steps.
PropertyMap props(std::initializer_list<std::pair<const char*, PropertyValue>> entries) {
  PropertyMap m;
  for (const auto& [k, v] : entries) m.insert(k, v);
  return m;
}

// The backend name and the timestamp are fixed, so two texts can differ only through the graph's
// content and the record order, whichever store they come from.
std::string dump_text(const GraphBackend& store, RelationshipOrder order = RelationshipOrder::StoreWalk) {
  StringSink sink;
  JsonWriter w(sink);
  write_dump(w, DumpSource{store, "PropertyGraph", order}, "2024-01-01T00:00:00+00:00");
  // The writer buffers, so the sink holds the complete text only after the flush.
  EXPECT_TRUE(w.flush());
  return sink.text;
}

TEST(GraphDump, ExactBytesOfASmallGraph) {
  PropertyGraph g;
  const uint64_t a = g.create_node({"Person"}, props({{"name", PropertyValue::string("Ann")}}));
  const uint64_t b = g.create_node({}, {});
  ASSERT_TRUE(g.create_relationship(a, b, "KNOWS", props({{"w", PropertyValue::floating(0.5)}})).ok());
  EXPECT_EQ(dump_text(g),
            "{\n"
            "  \"format_version\": 1,\n"
            "  \"kyv_version\": \"0.4.1\",\n"
            "  \"backend\": \"PropertyGraph\",\n"
            "  \"created_at\": \"2024-01-01T00:00:00+00:00\",\n"
            "  \"nodes\": [\n"
            "    {\n"
            "      \"id\": 1,\n"
            "      \"labels\": [\n"
            "        \"Person\"\n"
            "      ],\n"
            "      \"properties\": {\n"
            "        \"name\": {\n"
            "          \"String\": \"Ann\"\n"
            "        }\n"
            "      }\n"
            "    },\n"
            "    {\n"
            "      \"id\": 2,\n"
            "      \"labels\": [],\n"
            "      \"properties\": {}\n"
            "    }\n"
            "  ],\n"
            "  \"edges\": [\n"
            "    {\n"
            "      \"edge\": {\n"
            "        \"id\": 1,\n"
            "        \"rel_type\": \"KNOWS\",\n"
            "        \"properties\": {\n"
            "          \"w\": {\n"
            "            \"Float\": 0.5\n"
            "          }\n"
            "        }\n"
            "      },\n"
            "      \"start_id\": 1,\n"
            "      \"end_id\": 2\n"
            "    }\n"
            "  ]\n"
            "}");
  // Empty arrays stay on one line as [], unlike the filled ones above.
  PropertyGraph empty;
  EXPECT_NE(dump_text(empty).find("\"nodes\": [],\n  \"edges\": []\n}"), std::string::npos);
}

// A device that takes some bytes and then fails, as a disk that fills up.
class FillingSink final : public ByteSink {
 public:
  // A write is taken whole or refused whole, and a refusal leaves the room as it was. With room
  // 300, a write of 256 bytes leaves 44, and a second one of 256 is refused.
  explicit FillingSink(size_t room) : room_(room) {}
  bool write(const char*, size_t size) override {
    if (size > room_) {
      error_ = "No space left on device (os error 28)";
      return false;
    }
    room_ -= size;
    return true;
  }

 private:
  size_t room_;
};

TEST(GraphDump, WritingStopsCleanlyWhenTheDeviceFillsUp) {
  PropertyGraph g;
  for (int i = 0; i < 2000; ++i) {
    const uint64_t n = g.create_node({"N"}, props({{"l", PropertyValue::list({PropertyValue::map(
                                                            props({{"x", PropertyValue::integer(i)}}))})}}));
    ASSERT_TRUE(g.create_relationship(n, n, "R", {}).ok());
  }
  // The rooms make the device fail at the first bytes, near the start and further in. 2000 nodes
  // with a nested list each need more than 100000 bytes, so even the largest room runs out. The
  // 256-byte buffer makes the writer reach the sink many times before the end.
  for (size_t room : {size_t{0}, size_t{300}, size_t{5000}, size_t{100000}}) {
    FillingSink sink(room);
    JsonWriter w(sink, 256);
    write_dump(w, DumpSource{g, "PropertyGraph"}, "t");
    EXPECT_FALSE(w.flush());
    EXPECT_EQ(sink.error(), "No space left on device (os error 28)");
  }
}

TEST(GraphDump, TimestampIsUtcWithOffsetText) {
  const std::string t = dump_timestamp();
  // 25 is the 19 characters of a date and time to the second plus 6 for the offset; a fraction of
  // a second may make it longer. The check comes first because the substr below subtracts 6 from
  // the size.
  ASSERT_GE(t.size(), 25u);
  EXPECT_EQ(t.substr(t.size() - 6), "+00:00");
  EXPECT_EQ(t[10], 'T');
}

// One row of the store matrix: make returns a fresh, empty store on each call, order is the
// relationship order its dumps are written in, and name serves only to label failures.
struct StoreKind {
  const char* name;
  std::function<std::unique_ptr<GraphBackend>()> make;
  RelationshipOrder order;
};

std::vector<StoreKind> store_kinds() {
  return {
      {"PropertyGraph", [] { return std::make_unique<PropertyGraph>(); }, RelationshipOrder::StoreWalk},
      {"Graphrs", [] { return std::make_unique<GraphrsBackend>(); }, RelationshipOrder::StoreWalk},
      {"NetworKitRust", [] { return std::make_unique<NetworKitBackend>(); }, RelationshipOrder::AscendingId},
      {"RustworkxCore", [] { return std::make_unique<RustworkxCoreBackend>(); }, RelationshipOrder::StoreWalk},
  };
}

// Nodes 1..4 with node 2 deleted, a self loop, parallel relationships, several
// labels; then a node and a relationship created after deletions.
void build_sample(GraphBackend& g) {
  const uint64_t n1 = g.create_node({"A", "B", "C"}, props({{"i", PropertyValue::integer(1)}}));
  const uint64_t n2 = g.create_node({"Gone"}, {});
  const uint64_t n3 = g.create_node({"B"}, props({{"i", PropertyValue::integer(3)}}));
  const uint64_t n4 = g.create_node({}, props({{"i", PropertyValue::integer(4)}}));
  ASSERT_TRUE(g.create_relationship(n1, n2, "X", {}).ok());
  ASSERT_TRUE(g.create_relationship(n3, n4, "P", props({{"k", PropertyValue::integer(1)}})).ok());
  ASSERT_TRUE(g.create_relationship(n3, n4, "P", props({{"k", PropertyValue::integer(2)}})).ok());
  ASSERT_TRUE(g.create_relationship(n4, n4, "SELF", {}).ok());
  // Takes relationship X along with node 2. This leaves a gap in the node ids and a free
  // relationship slot before the last two records are created; four nodes and four relationships
  // remain.
  ASSERT_TRUE(g.detach_delete_node(n2).ok());
  const uint64_t n5 = g.create_node({"Late"}, {});
  ASSERT_TRUE(g.create_relationship(n5, n1, "LATE", {}).ok());
}

struct Shape {
  std::vector<std::string> nodes;  // "labels|i" in new id order
  std::vector<std::string> rels;   // "type start->end k" in the store's walk order
};

// Collects (id, text) pairs and sorts them by id, so the result does not depend on the order in
// which a store walks its records. Node 1 with labels A, B, C and i = 1 becomes "1:A,B,C,|1", and
// a node without i ends in "|-". Relationship texts leave the id out, so their position in the
// list is the only trace of it.
Shape shape_of(const GraphBackend& g) {
  Shape s;
  std::vector<std::pair<uint64_t, std::string>> nodes;
  g.for_each_node([&](const NodeView& n) {
    std::string t;
    for (const auto& l : n.labels()) t += l + ",";
    const PropertyValueHandle i = n.properties().find("i");
    t += "|" + (i ? std::to_string(i->as_int()) : std::string("-"));
    nodes.emplace_back(n.id(), t);
    return true;
  });
  std::sort(nodes.begin(), nodes.end());
  for (auto& [id, t] : nodes) s.nodes.push_back(std::to_string(id) + ":" + t);
  std::vector<std::pair<uint64_t, std::string>> rels;
  g.for_each_relationship([&](const RelationshipView& r) {
    const auto ends = g.relationship_endpoints(r.id());
    const PropertyValueHandle k = r.properties().find("k");
    rels.emplace_back(r.id(), r.rel_type() + " " + std::to_string(ends->start_node_id) + "->" +
                                  std::to_string(ends->end_node_id) + (k ? " k" + std::to_string(k->as_int()) : ""));
    return true;
  });
  std::sort(rels.begin(), rels.end());
  for (auto& [id, t] : rels) s.rels.push_back(t);
  return s;
}

// Runs all 16 pairs of source and target store. Each target must end up with the same nodes, while
// the relationship order depends only on the store that wrote the dump.
TEST(GraphDump, EveryStoreLoadsEveryStoresDump) {
  for (const StoreKind& from : store_kinds()) {
    auto source = from.make();
    build_sample(*source);
    const std::string first = dump_text(*source, from.order);
    auto read = testing::read_text(first);
    ASSERT_TRUE(read.ok) << read.error;
    if (from.order == RelationshipOrder::AscendingId) {
      for (size_t i = 1; i < read.dump.edges.size(); ++i)
        EXPECT_LT(read.dump.edges[i - 1].edge.id, read.dump.edges[i].edge.id) << from.name;
    }
    for (const StoreKind& to : store_kinds()) {
      SCOPED_TRACE(std::string(from.name) + " -> " + to.name);
      auto target = to.make();
      // Parsed anew for each target, because restoring consumes the dump it is given.
      auto dump = testing::read_text(first).dump;
      ASSERT_TRUE(restore_dump(std::move(dump), *target).ok());
      const Shape s = shape_of(*target);
      // Saved ids 1, 3, 4, 5 become 1, 2, 3, 4 in ascending order.
      EXPECT_EQ(s.nodes, (std::vector<std::string>{"1:A,B,C,|1", "2:B,|3", "3:|4", "4:Late,|-"}));
      // Relationship ids follow file order; parallel and self loops kept.
      std::vector<std::string> expected_rels;
      if (from.order == RelationshipOrder::AscendingId) {
        // The endpoints are renumbered along with the nodes: P was saved as 3->4 and becomes 2->3,
        // SELF 4->4 becomes 3->3, and LATE 5->1 becomes 4->1.
        expected_rels = {"P 2->3 k1", "P 2->3 k2", "SELF 3->3", "LATE 4->1"};
      } else {
        // Stable-slot stores reuse the freed slot of the deleted relationship first.
        expected_rels = {"LATE 4->1", "P 2->3 k1", "P 2->3 k2", "SELF 3->3"};
      }
      EXPECT_EQ(s.rels, expected_rels);
      // Once the ids are dense, saving the loaded graph again reproduces the bytes.
      const std::string second = dump_text(*target, to.order);
      // The same kind of store as the target, so its record order is the same too and the two
      // texts can be compared byte for byte.
      auto again = to.make();
      ASSERT_TRUE(restore_dump(testing::read_text(second).dump, *again).ok());
      EXPECT_EQ(dump_text(*again, to.order), second);
    }
  }
}

TEST(GraphRestore, NodeOrderDuplicatesAndMissingEndpoints) {
  auto doc = [](const std::string& nodes, const std::string& edges) {
    return R"({"format_version": 1, "kyv_version": "", "backend": "", "created_at": "", "nodes": [)" + nodes +
           R"(], "edges": [)" + edges + "]}";
  };
  // Each label is written twice, yet the expected shapes list it once: loading has to drop the
  // repetition.
  auto node = [](int64_t id, const char* label) {
    return "{\"id\": " + std::to_string(id) + ", \"labels\": [\"" + label + "\", \"" + label +
           "\"], \"properties\": {}}";
  };
  // Writes the record as arrays in field order instead of the named fields a dump is saved with,
  // so these cases also cover the reader's second form. All edges carry the saved id 9.
  auto edge = [](int64_t start, int64_t end) {
    return "[[9, \"R\", {}], " + std::to_string(start) + ", " + std::to_string(end) + "]";
  };
  {
    PropertyGraph g;
    // Nodes are numbered by ascending saved id, not by file position: 1, 3, 5 become 1, 2, 3, so
    // the edge 5->1 turns into 3->1.
    auto r = testing::read_text(doc(node(5, "five") + "," + node(1, "one") + "," + node(3, "three"), edge(5, 1)));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(restore_dump(std::move(r.dump), g).ok());
    EXPECT_EQ(shape_of(g).nodes, (std::vector<std::string>{"1:one,|-", "2:three,|-", "3:five,|-"}));
    EXPECT_EQ(shape_of(g).rels, (std::vector<std::string>{"R 3->1"}));
  }
  {
    // Two records with saved id 2: both are created in file order; the first owns the id.
    PropertyGraph g;
    auto r = testing::read_text(doc(node(2, "first") + "," + node(1, "one") + "," + node(2, "second"), edge(2, 2)));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(restore_dump(std::move(r.dump), g).ok());
    EXPECT_EQ(shape_of(g).nodes, (std::vector<std::string>{"1:one,|-", "2:first,|-", "3:second,|-"}));
    // Had the second record taken over saved id 2, this would read 3->3.
    EXPECT_EQ(shape_of(g).rels, (std::vector<std::string>{"R 2->2"}));
  }
  {
    // Sparse saved ids take the sorted lookup.
    PropertyGraph g;
    // The id 10^12 appears twice, so the rule that the first record owns a repeated id is checked
    // on this lookup as well. The far node becomes 2, and the edge to node 1 becomes 2->1.
    auto r = testing::read_text(doc(node(1, "one") + "," + node(1000000000000, "far") + "," + node(1000000000000, "again"),
                                    edge(1000000000000, 1)));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(restore_dump(std::move(r.dump), g).ok());
    EXPECT_EQ(shape_of(g).nodes, (std::vector<std::string>{"1:one,|-", "2:far,|-", "3:again,|-"}));
    EXPECT_EQ(shape_of(g).rels, (std::vector<std::string>{"R 2->1"}));
  }
  // Each row holds start, end and the id the error must name. In the last row both ends are
  // missing and 7 is expected, so the start is looked up before the end.
  for (auto [start, end, missing] : {std::tuple{7, 1, 7}, std::tuple{1, 8, 8}, std::tuple{7, 8, 7}}) {
    PropertyGraph g;
    auto r = testing::read_text(doc(node(1, "one"), edge(start, end)));
    // An edge without its node is no reading error; it comes to light only here, when the
    // endpoints are resolved.
    auto restored = restore_dump(std::move(r.dump), g);
    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error().to_string(), "Node not found: " + std::to_string(missing));
  }
}

// ---------------------------------------------------------------- files

class DumpFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/kyv-dump-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { (void)system(("rm -rf '" + dir_ + "'").c_str()); }

  // Names come back sorted because readdir promises no order. Hidden files are included, which
  // matters here: the temporaries of a save start with a dot.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") out.push_back(name);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
  }
  // A file that cannot be opened gives an empty string, not an error.
  static std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Has no trailing slash; the tests add "/name" themselves.
  std::string dir_;
};

TEST_F(DumpFiles, SaveReplacesTheOldDumpAndLoadsBack) {
  PropertyGraph g;
  build_sample(g);
  const std::string path = dir_ + "/g.json";
  {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the save looks at the file.
    std::ofstream(path) << "old";
  }
  ASSERT_TRUE(save_to_file(DumpSource{g, "PropertyGraph"}, path).ok());
  // The target being the only entry shows that the save left no temporary behind.
  EXPECT_EQ(entries(), std::vector<std::string>{"g.json"});
  const std::string text = contents(path);
  EXPECT_EQ(text.back(), '}');
  auto loaded = load_from_file(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  EXPECT_EQ(loaded->nodes.size(), 4u);
  EXPECT_EQ(loaded->edges.size(), 4u);
  EXPECT_EQ(loaded->backend, "PropertyGraph");
}

TEST_F(DumpFiles, TakenTemporaryNamesArePassedOver) {
  // Names a save picks that something the removal of stale temporaries leaves
  // alone (a directory, a symbolic link) holds: the next names are tried and the
  // target is still replaced by a rename, never written in place.
  PropertyGraph g;
  build_sample(g);
  const std::string path = dir_ + "/g.json";
  {
    std::ofstream(path) << "old";
  }
  std::vector<std::string> held;
  auto hold_next = [&](size_t count) {
    // The next temporary name, and the ones after it, of this process.
    const std::string name = temporary_name(path);
    const size_t dash = name.rfind('-');
    // Asking for a name uses up its number, so the save will start at the one after it. If the
    // name ends in -5, hold_next(3) occupies 6, 7 and 8.
    const uint64_t next = std::stoull(name.substr(dash + 1)) + 1;
    for (size_t i = 0; i < count; ++i) {
      const std::string taken = name.substr(0, dash + 1) + std::to_string(next + i);
      // Even positions become directories and odd ones symbolic links to g.json. A save that
      // opened such a link for writing would overwrite the target in place.
      ASSERT_EQ(i % 2 == 0 ? mkdir(taken.c_str(), 0700) : symlink("g.json", taken.c_str()), 0);
      // Cuts off the directory and its slash, so the names compare equal to those from entries().
      held.push_back(taken.substr(dir_.size() + 1));
    }
  };
  struct stat before {}, after {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  hold_next(3);
  ASSERT_TRUE(save_to_file(DumpSource{g, "PropertyGraph"}, path).ok());
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // A rename puts a new file under the old name, so the inode number changes; writing in place
  // would keep it.
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(load_from_file(path)->nodes.size(), 4u);
  // With every name it tries taken, the save writes nothing.
  {
    std::ofstream(path) << "old";
  }
  // Draws a fresh starting number, so this batch does not depend on how many names the successful
  // save went through. Sixteen taken names in a row must be enough to make a save give up.
  hold_next(16);
  EXPECT_EQ(save_to_file(DumpSource{g, "PropertyGraph"}, path).error().to_string(),
            "Internal error: Failed to create file: File exists (os error 17)");
  EXPECT_EQ(contents(path), "old");
  held.push_back("g.json");
  std::sort(held.begin(), held.end());
  // The three and the sixteen held names plus the target, and nothing else.
  EXPECT_EQ(entries(), held);
}

TEST_F(DumpFiles, RefusedValuesLeaveTheOldDumpUntouched) {
  const std::string path = dir_ + "/g.json";
  {
    std::ofstream(path) << "old";
  }
  const struct {
    PropertyValue value;
    const char* error;
  } cases[] = {
      {PropertyValue::floating(std::nan("")), "node 1 property key \"p\": float NaN has no JSON form"},
      {PropertyValue::list({PropertyValue::floating(HUGE_VAL)}),
       "node 1 property key \"p\": list element 0: infinite float has no JSON form"},
      {PropertyValue::string("\xc3"), "node 1 property key \"p\": text is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    PropertyGraph g;
    // The store is new in each round, so the node has id 1, the number the messages quote.
    g.create_node({}, props({{"p", c.value}}));
    auto saved = save_to_file(DumpSource{g, "PropertyGraph"}, path);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().to_string(), std::string("Internal error: Failed to serialize graph dump: ") + c.error);
  }
  PropertyGraph labels;
  const uint64_t n = labels.create_node({"\xff"}, {});
  EXPECT_EQ(save_to_file(DumpSource{labels, "PropertyGraph"}, path).error().to_string(),
            "Internal error: Failed to serialize graph dump: node 1 label: text is not valid UTF-8");
  PropertyGraph deep;
  PropertyValue v = PropertyValue::integer(1);
  // Wraps the integer in 61 lists. The same value goes onto a node and a relationship, but only
  // the relationship is refused: its properties lie one object deeper in the document, inside
  // "edge", so the node's copy still fits where this one does not.
  for (int i = 0; i < 61; ++i) v = PropertyValue::list({v});
  const uint64_t m = deep.create_node({}, props({{"ok", v}}));
  ASSERT_TRUE(deep.create_relationship(m, m, "R", props({{"deep", v}})).ok());
  EXPECT_EQ(save_to_file(DumpSource{deep, "PropertyGraph"}, path).error().to_string(),
            "Internal error: Failed to serialize graph dump: relationship 1 property key \"deep\": "
            "value nested deeper than a dump can be read back");
  (void)n;
  // One check after all the refusals is enough, since a single replaced or truncated target would
  // change the text for good.
  EXPECT_EQ(contents(path), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"g.json"});
}

TEST_F(DumpFiles, CreateAndWriteFailures) {
  PropertyGraph g;
  build_sample(g);
  const DumpSource source{g, "PropertyGraph"};
  EXPECT_EQ(save_to_file(source, dir_ + "/missing/g.json").error().to_string(),
            "Internal error: Failed to create file: No such file or directory (os error 2)");
  EXPECT_EQ(save_to_file(source, dir_).error().to_string(),
            "Internal error: Failed to create file: Is a directory (os error 21)");
  // The explicit length 3 keeps the NUL and the b; built from the bare literal, the string would
  // end after a.
  EXPECT_EQ(save_to_file(source, std::string("a\0b", 3)).error().to_string(),
            "Internal error: Failed to create file: file name contained an unexpected NUL byte");
  // /dev/full opens normally and refuses each write, so the failure is reported by the serializing
  // step and not by the creating one.
  EXPECT_EQ(save_to_file(source, "/dev/full").error().to_string(),
            "Internal error: Failed to serialize graph dump: No space left on device (os error 28)");
  EXPECT_TRUE(save_to_file(source, "/dev/null").ok());
  // Root passes the permission checks, so the read-only case can only be tested as another user.
  if (geteuid() != 0) {
    const std::string path = dir_ + "/ro.json";
    {
      std::ofstream(path) << "old";
    }
    chmod(path.c_str(), 0444);
    // Replacing a file by rename needs write permission on the directory alone, so this refusal
    // has to come from the permission of the target itself.
    EXPECT_EQ(save_to_file(source, path).error().to_string(),
              "Internal error: Failed to create file: Permission denied (os error 13)");
    EXPECT_EQ(contents(path), "old");
  }
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(DumpFiles, PathsWithoutAFileNameFailToCreate) {
  PropertyGraph g;
  build_sample(g);
  const DumpSource source{g, "PropertyGraph"};
  {
    std::ofstream(dir_ + "/g.json") << "old";
  }
  // Each path lacks a final name, being empty or ending in a slash. The error is the same whether
  // the part before the slash is a directory, does not exist or is a regular file.
  const struct {
    std::string path;
    const char* error;
  } cases[] = {
      {"", "No such file or directory (os error 2)"},
      {dir_ + "/", "Is a directory (os error 21)"},
      {dir_ + "/new/", "Is a directory (os error 21)"},
      {dir_ + "/g.json/", "Is a directory (os error 21)"},  // as open(2) with O_CREAT says
  };
  for (const auto& c : cases) {
    auto saved = save_to_file(source, c.path);
    ASSERT_FALSE(saved.ok()) << c.path;
    EXPECT_EQ(saved.error().to_string(), std::string("Internal error: Failed to create file: ") + c.error) << c.path;
  }
  EXPECT_EQ(contents(dir_ + "/g.json"), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"g.json"});
}

// A pid that no process has any more.
pid_t dead_pid() {
  const pid_t child = fork();
  // _exit skips the exit handlers and stream buffers that the child inherited from the test
  // process.
  if (child == 0) _exit(0);
  int status = 0;
  // Until it is waited for, an ended child still occupies its pid; reaping it is what makes the
  // pid belong to nobody.
  waitpid(child, &status, 0);
  return child;
}

TEST_F(DumpFiles, SavesRemoveTemporariesThatKilledSavesLeft) {
  PropertyGraph g;
  build_sample(g);
  const std::string dead = std::to_string(dead_pid());
  const std::string own = std::to_string(getpid());
  auto make = [&](const std::string& name) { std::ofstream(dir_ + "/" + name) << "partial"; };
  // Left by saves that are over: a process that is gone, or this one (its pid
  // reused) with nothing holding the file.
  make(".g.json.tmp-" + dead + "-0");
  make(".g.json.tmp-" + dead + "-17");
  make(".g.json.tmp-" + own + "-99999");
  // Not to be touched: a live process's save, a save that holds its lock, a
  // symbolic link and a directory by the rule, and names outside the rule.
  const std::vector<std::string> kept = {
      ".g.json.tmp-1-0",
      ".g.json.tmp-" + dead + "-1",
      ".g.json.tmp-" + dead + "-2",
      ".g.json.tmp-" + dead + "-3",
      ".g.json.tmp-" + dead + "-4x",
      ".g.json.tmp-0" + dead + "-0",
      ".g.json.tmp-" + dead,
      ".g.json.tmp-x-0",
      ".g.jsonx.tmp-" + dead + "-0",
      ".h.json.tmp-" + dead + "-0",
      "g.json.tmp-" + dead + "-0",
      "link-target",
  };
  // All names start out as regular files; those ending in -2 and -3 are exchanged below for a link
  // and a directory.
  for (const std::string& name : kept) make(name);
  const int locked = open((dir_ + "/.g.json.tmp-" + dead + "-1").c_str(), O_RDONLY);
  // An flock lock belongs to the open file description, so a save that opens the file itself is
  // shut out even though it runs in this same process.
  ASSERT_EQ(flock(locked, LOCK_EX), 0);
  std::remove((dir_ + "/.g.json.tmp-" + dead + "-2").c_str());
  // symlink fails on an existing name, hence the removal before it. The link's target is relative
  // to the directory that holds the link.
  ASSERT_EQ(symlink("link-target", (dir_ + "/.g.json.tmp-" + dead + "-2").c_str()), 0);
  std::remove((dir_ + "/.g.json.tmp-" + dead + "-3").c_str());
  ASSERT_EQ(mkdir((dir_ + "/.g.json.tmp-" + dead + "-3").c_str(), 0777), 0);

  ASSERT_TRUE(save_to_file(DumpSource{g, "PropertyGraph"}, dir_ + "/g.json").ok());
  // The three files made before the kept list are absent here, so the comparison also proves that
  // they were removed.
  std::vector<std::string> expected = kept;
  expected.push_back("g.json");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(), expected);
  EXPECT_EQ(contents(dir_ + "/link-target"), "partial");
  // Closing the only descriptor of that open file releases the lock.
  close(locked);
  // With the lock gone, the next save takes that one too.
  ASSERT_TRUE(save_to_file(DumpSource{g, "PropertyGraph"}, dir_ + "/g.json").ok());
  // Only the name ending in -1 goes; the others are still protected by their kind, their pid or
  // their spelling.
  EXPECT_EQ(entries().size(), expected.size() - 1);
}

TEST_F(DumpFiles, LoadFailures) {
  EXPECT_EQ(load_from_file(dir_ + "/none.json").error().to_string(),
            "Internal error: Failed to open file: No such file or directory (os error 2)");
  EXPECT_EQ(load_from_file(std::string("a\0b", 3)).error().to_string(),
            "Internal error: Failed to open file: file name contained an unexpected NUL byte");
  // A directory can be opened for reading, and only the first read fails. The message therefore
  // comes from the parsing step, at column 0 because no byte has arrived.
  EXPECT_EQ(load_from_file(dir_).error().to_string(),
            "Internal error: Failed to deserialize graph dump: Is a directory (os error 21) at line 1 column 0");
  const std::string path = dir_ + "/bad.json";
  {
    std::ofstream(path) << "{\n  \"nodes\": 5";
  }
  EXPECT_EQ(load_from_file(path).error().to_string(),
            "Internal error: Failed to deserialize graph dump: invalid type: integer `5`, expected a sequence at "
            "line 2 column 12");
}

// Mutated dumps: flipped, dropped, doubled and cut bytes must give a result or a
// message, never a crash (the sanitizers watch the reads).
TEST(GraphDumpRobustness, MutatedFilesNeverCrash) {
  PropertyGraph g;
  build_sample(g);
  // Adds value kinds the sample lacks, a date and a list with a float and an escaped tab, so that
  // edits can hit their forms too.
  const uint64_t extra = g.create_node({"T"}, props({{"d", PropertyValue(DateValue{CivilDate{2024, 2, 29}})},
                                                     {"l", PropertyValue::list({PropertyValue::floating(1.5),
                                                                                PropertyValue::string("x\ty")})}}));
  ASSERT_TRUE(g.create_relationship(extra, extra, "R", {}).ok());
  const std::string text = dump_text(g);
  // The fixed seed gives the same edits on each run, so a failing round can be repeated.
  std::mt19937_64 rng(12345);
  // Characters with a meaning in JSON, which steer edits towards the structure, plus a control
  // character and a byte that cannot occur in UTF-8.
  const std::string specials = "{}[]\",:\\-0123456789eE.tfnu \n\x01\xff";
  size_t failures = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string m = text;
    const int edits = 1 + static_cast<int>(rng() % 4);
    // An erase or a cut at position 0 can leave nothing, and the modulo by the size below would
    // then divide by zero.
    for (int e = 0; e < edits && !m.empty(); ++e) {
      const size_t at = rng() % m.size();
      switch (rng() % 5) {
        case 0: m[at] = specials[rng() % specials.size()]; break;
        case 1: m.erase(at, 1 + rng() % 8); break;
        // Doubles a piece of 1 to 40 bytes right where it stands; substr stops at the end of the
        // text.
        case 2: m.insert(at, m.substr(at, 1 + rng() % 40)); break;
        case 3: m.resize(at); break;
        default: m[at] = static_cast<char>(rng()); break;
      }
    }
    // Rounds divisible by 7 read one byte at a time through a 16-byte buffer, so damaged tokens
    // also meet buffer boundaries.
    auto r = testing::read_text(m, round % 7 == 0 ? 1 : SIZE_MAX, round % 7 == 0 ? 16 : size_t{1} << 20);
    if (!r.ok) {
      ++failures;
      EXPECT_NE(r.error.find(" at line "), std::string::npos) << r.error;
    } else {
      // Text that still parses may hold repeated ids or edges without nodes, so it is restored as
      // well; either outcome is accepted.
      PropertyGraph target;
      (void)restore_dump(std::move(r.dump), target);
    }
  }
  // At least a third of the 3000 rounds must fail, which shows that the edits really damage the
  // text and the reader notices.
  EXPECT_GT(failures, 1000u);
}

}  // namespace
}  // namespace kyv::dump

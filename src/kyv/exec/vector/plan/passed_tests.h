// Passed tests: the tests of a part that every candidate passes, dropped before
// the part is planned.
//
// While every node of the store carries a label, a node pattern's test of that
// label holds for any node, so the part is planned as if the pattern did not
// give it. The families that answer a hop from its lists alone (counts from list
// heads, an OPTIONAL MATCH only counted, a pattern comprehension only sized) then
// serve a pattern like `(p)-[:KNOWS]->(:Person)` as they serve `(p)-[:KNOWS]->()`.
//
// A conjunct `v.k IS NOT NULL` of a MATCH's WHERE, `v` a node of its pattern,
// goes too while the store knows every node holds a value for `k`
// (GraphBackend::every_node_holds_key).
//
// Only node patterns reached by a hop lose labels, and only those that give no
// property map: a chain's first node (whose label may choose the walk of its
// starts, and so the order of the rows) and a node looked up by label and value
// keep theirs. The tests dropped are those of the reading clauses before the
// part's first projection, the patterns in their WHERE, and the pattern
// expressions of that projection (items, order, a WITH's WHERE); every clause
// after it is kept as it is (a write there may make a node without the label).
//
// A plan made from such clauses holds what it took as true of every node
// (`BatchPlan::passed`); each run of a kept plan asks the store again
// (`PassedTests::hold`), and a plan whose fact no longer holds is planned again
// from the part's own clauses.
//
// Thread-safety: reads the store and the clauses only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kyv/cypher/ast/query.h"
#include "kyv/value/property_key.h"

namespace kyv {
class GraphBackend;
}

namespace kyv::vec {

// True when the store holds nodes and every one of them carries `label` (both
// counts are kept by the stores: two lookups).
bool every_node_has_label(const GraphBackend& store, std::string_view label);

// What a plan took as true of every node: labels every node carries, keys every
// node holds a value for.
struct PassedTests {
  std::vector<std::string> labels;
  std::vector<PropertyKey> keys;

  // Whether all of it still holds in `store`.
  bool hold(const GraphBackend& store) const;
};

// `clauses` with the tests every node passes dropped (see above), what they
// took added to `passed` once each; nullptr when none is dropped.
std::shared_ptr<const std::vector<Clause>> drop_passed_tests(const std::vector<Clause>& clauses,
                                                             const GraphBackend& store, PassedTests& passed);

}  // namespace kyv::vec

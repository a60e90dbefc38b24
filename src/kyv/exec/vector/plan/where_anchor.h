// WhereAnchor: a property value that the WHERE of a MATCH pins the chain's
// start node to, so that the label's nodes can be looked up by it.
//
// `MATCH (p:Person) WHERE p.id = $id AND p.age > 30` can only keep a node whose
// `id` equals the parameter; the store's lookup by property value lists exactly
// those of the label's nodes (in the label's own order) that a property map
// `{id: $id}` would keep. The WHERE still judges every node the lookup gives, so
// the rows are those of the full walk, provided the nodes it skips could neither
// pass the WHERE nor fail it: every conjunct of the WHERE is one that cannot
// fail (comparisons, string predicates, IS NULL, label tests and IN over a
// literal list, of stored properties of the pattern's elements, literals and
// parameters that are present), and the pinned value is a boolean, a number
// other than NaN or a string, for which `=` holds exactly when the stored value
// and it are equal as a property map compares them.
//
// The pinned value may be computed (`p.id = r.id`, `p.id = $m[k]`, `p.id = $k + 1`):
// any expression that reads only the names bound before the pattern, parameters
// and literals, and gives the same value each time (match_detail::reads_only_outer),
// evaluated once per run; a run where it fails, or gives a kind the lookup cannot
// stand for, walks every start, meeting the error where the row pipeline does.
// A null pins to no node. The list of an IN may be computed so too, and an OR of
// pins of the same side (`id(p) = r[0] OR id(p) = r[1]`) pins to each of them.
// Without a label the lookup is among every node (GraphBackend::for_each_node_with_property).
//
// Where the rest of the WHERE may fail (it reads the row, an EXISTS, a pattern
// predicate), a pin by id that is the WHERE's first conjunct still pins, in runs
// where every value is an integer (and every IN list a list of integers): a node
// the lookup skips then makes that conjunct false, and the evaluator reads no
// more of the WHERE on it (integers_only).
//
// `id(p) = $id` and `id(p) IN $ids` pin the start to the nodes of those ids
// instead (`id(p) = x` to any value x computed from the names bound before the
// pattern, parameters and literals, evaluated once per run), with or without a label (the chain's scan visits them in the walk's
// order, vector/scan/listed_starts.h).
//
// `p.id IN $ids` (or a literal list) pins the start to the values of the list
// instead: the nodes looked up by each of them, every node once, in the label's
// own order (vector/scan/listed_starts.h). A null element can never make the IN true
// (at best null), and the conjunct sits at the top of the WHERE's AND chain, so
// skipping it keeps no node the full walk would not. The list must be a list of
// the kinds a single value may be, and nulls, when the run begins.
//
// A later part of a pattern of several parts whose start no earlier part binds
// is pinned the same way as the first part's start (BatchPlan::part_anchors):
// the part's starts are looked up, in the label's order, rather than walked.
//
// Thread-safe: immutable once found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kyv/cypher/ast/expression.h"
#include "kyv/exec/eval/evaluator.h"
#include "kyv/exec/match/match_constraints.h"
#include "kyv/exec/run/eval_context.h"
#include "kyv/store/function_ref.h"

namespace kyv::vec {

struct WhereAnchor {
  std::string key;                           // the start node's property
  // A literal or a parameter; by id, any value computed from the names bound
  // before the pattern, parameters and literals (computed: evaluated per run).
  const Expression* value = nullptr;
  bool computed = false;
  const Expression* list = nullptr;          // instead of value: an IN's list, a literal or a parameter
  // The start's id is pinned instead of a property (`id(n) = $x`, `id(n) IN
  // $ids`): its candidates are the nodes of those ids (anchor_ids), key empty.
  bool by_id = false;
  // The chain's first hop, when its relationship's id may pin the start too
  // (`MATCH (a)-[r]->(b) WHERE id(r) = x`: the start is that relationship's end
  // the hop leaves from, both ends for a hop of either direction).
  const RelationshipPattern* first_hop = nullptr;
  bool through_first_hop = false;  // the id pinned is first_hop's
  // The WHERE is the pinning conjunct alone: by id (not through the first hop),
  // it holds on every start anchor_ids lists, which it then need not judge.
  bool whole_where = false;
  // The further pins of an OR (`id(p) = a OR id(p) IN l`), each a value or a
  // list (true) computed per run, of the side `value` or `list` pins.
  std::vector<std::pair<const Expression*, bool>> or_more;
  // The conjunct that pins, when a value of it is computed (or it is an OR): the
  // run evaluates it first and walks every start when it fails.
  const Expression* pin_conjunct = nullptr;
  // The rest of the WHERE may fail: a run pins only when every value is an
  // integer (a pin by id that leads the WHERE).
  bool integers_only = false;
  std::vector<const std::string*> parameters;  // every parameter the WHERE reads
  // The parameters an IN of the WHERE reads as its list: each must be a list or
  // null in a run for the WHERE to be one that cannot fail.
  std::vector<const std::string*> list_parameters;
};

// The anchor that `where` gives the node variable `start`, or nullopt. `element`
// tells whether a name is a node or relationship variable of the pattern.
std::optional<WhereAnchor> find_where_anchor(const Expression& where, std::string_view start,
                                             FunctionRef<bool(std::string_view)> element,
                                             const RelationshipPattern* first_hop = nullptr);

// As above, where `bound` tells the names bound to a value before the pattern
// (the element of an UNWIND before the MATCH, read from the run's context): one
// of them may pin the start's id (`id(n) = i`), and reads as a value that cannot
// fail.
std::optional<WhereAnchor> find_where_anchor(const Expression& where, std::string_view start,
                                             FunctionRef<bool(std::string_view)> element,
                                             FunctionRef<bool(std::string_view)> bound,
                                             const RelationshipPattern* first_hop = nullptr);

// The chain's first hop when it is a single hop (whose relationship's id may
// pin the start), else null.
const RelationshipPattern* first_hop_of(const PatternChain& chain);

// True when no property map of `chain` can fail to evaluate; the parameters they
// read join `anchor`'s.
bool chain_maps_cannot_fail(const PatternChain& chain, WhereAnchor& anchor);

// The value to look the start node's candidates up by in a run over `context`:
// nullopt when a parameter the WHERE reads is missing (the row pipeline's walk
// then meets that error) or the value is of a kind the lookup cannot stand for.
// nullopt too for an anchor by a list.
std::optional<match_detail::LookupKey> anchor_lookup_key(const WhereAnchor& anchor, const ExpressionEvaluator& evaluator,
                                                         const EvalContext& context);

// The values to look the start node's candidates up by, for an anchor by a list:
// nullopt as anchor_lookup_key gives it, and when the list is no list or holds a
// value of a kind the lookup cannot stand for. Nulls are left out. Also for an
// OR of pins, and for a single value that is null (no key: no start).
std::optional<std::vector<match_detail::LookupKey>> anchor_lookup_keys(const WhereAnchor& anchor,
                                                                       const ExpressionEvaluator& evaluator,
                                                                       const EvalContext& context);

// The ids an anchor by id pins the start to, in a run over `context`: nullopt as
// anchor_lookup_key gives it, when a value is a float (the row pipeline
// compares it with each id), and when a computed value fails (the walk meets
// that error where the row pipeline does). Values of other kinds than integers,
// and negative integers, equal no id and are left out; so are nulls.
std::optional<std::vector<uint64_t>> anchor_ids(const WhereAnchor& anchor, const ExpressionEvaluator& evaluator,
                                                const EvalContext& context);

// `start.key = other.other_key` (either way round) in the WHERE's AND chain,
// `other` a node or relationship `earlier` accepts (bound before the start's
// part): for each row of what binds `other`, the start's candidates are those
// looked up by the value that row gives `other.other_key` (a null or missing
// one makes the conjunct null: no candidate). Found only when the whole WHERE
// cannot fail, as for find_where_anchor.
//
// Instead of `other.other_key`, the value may be computed from the elements of
// what binds them, parameters and literals (`b.key = a.key + 1`, `b.key IN
// [a.x, a.y]` not), evaluated for each row: `value`, and in `reads` the names of
// the elements it reads with their columns (set by the planner). A row where it
// fails, or gives a kind the lookup cannot stand for, walks every start.
struct RowPin {
  std::string key, other, other_key;
  int column = -1;      // the column of `other`, set by the planner
  const Expression* value = nullptr;
  std::vector<std::pair<std::string, int>> reads;
  WhereAnchor assumed;  // the parameters the WHERE reads (anchor_parameters_hold)
};
std::optional<RowPin> find_row_pin(const Expression& where, std::string_view start,
                                   FunctionRef<bool(std::string_view)> element,
                                   FunctionRef<bool(std::string_view)> earlier);

// The names of variables `e` reads, each once, in the order met.
// REQUIRES: match_detail::reads_only_outer holds for `e` (no name it binds itself).
std::vector<std::string> names_read(const Expression& e);

// True when the store's lookup by `v` gives exactly the nodes whose value `=`
// holds for (a boolean, integer, string or float other than NaN).
bool lookup_stands_for(const PropertyValue& v);

// True when, in a run over `context`, every parameter the WHERE reads is present
// and each it reads as an IN's list is a list or null (what find_where_anchor's
// test of the WHERE assumes).
bool anchor_parameters_hold(const WhereAnchor& anchor, const EvalContext& context);

// `e` without the parentheses around it.
const Expression& without_parentheses(const Expression& e);

// The leftmost conjunct of the AND chain of `e` (`e` itself when no AND), the
// one the evaluator reads first.
const Expression* first_conjunct(const Expression& e);

// True when evaluating `e` on any row of the pattern gives a value, never an
// error, as find_where_anchor tests the WHERE; the parameters it reads join
// `anchor`'s (which is otherwise left alone).
bool expression_cannot_fail(const Expression& e, FunctionRef<bool(std::string_view)> element, WhereAnchor& anchor);
// Whether `op` is a comparison or a logical operator: comparisons give null for
// kinds that do not fit and the logical operators judge by truthiness, so none
// of them fails on its own (only its operands may).
bool never_fails_by_itself(BinaryOperator op);

}  // namespace kyv::vec

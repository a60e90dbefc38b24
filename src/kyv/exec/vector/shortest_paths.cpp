#include "kyv/exec/vector/shortest_paths.h"

#include <algorithm>
#include <memory>
#include <string>

#include "kyv/cypher/ast/expression_children.h"
#include "kyv/exec/match/chain_matcher.h"
#include "kyv/exec/match/pattern_matcher.h"
#include "kyv/exec/projection/projection.h"
#include "kyv/exec/rows/clause_pipeline.h"
#include "kyv/exec/run/entity_values.h"
#include "kyv/exec/run/reference_pipeline.h"
#include "kyv/exec/vector/batched_query.h"
#include "kyv/exec/vector/plan/batch_plan.h"
#include "kyv/exec/vector/plan/kept_plans.h"
#include "kyv/exec/vector/scan/both_ways_routes.h"
#include "kyv/exec/vector/stage/shortest_stage.h"
#include "kyv/exec/vector/stage/with_stage.h"

namespace kyv::vec {

namespace {

bool is_shortest(const PatternPart& part) { return part.element.kind() != PatternElement::Kind::Chain; }

// The shortest-path part of a part and what its search reads.
struct ShortestForm {
  size_t at = 0;  // the MATCH that holds it
  const PatternPart* part = nullptr;
  const NodePattern* start = nullptr;
  const NodePattern* end = nullptr;
  const RelationshipPattern* rel = nullptr;
  bool all = false;
  bool optional = false;
  const Expression* where = nullptr;  // judges the rows with their paths
};

// True when `e` may read `name`: a variable of that name, or a pattern or
// subquery, whose names are not walked.
bool may_read(const Expression& e, const std::string& name) {
  switch (e.kind()) {
    case Expression::Kind::Variable: return e.as<ex::Variable>().name == name;
    case Expression::Kind::PatternComprehension:
    case Expression::Kind::ExistsSubquery:
    case Expression::Kind::PatternPredicate: return true;
    default: break;
  }
  bool reads = false;
  for_each_child(e, [&](const Expression& child) { reads = reads || may_read(child, name); });
  return reads;
}

// True for the clauses after the MATCH that the row pipeline runs on the rows
// handed to it: reading clauses and projections of explicit items.
bool rest_takes_rows(const std::vector<Clause>& clauses, size_t from) {
  for (size_t i = from; i < clauses.size(); ++i) {
    const Clause& clause = clauses[i];
    switch (clause.kind) {
      case Clause::Kind::Match:
      case Clause::Kind::OptionalMatch:
      case Clause::Kind::Unwind: break;
      case Clause::Kind::With:
        if (clause.with().projection.items.kind != ProjectionItems::Kind::Explicit) return false;
        break;
      case Clause::Kind::Return:
        if (clause.return_().projection.items.kind != ProjectionItems::Kind::Explicit) return false;
        break;
      default: return false;
    }
  }
  return true;
}

// True when a LIMIT after the MATCH may stop its rows before they are all made:
// the clauses up to it hand rows on as they come (no ORDER BY or aggregate on
// the way), as the row pipeline runs them.
bool limit_may_stop(const std::vector<Clause>& clauses, size_t from) {
  for (size_t i = from; i < clauses.size(); ++i) {
    const Clause& clause = clauses[i];
    const Projection* projection = clause.kind == Clause::Kind::With     ? &clause.with().projection
                                   : clause.kind == Clause::Kind::Return ? &clause.return_().projection
                                                                          : nullptr;
    if (projection == nullptr) continue;  // a MATCH or UNWIND hands its rows on as they come
    if (projection->order_by || projection_aggregates(*projection)) return false;
    if (projection->limit) return true;
  }
  return false;
}

// The form of the part's first shortest-path part, or nullopt when it is not one
// this path answers.
std::optional<ShortestForm> shortest_form(const std::vector<Clause>& clauses) {
  ShortestForm form;
  for (form.at = 0; form.at < clauses.size(); ++form.at) {
    const Clause& clause = clauses[form.at];
    if (clause.kind != Clause::Kind::Match && clause.kind != Clause::Kind::OptionalMatch) continue;
    const auto& parts = clause.match().pattern.parts;
    if (std::any_of(parts.begin(), parts.end(), is_shortest)) break;
  }
  if (form.at + 1 >= clauses.size()) return std::nullopt;
  const MatchClause& match = clauses[form.at].match();
  const auto& parts = match.pattern.parts;
  form.part = &parts.back();
  form.optional = clauses[form.at].kind == Clause::Kind::OptionalMatch;
  if (!match.hints.empty() || !is_shortest(*form.part) ||
      std::any_of(parts.begin(), parts.end() - 1, is_shortest))
    return std::nullopt;
  // Alone in its MATCH, the part is matched from rows of the clauses before (its
  // WHERE judging each row with its path); with other parts, those are matched
  // first, the WHERE with them (an OPTIONAL MATCH's are not).
  if (parts.size() > 1 && form.optional) return std::nullopt;
  if (parts.size() == 1 && match.where_clause) form.where = &*match.where_clause;
  form.all = form.part->element.kind() == PatternElement::Kind::AllShortestPaths;
  const PatternElement& inner = form.part->element.inner();
  if (inner.kind() != PatternElement::Kind::Chain || inner.chain().chain.size() != 1) return std::nullopt;
  const PatternChain& chain = inner.chain();
  form.start = &chain.start;
  form.end = &chain.chain.front().second;
  form.rel = &chain.chain.front().first;
  // The other parts' WHERE judges their rows before the search: it may not read
  // what the search binds.
  for (const auto* name : {&form.part->variable, &form.rel->variable})
    if (!form.where && match.where_clause && *name && may_read(*match.where_clause, **name)) return std::nullopt;
  // The ends' property maps are judged on bound nodes, or find the nodes that
  // nothing before binds: they may not fail.
  WhereAnchor read_parameters;
  if (!form.start->variable || !form.end->variable || *form.start->variable == *form.end->variable ||
      form.rel->properties || !chain_maps_cannot_fail(chain, read_parameters))
    return std::nullopt;
  if (!rest_takes_rows(clauses, form.at + 1)) return std::nullopt;
  return form;
}

void add_names(std::vector<std::string>& names, const std::vector<std::string>& more) {
  for (const std::string& name : more)
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// The names `read` binds, in the order the row pipeline binds them, appended to
// `names`; false when a clause of it is of a form this path does not read.
bool bound_names(const std::vector<Clause>& read, std::vector<std::string>& names) {
  for (const Clause& clause : read) {
    switch (clause.kind) {
      case Clause::Kind::Unwind: add_names(names, {clause.unwind().variable}); break;
      case Clause::Kind::Match:
      case Clause::Kind::OptionalMatch:
        if (std::any_of(clause.match().pattern.parts.begin(), clause.match().pattern.parts.end(), is_shortest))
          return false;
        add_names(names, pattern_variable_names(clause.match().pattern));
        break;
      case Clause::Kind::With:
        if (clause.with().projection.items.kind != ProjectionItems::Kind::Explicit) return false;
        names = projection_column_names(clause.with().projection.items.items);
        break;
      default: return false;
    }
  }
  return true;
}

// The reading clauses before the shortest-path part, followed by a RETURN of
// the names they bind (in the order the row pipeline binds them); nullptr when
// they are of a form this path does not read, or do not bind both ends.
std::shared_ptr<const std::vector<Clause>> reading_part(const std::vector<Clause>& clauses, const ShortestForm& form) {
  std::vector<Clause> read(clauses.begin(), clauses.begin() + static_cast<std::ptrdiff_t>(form.at));
  const MatchClause& match = clauses[form.at].match();
  if (match.pattern.parts.size() > 1) {
    MatchClause others;
    others.pattern.parts.assign(match.pattern.parts.begin(), match.pattern.parts.end() - 1);
    others.where_clause = match.where_clause;
    read.push_back(Clause{Clause::Kind::Match, std::move(others)});
  }
  std::vector<std::string> names;
  if (!bound_names(read, names)) return nullptr;
  auto bound = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  // An end that nothing before binds is found as the row matcher finds the
  // part's end candidates: a node part of its own (the end's labels and property
  // map) after the other parts, the start's before the end's, each pair of them
  // then searched in that order. An OPTIONAL MATCH would give a row of nulls
  // where there is no such node: it is left to the row pipeline.
  MatchClause ends;
  for (const NodePattern* end : {form.start, form.end}) {
    if (bound(*end->variable)) continue;
    if (form.optional) return nullptr;
    ends.pattern.parts.push_back(PatternPart{std::nullopt, PatternElement{PatternChain{*end, {}}}});
    names.push_back(*end->variable);
  }
  if (!ends.pattern.parts.empty()) read.push_back(Clause{Clause::Kind::Match, std::move(ends)});
  if (read.empty()) return nullptr;
  // MATCH clauses in a row, all but the last without WHERE, match as one MATCH
  // of all their parts: each later one from the rows of the earlier ones.
  while (read.size() >= 2) {
    Clause& last = read[read.size() - 1];
    Clause& before = read[read.size() - 2];
    if (last.kind != Clause::Kind::Match || before.kind != Clause::Kind::Match) break;
    MatchClause& earlier = std::get<MatchClause>(before.value);
    MatchClause& later = std::get<MatchClause>(last.value);
    if (earlier.where_clause || !earlier.hints.empty() || !later.hints.empty()) break;
    for (PatternPart& part : later.pattern.parts) earlier.pattern.parts.push_back(std::move(part));
    earlier.where_clause = std::move(later.where_clause);
    read.pop_back();
  }
  if (!bound(*form.start->variable) || !bound(*form.end->variable)) return nullptr;
  if (form.part->variable && bound(*form.part->variable)) return nullptr;
  // A relationship variable bound already is the only route: the row matcher follows it.
  if (form.rel->variable && (bound(*form.rel->variable) || form.rel->variable == form.part->variable)) return nullptr;
  ReturnClause ret;
  ret.projection.items.kind = ProjectionItems::Kind::Explicit;
  for (const std::string& name : names)
    ret.projection.items.items.push_back(ProjectionItem{Expression(ex::Variable{name}), std::nullopt, name});
  read.push_back(Clause{Clause::Kind::Return, std::move(ret)});
  return std::make_shared<const std::vector<Clause>>(std::move(read));
}

// Finds the routes of row after row and hands the rows they make to `take`
// (false when no more rows are wanted), judged by `where` when it is set.
class RouteRows {
 public:
  using Take = FunctionRef<bool(Record&&)>;
  RouteRows(const ClauseRunner& runner, const ShortestForm& form, const Expression* where, const EvalContext& base,
            Take take)
      : runner_(runner),
        form_(form),
        where_(where),
        base_(base),
        take_(take),
        start_test_(*form.start),
        end_test_(*form.end),
        bounds_(form.rel->length ? match_detail::length_bounds(*form.rel->length) : match_detail::LengthBounds{1, 1}),
        names_(form.optional ? pattern_variable_names(Pattern{{*form.part}}) : std::vector<std::string>{}),
        matcher_(PatternMatcher::from(runner.evaluator)) {
    if (form.rel->variable) rels_.emplace(*form.rel->variable);
    if (form.part->variable) path_.emplace(*form.part->variable);
  }

  // False when the row pipeline must answer: a row whose WHERE fails makes the
  // row pipeline meet the error where it always would.
  bool run(const RecordSet& rows) {
    bool more = true;
    for (auto row = rows.begin(); more && row != rows.end(); ++row)
      if (!search(*row, more)) return false;
    return true;
  }

  // The rows of one input row's routes handed on; `more` cleared when no more
  // rows are wanted. False as for run().
  bool search(const Record& row, bool& more) {
    auto start = endpoint(row, *form_.start->variable, &start_test_);
    if (!start.ok()) return false;
    auto end = endpoint(row, *form_.end->variable, &end_test_);
    if (!end.ok()) return false;
    matches_.clear();
    if (*start && *end && !both_ways(**start, **end, row, matches_)) {
      auto found = match_detail::shortest_routes(matcher_, *form_.rel, form_.all, base_, **start, **end,
                                                 [&](Value&& path, Value&& rels) {
                                                   matches_.push_back(joined(row, std::move(path), std::move(rels)));
                                                   return true;
                                                 });
      if (!found.ok()) return false;
    }
    if (!keep_judged(matches_)) return false;
    more = hand_on(row, matches_);
    return true;
  }

 private:
  // The id of the node `name` holds in `row` when it is a node the pattern's
  // labels and property map admit; nullopt otherwise.
  ExecResult<std::optional<uint64_t>> endpoint(const Record& row, const std::string& name,
                                               match_detail::NodeConstraint* test) {
    const Value* v = record_get(row, name);
    if (v == nullptr || !v->is(Value::Kind::Node)) return std::optional<uint64_t>{};
    auto ok = test->test(runner_.evaluator, base_, v->as_node());
    if (!ok.ok()) return ok.take_error();
    return *ok ? std::optional<uint64_t>(v->node_id()) : std::nullopt;
  }

  // For an allShortestPaths part, the rows of the routes from `start` to `end`
  // found from both ends (both_ways_routes.h); false when the row matcher's own
  // search is to find them: for a start that is its own end, or routes shorter
  // than the lower bound, which give way to longer ones.
  bool both_ways(uint64_t start, uint64_t end, const Record& row, std::vector<Record>& matches) {
    if (!form_.all || start == end) return false;
    const GraphBackend& store = runner_.evaluator.store;
    const std::vector<match_detail::IdRoute> routes = both_ways_routes(store, *form_.rel, start, end, bounds_.max);
    if (!routes.empty() && routes.front().rels.size() < bounds_.min) return false;
    const size_t first = matches.size();
    for (const match_detail::IdRoute& route : routes) {
      PathValue path;
      ValueList rels;
      for (uint64_t id : route.nodes) {
        auto node = read_node_value(store, id);
        if (!node) break;
        path.nodes.push_back(node->as_node());
      }
      for (uint64_t id : route.rels) {
        auto rel = read_relationship_value(store, id);
        if (!rel) break;
        path.relationships.push_back(rel->as_relationship());
        rels.push_back(std::move(*rel));
      }
      if (path.nodes.size() != route.nodes.size() || rels.size() != route.rels.size()) {
        matches.resize(first);
        return false;
      }
      // The relationship variable of a hop without length holds its one relationship.
      Value bound = !form_.rel->variable                      ? Value::null()
                    : !form_.rel->length && rels.size() == 1 ? rels.front()
                                                              : Value::list(std::move(rels));
      matches.push_back(joined(row, Value::path(std::move(path)), std::move(bound)));
    }
    return true;
  }

  // `row` with a route's bindings: its relationships, then its path.
  Record joined(const Record& row, Value&& path, Value&& rels) {
    if (!rels_) return path_ ? path_->with(row, std::move(path)) : row;
    Record out = rels_->with(row, std::move(rels));
    return path_ ? path_->with(out, std::move(path)) : out;
  }

  // Keeps the rows the WHERE keeps; false when it fails on one.
  bool keep_judged(std::vector<Record>& matches) {
    if (where_ == nullptr) return true;
    size_t kept = 0;
    for (Record& match : matches) {
      EvalContext context = EvalContext::layered_over(base_);
      context.view_record(match);
      auto keep = evaluate(runner_.evaluator, *where_, context);
      if (!keep.ok()) return false;
      if (is_truthy(*keep)) matches[kept++] = std::move(match);
    }
    matches.resize(kept);
    return true;
  }

  // Hands on the rows of `row`'s matches, or for an OPTIONAL MATCH that kept
  // none the row with the pattern's names null; false when no more rows are
  // wanted.
  bool hand_on(const Record& row, std::vector<Record>& matches) {
    if (matches.empty()) return !form_.optional || take_(null_filled(row, names_));
    for (Record& match : matches)
      if (!take_(std::move(match))) return false;
    return true;
  }

  const ClauseRunner& runner_;
  const ShortestForm& form_;
  const Expression* where_;
  const EvalContext& base_;
  Take take_;
  match_detail::NodeConstraint start_test_;
  match_detail::NodeConstraint end_test_;
  match_detail::LengthBounds bounds_;
  std::vector<std::string> names_;  // an OPTIONAL MATCH's names, null without a route
  std::optional<RecordInserter> rels_, path_;
  const PatternMatcher matcher_;
  std::vector<Record> matches_;  // the routes of the row at hand
};

}  // namespace

bool shortest_paths_form(const std::vector<Clause>& clauses) { return shortest_form(clauses).has_value(); }

std::optional<ExecResult<QueryResult>> run_batched_shortest_paths(const ClauseRunner& runner,
                                                                  const std::vector<Clause>& clauses,
                                                                  const EvalContext& base) {
  if (reference_pipeline_forced() || base.parent() != nullptr || !base.binds_nothing()) return std::nullopt;
  const auto form = shortest_form(clauses);
  if (!form) return std::nullopt;
  // The plan of the reading clauses is kept under the shortest-path MATCH.
  KeptPlan kept(&clauses[form->at]);
  const BatchPlan* plan =
      reading_plan(kept, [&] { return reading_part(clauses, *form); }, runner.evaluator, base);
  if (plan == nullptr) return std::nullopt;
  // Under a LIMIT that may stop the rows, they go row by row into the clauses
  // after the MATCH, each search made only when those still want a row, so the
  // searches stop where the LIMIT stops the row pipeline (a batch would search
  // its rows ahead). The reading rows come a batch at a time as the scans make
  // them, and stop with the searches. Those clauses only read: where the
  // reading rows or a search need the row pipeline, what they did is dropped
  // and the row pipeline answers the whole part, meeting an error only where
  // it always would.
  if (limit_may_stop(clauses, form->at + 1)) {
    ClausePipeline rest(runner, clauses, base);
    auto to_rest = [&](Record&& row) { return rest.pass_into(form->at + 1, std::move(row)); };
    RouteRows routes(runner, *form, form->where, base, to_rest);
    bool searched = true;
    auto search = [&](Record row) {
      bool more = true;
      searched = routes.search(row, more);
      return searched && more;
    };
    if (!pass_plan_rows(*plan, runner.evaluator, base, search) || !searched) return std::nullopt;
    return rest.finish_into(form->at + 1);
  }
  auto rows = run_plan(*plan, runner.evaluator, base);
  if (!rows) return std::nullopt;
  // The clauses after the MATCH run batched on its rows where they can
  // (shortest_stage.h), else row by row from the clause after it. One pair's
  // shortest path is one row at most, which costs less row by row.
  const bool row_by_row = rows->records.size() == 1 && !form->all;
  std::optional<KeptPlan> kept_after;
  if (!row_by_row) kept_after.emplace(&clauses[form->at + 1]);
  const BatchPlan* after =
      row_by_row ? nullptr
                 : shortest_stage_plan(*kept_after, clauses, form->at, form->optional ? nullptr : form->where,
                                       *plan, runner.evaluator, base);
  if (after != nullptr) {
    ClausePipeline rest(runner, clauses, base);
    StageChain stages(*after, runner.evaluator, base, &rest);
    auto to_stages = [&](Record&& row) { return stages.push(std::move(row)); };
    RouteRows routes(runner, *form, form->optional ? form->where : nullptr, base, to_stages);
    if (!routes.run(rows->records)) return std::nullopt;
    if (auto done = stages.finish()) return done;
    // A value of those clauses needs the row pipeline on some row (it fails
    // there, say): they run row by row on the same rows instead, which meets
    // the error where it always would. Nothing they read has changed.
  }
  ClausePipeline rest(runner, clauses, base);
  auto to_rest = [&](Record&& row) { return rest.pass_into(form->at + 1, std::move(row)); };
  RouteRows routes(runner, *form, form->where, base, to_rest);
  if (!routes.run(rows->records)) return std::nullopt;
  return rest.finish_into(form->at + 1);
}

}  // namespace kyv::vec

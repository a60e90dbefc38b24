/*
 * Composes random Cypher query texts, along with the graph and the parameter values they run
 * against. generate maps a Family to one generator that joins fragments drawn from the Rng, while
 * family_graph sizes a graph for that family, build_graph fills it and generate_parameters
 * supplies $v, $k, $xs and the rest. These pieces meet only through a shared vocabulary: labels A,
 * B and C, relationship types R and S, and small values of v, s, f, m and big must agree, or
 * patterns match nothing. Parameters draw on the ids of a built graph, so the graph comes first,
 * and Traps texts that unwind $many need it generated too.
 */
#include "exec/differential/query_generator.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kyv::difftest {

namespace {

using Strings = std::vector<std::string>;

// Adds 4 to the top of the range less 3: overflows for a row whose operand is 4.
const std::string kNearTop = "9223372036854775804";

// A node pattern for `var`, sometimes with a label and a property map anchoring it.
std::string node(Rng& rng, const std::string& var, double anchor = 0.3, double labelled = 0.4) {
  // The variable name is kept in every outcome, because later clauses refer to it. With label A
  // and the map {v: 1}, variable a becomes (a:A {v: 1}); with neither it stays (a).
  std::string text = var;
  // A:B asks for a node carrying both labels. build_graph gives that pair to only about 4 nodes in
  // 100, so it often matches nothing on a small graph.
  if (rng.chance(labelled)) text += ":" + rng.pick({"A", "B", "C", "A:B"});
  if (rng.chance(anchor)) {
    // Some maps match across number kinds: {v: 2.0} finds the integer 2, and {f: 0} finds -0.0. A
    // map entry whose parameter is null matches no node at all, since null equals nothing.
    text += rng.pick({" {v: $v}", " {v: 1}", " {v: 2}", " {s: 'x'}", " {v: 0, s: $s}", " {f: $f}", " {v: 2.0}",
                      " {m: [0, 'a']}", " {m: 1}", " {f: 0}"});
  }
  return "(" + text + ")";
}

// With an empty var the relationship is anonymous, as in -[:R]->, and nothing later can refer to
// it. Callers that want it in WHERE or RETURN must pass a name and keep it themselves.
std::string rel(Rng& rng, const std::string& var = "") {
  // Type R stands twice among the five choices, so it is drawn twice as often as the others. An
  // empty type accepts R, S and whatever types earlier writes have added.
  std::string inner = "[" + var + rng.pick({"", ":R", ":S", ":R|S", ":R"});
  if (rng.chance(0.1)) inner += rng.pick({" {w: 1}", " {w: $v}"});
  inner += "]";
  // Two of the four draws reach the default, so half of the arrows point right and a quarter each
  // point left or are undirected.
  switch (rng.below(4)) {
    case 0: return "<-" + inner + "-";
    case 1: return "-" + inner + "-";
    default: return "-" + inner + "->";
  }
}

// An expression over node `a` (and `b`) that cannot fail: properties that may be
// missing or of another kind, lists, texts, CASE, coalesce, size, id, labels.
std::string value_expression(Rng& rng, const std::string& a, const std::string& b) {
  // The bound must stay one above the highest numbered case: 0 to 32 are named and 33 falls to the
  // default. A new case added without raising it would never be drawn, or would take over the
  // default's share.
  switch (rng.below(34)) {
    case 0: return a + ".v";
    case 1: return a + ".v * 3 - " + b + ".v";
    case 2: return "coalesce(" + a + ".f, " + a + ".v, -1)";
    case 3: return "size(" + a + ".s)";
    case 4: return "id(" + a + ")";
    // The kind of the result changes by row: v = 1 gives a text, v = 2 a float, and other rows
    // give s or null. A column built from this cannot settle on one type.
    case 5: return "CASE " + a + ".v WHEN 1 THEN 'one' WHEN 2 THEN 2.5 ELSE " + a + ".s END";
    case 6: return "CASE WHEN " + a + ".v > " + b + ".v THEN " + a + ".s WHEN " + a + ".f IS NULL THEN null ELSE [" + a + ".v] END";
    case 7: return "toString(" + a + ".v) + coalesce(" + a + ".s, '-')";
    case 8: return "labels(" + a + ")";
    case 9: return a + ".v IN [1, 3, null]";
    case 10: return a + ".f / 2";
    case 11: return a + ".v % 3";
    // For v = 4 the range is 0 to 4, the filter keeps 0, 2 and 4, and the list is [0, 8, 16]. A
    // missing v still yields a range of one element, 0, whose product with null is null.
    case 12: return "[x IN range(0, coalesce(" + a + ".v, 0)) WHERE x % 2 = 0 | x * " + a + ".v]";
    case 13: return a + ".s STARTS WITH 'x'";
    case 14: return a + ".s =~ '[xy]+'";
    case 15: return "toUpper(" + a + ".s)";
    case 16: return a + ".m";
    case 17: return a + ".v = " + b + ".v";
    case 18: return "abs(" + a + ".v - 2) ^ 2";
    case 19: return a + ".f < 1.0";
    // The remainder keeps the index at 0 or 1 for the values 0 to 4 that build_graph stores: v = 3
    // gives index 1 and so b.s, while v = 2 gives index 0 and so 2 itself.
    case 20: return "[" + a + ".v, " + b + ".s][coalesce(" + a + ".v, 0) % 2]";
    // The fallback keeps substring away from null: a missing s becomes 'abc' and yields 'bc', so
    // with b.v = 3 the result is 'bc3'. A missing b.v still turns the whole text into null.
    case 21: return "substring(coalesce(" + a + ".s, 'abc'), 1) + left(toString(" + b + ".v), 1)";
    case 22: return "split(coalesce(" + a + ".s, 'x-y'), 'y')";
    case 23: return "reverse(" + a + ".s) ENDS WITH " + b + ".s";
    case 24: return "keys(" + a + ")";
    case 25: return "properties(" + a + ")";
    case 26: return "[(" + a + ")-->(x) | x.v]";
    case 27: return "size([(" + a + ")-[:R]-() | 1])";
    case 28: return "head(labels(" + a + ")) + '/' + coalesce(last(keys(" + b + ")), '-')";
    case 29: return "toInteger(" + a + ".s) IS NULL";
    case 30: return a + ".m IN [1, 'a', true, [0, 'a']]";
    // Comparing a pair with its own reverse is true only when both values are equal. A null on
    // either side makes the comparison null instead of true or false.
    case 31: return "[" + a + ".v, " + b + ".v] = [" + b + ".v, " + a + ".v]";
    case 32: return a + ".f * 2 + " + a + ".v / 2";
    default: return a + ":A OR " + b + ":C";
  }
}

// A WHERE condition over the bound variables; sometimes over a relationship.
std::string predicate(Rng& rng, const Strings& vars, const Strings& rels = {}) {
  // Both names are drawn independently and may be the same variable. Then a <> b is false on every
  // row and a.v = b.v holds wherever v exists, so a condition can turn constant.
  const std::string a = rng.pick(vars), b = rng.pick(vars);
  // All candidates are built before one is picked. Several hinge on number limits: f <> f holds
  // only for NaN, and 9007199254740993 is 2^53 + 1, which no double can hold, so comparing it
  // through a float would confuse it with 9007199254740992.
  Strings choices{
      a + ".v > " + b + ".v", a + ".v = $v", a + ".s = 'x'", a + " <> " + b, "id(" + a + ") < id(" + b + ")",
      a + ".v IS NULL", a + ".s STARTS WITH 'x'", a + ".s ENDS WITH 'y'", a + ".s CONTAINS $s",
      a + ".v IN [1, 3]", a + ".v IN $xs", a + ":A", "NOT " + a + ":B", a + ".s =~ 'x.*'",
      a + ".v + " + b + ".v >= 4 OR " + a + ".s CONTAINS 'y'", "coalesce(" + a + ".v, 9) < 3",
      a + ".f > 0 XOR " + b + ".v = 1", "size(" + a + ".s) = 1", a + ".m = 1", a + ".f <> " + a + ".f",
      a + ".big > 9007199254740992.0", a + ".big = 9007199254740993", a + ".big >= " + b + ".f", a + ".s < 'a'",
      "(" + a + ")-[:R]->(" + b + ")", "NOT (" + a + ")-[:S]-()", a + ".v = " + b + ".v AND " + a + " <> " + b,
      "EXISTS { (" + a + ")-->(x) WHERE x.v > " + b + ".v }",
      "CASE WHEN " + a + ".v > 2 THEN true ELSE " + b + ".s = 'y' END",
  };
  // Conditions on a relationship join the list only when the caller passed relationship names.
  // Each name must be bound to a single relationship, since type and startNode do not take the
  // list that a variable-length pattern binds.
  if (!rels.empty()) {
    const std::string r = rng.pick(rels);
    choices.push_back(r + ".w = 1");
    choices.push_back(r + ".w > " + a + ".v");
    choices.push_back("type(" + r + ") = 'R'");
    choices.push_back(r + ".q IS NOT NULL");
    choices.push_back("startNode(" + r + ") = " + a);
  }
  return rng.pick(choices);
}

// A condition that fails on some rows only, with a text that tells which row
// failed first (a negated text, or the square root of a text).
std::string failing_condition(Rng& rng, const Strings& vars) {
  const std::string a = rng.pick(vars), b = rng.pick(vars);
  // With a.v = 1 and a.s = 'x' the row negates a text; with a.v = 0, b.v = 2 and b.s = 'y' it
  // takes the root of a text; with a.v = 3 and b.v = 1 it is simply true. If the text property is
  // missing the branch gives null, and the row is dropped without an error.
  return "CASE WHEN " + a + ".v = 1 THEN -" + a + ".s > 0 WHEN " + b + ".v = 2 THEN sqrt(" + b + ".s) > 0 ELSE " +
         a + ".v >= " + b + ".v END";
}

// A RETURN over the bound variables: whole entities, ids, properties, aggregates.
std::string returned(Rng& rng, const Strings& vars, const Strings& rels = {}) {
  // Each name in vars and rels must still be in scope where the RETURN is placed, because the text
  // is appended without any check. As in predicate, a and b may be the same variable.
  const std::string a = rng.pick(vars), b = rng.pick(vars);
  switch (rng.below(9)) {
    case 0: return "RETURN count(*) AS n";
    case 1: {
      std::string out = "RETURN ";
      // Each id is returned under the name of its variable, so a and b give RETURN id(a) AS a,
      // id(b) AS b. Names must not repeat in vars, or two columns would share one name.
      for (size_t i = 0; i < vars.size(); ++i) out += (i ? ", id(" : "id(") + vars[i] + ") AS " + vars[i];
      return out;
    }
    case 2: {
      Strings all = vars;
      all.insert(all.end(), rels.begin(), rels.end());
      std::string out = "RETURN ";
      // Nodes come before relationships and the list stops at four entries, so with four or more
      // variables no relationship is returned.
      for (size_t i = 0; i < all.size() && i < 4; ++i) out += (i ? ", " : "") + all[i];
      return out;
    }
    case 3: return "RETURN " + a + ".v AS k, count(*) AS n, collect(id(" + b + ")) AS ids";
    case 4: return "RETURN DISTINCT " + a + ".s AS s, " + b + ".v AS v";
    case 5:
      // Without a bound relationship this case drops into the next one and returns an expression,
      // which makes that form twice as likely for callers that pass no rels.
      if (!rels.empty()) {
        const std::string r = rng.pick(rels);
        return "RETURN type(" + r + ") AS t, " + r + ".w AS w, id(startNode(" + r + ")) AS s, id(" + a + ") AS x";
      }
      [[fallthrough]];
    case 6: return "RETURN " + value_expression(rng, a, b) + " AS e, id(" + a + ") AS i";
    case 7: return "RETURN " + a + ".v AS v, " + a + ".s AS s, id(" + a + ") AS i ORDER BY v DESC, s SKIP 1 LIMIT 7";
    default: return "RETURN sum(" + a + ".v) AS s, max(" + b + ".s) AS m, count(DISTINCT " + a + ") AS d";
  }
}

// Builds a connected pattern first, then may add a separate part, shuffle the parts and put a
// clause in front that binds a. The names of nodes and relationships are gathered on the way, so
// that WHERE and RETURN use only what the pattern binds.
std::vector<std::string> gen_parts(Rng& rng) {
  const int count = rng.between(2, 4);
  Strings vars;
  for (int i = 0; i < count; ++i) vars.push_back(std::string(1, static_cast<char>('a' + i)));
  std::vector<std::pair<std::string, std::string>> edges;
  // Each new variable is tied to one with a lower index, which makes the edges a tree: variable 2
  // can attach to 0 or 1 and never to itself. No variable is left out of the pattern.
  for (int i = 1; i < count; ++i) edges.emplace_back(vars[static_cast<size_t>(rng.below(i))], vars[static_cast<size_t>(i)]);
  for (int extra = rng.pick(std::vector<int>{0, 1, 1, 2}); extra > 0; --extra) {
    const int x = rng.below(count);
    // The offset runs from 1 to count - 1, so the second end always differs from the first. With
    // count = 4, x = 3 and a draw of 2, the index is (3 + 1 + 2) % 4 = 2. An extra edge may repeat
    // a pair that is already joined.
    edges.emplace_back(vars[static_cast<size_t>(x)], vars[static_cast<size_t>((x + 1 + rng.below(count - 1)) % count)]);
  }
  Strings parts, rels;
  for (size_t i = 0; i < edges.size(); ++i) {
    std::string r;
    // The assignment inside push_back names the relationship and records the name in one go. In
    // the other 40 percent of draws r stays empty and rel writes an anonymous one. Names use the
    // edge index, so they are unique but may have gaps.
    if (rng.chance(0.6)) rels.push_back(r = "r" + std::to_string(i));
    parts.push_back(node(rng, edges[i].first, 0.1, 0.2) + rel(rng, r) + node(rng, edges[i].second, 0.1, 0.2));
  }
  if (rng.chance(0.2)) {  // a part sharing nothing: a product
    parts.push_back(node(rng, "e", 0.6));
    // The name joins vars so that conditions and results can use it. It cannot clash with the
    // pattern's own variables, which are lettered from a and number too few to reach e.
    vars.push_back("e");
  }
  // Walks from the end, swapping each part with one at or before it, so every order can come up.
  // The written order therefore need not follow the order in which the edges were attached.
  for (size_t i = parts.size(); i > 1; --i) std::swap(parts[i - 1], parts[static_cast<size_t>(rng.below(static_cast<int>(i)))]);
  std::string prefix;
  // Either prefix binds a, which the pattern always contains, so the main MATCH starts from a
  // known node. The second is tried only when the first is not taken, giving it 0.15 of the
  // remaining 0.75, about 11 percent. $ids may repeat an id, and then that node's rows repeat as
  // well.
  if (rng.chance(0.25)) {
    prefix = "MATCH (a) WHERE a.v = $v WITH a ORDER BY id(a) LIMIT 3 ";
  } else if (rng.chance(0.15)) {
    prefix = "UNWIND $ids AS i MATCH (a) WHERE id(a) = i ";
  }
  std::string text = prefix + "MATCH ";
  for (size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
  // The failing form takes 15 percent of the texts and the plain predicate half of the rest, 42.5
  // percent; the others carry no WHERE.
  if (rng.chance(0.15)) {
    text += " WHERE " + failing_condition(rng, vars);
  } else if (rng.chance(0.5)) {
    text += " WHERE " + predicate(rng, vars, rels);
  }
  return {text + " " + returned(rng, vars, rels)};
}

// One pattern of three parts written in each of its six orders.
std::vector<std::string> gen_part_orders(Rng& rng) {
  static const std::vector<std::vector<std::pair<const char*, const char*>>> shapes{
      {{"a", "b"}, {"b", "c"}, {"a", "c"}},  // triangle
      {{"a", "b"}, {"b", "c"}, {"c", "a"}},  // cycle
      {{"a", "b"}, {"a", "c"}, {"b", "d"}},  // tree
      {{"a", "b"}, {"b", "c"}, {"b", "c"}},  // two relationships between bound nodes
      {{"a", "a"}, {"a", "b"}, {"b", "b"}},  // self-loops
  };
  // One shape is drawn and every part is fixed before any text is written. Drawing again inside
  // the loop below would make the six texts different queries.
  const auto& shape = rng.pick(shapes);
  Strings parts, rels, vars;
  for (size_t i = 0; i < shape.size(); ++i) {
    rels.push_back("r" + std::to_string(i));
    // Only the first node of a part can carry a label or map; the second is written bare. A
    // variable that is only ever a second end, such as d in the tree, is thus never restricted by
    // the pattern itself.
    parts.push_back(node(rng, shape[i].first, 0.15, 0.2) + rel(rng, rels.back()) + "(" + shape[i].second + ")");
    // Collects each variable once, in order of first use. The check matters because shapes repeat
    // their variables, and a repeated name would give returned two columns with the same name.
    for (const char* v : {shape[i].first, shape[i].second})
      if (std::find(vars.begin(), vars.end(), v) == vars.end()) vars.push_back(v);
  }
  const std::string where = rng.chance(0.2)   ? " WHERE " + failing_condition(rng, vars)
                            : rng.chance(0.4) ? " WHERE " + predicate(rng, vars, rels)
                                              : "";
  // The condition and the result are drawn once and shared by all six texts, which then differ in
  // nothing but the order of their parts.
  const std::string tail = returned(rng, vars, rels);
  // next_permutation stops after the last order in sorted sequence, so the start must be
  // ascending. From 0, 1, 2 it passes through all six orders; from 2, 1, 0 it would give only one.
  std::vector<size_t> order{0, 1, 2};
  std::vector<std::string> out;
  do {
    out.push_back("MATCH " + parts[order[0]] + ", " + parts[order[1]] + ", " + parts[order[2]] + where + " " + tail);
  } while (std::next_permutation(order.begin(), order.end()));
  return out;
}

std::vector<std::string> gen_paths(Rng& rng) {
  // The bounds are drawn independently, so a lower bound of 2 can meet an upper bound of 1 and
  // give *2..1, a range that holds no length. A lower bound of 0 admits the path of no steps,
  // where both ends are the same node.
  const std::string lo = rng.pick({"", "0", "1", "2"}), hi = rng.pick({"1", "2", "3"});
  const std::string bounds = rng.pick(Strings{"*" + lo + ".." + hi, "*" + hi, "*..2", "*", "*" + lo + ".." + hi});
  // A bare * is rewritten as *..3, because an undirected walk without an upper bound can yield a
  // huge number of paths even on a small graph. Type :R, bounds *1..3 and the map give [r:R*1..3
  // {w: 1}].
  std::string inner = "[r" + rng.pick({"", ":R", ":S", ":R|S"}) + (bounds == "*" ? "*..3" : bounds) +
                      (rng.chance(0.15) ? " {w: 1}" : "") + "]";
  const int direction = rng.below(4);
  const std::string arrow = direction == 0 ? "<-" + inner + "-" : direction == 1 ? "-" + inner + "-" : "-" + inner + "->";
  const std::string a = node(rng, "a", 0.6);
  switch (rng.below(5)) {
    case 0:
      if (rng.chance(0.3)) return {"MATCH p = " + a + arrow + node(rng, "b", 0.2) + " RETURN p, r"};
      return {"MATCH p = " + a + arrow + node(rng, "b", 0.2) +
              " RETURN id(a) AS a, id(b) AS b, length(p) AS n, [x IN r | id(x)] AS rels, [x IN nodes(p) | id(x)] AS ns"};
    case 1:
      return {"MATCH " + a + arrow + "(b) " +
              rng.pick({"RETURN count(DISTINCT b) AS n", "RETURN id(b) AS b, count(*) AS n",
                        "RETURN b.v AS v, count(*) AS n ORDER BY n DESC, v LIMIT 3",
                        "WITH DISTINCT b WHERE b.v > 1 RETURN id(b) AS b", "RETURN id(b) AS b, size(r) AS n SKIP 2"})};
    case 2:
      // Only s is offered as a relationship for the condition. The variable r is bound to a list
      // here, so its size can be returned but it cannot stand where one relationship is expected.
      return {"MATCH " + a + arrow + "(b)" + rel(rng, "s") + "(c) WHERE " + predicate(rng, {"a", "b", "c"}, {"s"}) +
              " RETURN id(a) AS a, id(b) AS b, id(c) AS c, size(r) AS n"};
    case 3:
      // The first MATCH passes at most two nodes on, and x is already bound when the
      // variable-length part begins. The comprehension reads w from each relationship in the list,
      // with null where it is missing.
      return {"MATCH (x) WHERE x.v = $v WITH x LIMIT 2 MATCH (x)" + arrow + "(b) RETURN id(x) AS x, id(b) AS b, [q IN r | q.w] AS ws"};
    default: {
      const std::string which = rng.pick({"shortestPath", "allShortestPaths"});
      // Open-ended forms are kept as they are here, unlike the bounds above, because the search
      // looks only for the shortest length between two ends and need not list every longer path.
      const std::string hops = rng.pick({"*", "*..3", "*1..4", ":R*", ":S*..2"});
      const int d = rng.below(3);
      const std::string step = d == 0 ? "-[" + hops + "]->" : d == 1 ? "-[" + hops + "]-" : "<-[" + hops + "]-";
      // Both ends are matched first, and id(a) < id(b) keeps them distinct and takes each pair
      // once. Without that filter a pair with equal ends would ask for a shortest path from a node
      // to itself.
      return {"MATCH " + node(rng, "a", 0.5) + ", " + node(rng, "b", 0.5) + " WHERE id(a) < id(b) MATCH p = " + which +
              "((a)" + step + "(b)) RETURN id(a) AS a, id(b) AS b, length(p) AS n, [x IN nodes(p) | id(x)] AS ns"};
    }
  }
}

std::vector<std::string> gen_optional(Rng& rng) {
  std::string first = "MATCH " + node(rng, "a", 0.4);
  // Only a is bound at this point, so the predicate gets a as its sole variable and both of its
  // operands are a.
  if (rng.chance(0.3)) first += " WHERE " + predicate(rng, {"a"});
  // Every choice binds a, b and r, so any tail below fits any of them; a new choice must do the
  // same. A WHERE here belongs to the OPTIONAL MATCH: a node whose neighbours all fail b.v < a.v
  // still gives a row, with b and r null.
  const std::string optional = rng.pick(Strings{
      "OPTIONAL MATCH (a)" + rel(rng, "r") + node(rng, "b", 0.2),
      "OPTIONAL MATCH (a)" + rel(rng, "r") + "(b) WHERE b.v < a.v",
      "OPTIONAL MATCH (a)" + rel(rng, "r") + "(b)" + rel(rng) + "(c)",
      "OPTIONAL MATCH (a)" + rel(rng, "r") + "(b), (b)" + rel(rng) + "(c) WHERE id(c) <> id(a)",
      "OPTIONAL MATCH (b:C)-[r]->(a)",
      "OPTIONAL MATCH (a)-[r*1..2]->(b) WHERE b.s = 'x'",
  });
  // In one of the patterns r is a list, so the tails return it whole or count it and never read a
  // property from it. count(b) and collect(b.v) pass over null, so a node without a match gives a
  // count of 0.
  const std::string tail = rng.pick({
      "RETURN id(a) AS a, count(b) AS n",
      "RETURN id(a) AS a, id(b) AS b, r",
      "RETURN id(a) AS a, coalesce(b.s, 'none') AS s, b IS NULL AS missing",
      "WITH a, count(r) AS d WHERE d = 0 RETURN id(a) AS a",
      "RETURN a, b ORDER BY id(b) DESC, id(a) LIMIT 8",
      "WITH a, b OPTIONAL MATCH (b)-[q]->(a) RETURN id(a) AS a, id(b) AS b, id(q) AS q",
      "RETURN count(DISTINCT b) AS n, collect(b.v) AS vs",
  });
  return {first + " " + optional + " " + tail};
}

std::vector<std::string> gen_with(Rng& rng) {
  std::string text = "MATCH " + node(rng, "a", 0.2) + rel(rng, "r") + "(b) ";
  // Each step starts from rows that hold a and b and must leave both bound, which is what lets the
  // steps follow one another in any order. The one that computes score shows the filter: a.v = 1
  // and b.v = 2 give 4 and stay, b.v = 3 gives 5 and goes, and a missing a.v gives null and goes
  // too.
  const Strings steps{
      "WITH a, count(*) AS c WHERE c > 1 MATCH (a)-->(b) ",
      "WITH DISTINCT a, b ",
      "WITH a, b WHERE a.v >= b.v ",
      "WITH a, b ORDER BY b.v DESC, id(b) SKIP 1 LIMIT 9 ",
      "WITH a, collect(b.v) AS vs, sum(b.v) AS total WHERE total > 2 MATCH (b)<--(a) ",
      "WITH a, b MATCH (b)" + rel(rng, "q") + "(x) WITH a, x AS b ",
      "WITH a, b, a.v * 2 + coalesce(b.v, 0) AS score WHERE score % 2 = 0 ",
      "WITH *, size(a.s) AS len WHERE len IS NULL OR len < 2 ",
      "WITH a, b ORDER BY a.s, b.f DESC LIMIT 20 WHERE a.v IS NOT NULL ",
      "WITH b AS a, a AS b SKIP 2 ",
      "UNWIND [a, b] AS z WITH z AS a, b WHERE a.v > 0 ",
  };
  // Steps are drawn with replacement from texts built once, so the same step can come twice in a
  // row with identical wording. Two swaps of a and b in succession restore the names but have
  // skipped rows twice.
  for (int i = rng.between(1, 3); i > 0; --i) text += rng.pick(steps);
  // The tails name only a and b, the two variables that every step keeps. Anything else a step
  // adds, such as total or score, may already have been dropped by a later WITH.
  return {text + rng.pick({
                     "RETURN id(a) AS a, id(b) AS b",
                     "RETURN a.v AS v, count(*) AS n ORDER BY n DESC, v",
                     "RETURN DISTINCT a.s AS s ORDER BY s",
                     "RETURN a, b ORDER BY a.v, b.s LIMIT 5",
                     "RETURN count(DISTINCT a) AS n, avg(b.v) AS m, max(a.s) AS s, min(b.f) AS f, stDev(a.v) AS d",
                     "RETURN a.s AS s, collect(DISTINCT b.v) AS vs, percentileDisc(b.v, 0.5) AS p ORDER BY s",
                 })};
}

std::vector<std::string> gen_ordering(Rng& rng) {
  const std::string key = rng.pick({"n.v", "n.s", "n.f", "n.v + 1", "coalesce(n.s, 'a')", "id(n) % 3", "n.v IS NULL",
                                    "n.m", "[n.v, n.s]", "toString(n.f)"});
  const std::string second = rng.pick({"", ", n.s", ", n.v DESC", ", id(n) DESC"});
  const std::string direction = rng.pick({"", " DESC", " ASC"});
  // $k is drawn as an integer from 0 to 5, which makes it valid for both SKIP and LIMIT. Together
  // with LIMIT 0 this covers results cut down to nothing.
  const std::string skip = rng.pick({"", " SKIP 0", " SKIP 2", " SKIP $k"});
  const std::string limit = rng.pick({"", " LIMIT 1", " LIMIT 5", " LIMIT $k", " LIMIT 0"});
  const std::string source = rng.pick(Strings{"MATCH (n)", "MATCH (n:A)", "MATCH (n)" + rel(rng) + "(m)",
                                              "MATCH (n) WHERE n.v <> 2"});
  switch (rng.below(5)) {
    case 0: return {source + " RETURN n ORDER BY " + key + direction + second + skip + limit};
    case 1: return {source + " RETURN n.v AS v, n.s AS s ORDER BY " + key + direction + second + skip + limit};
    // After DISTINCT, as after the count in the last case, only returned columns can be sorted on.
    // The drawn key and second key are therefore left out and the aliases are used.
    case 2: return {source + " RETURN DISTINCT n.v AS v, n.s AS s ORDER BY s" + direction + ", v" + skip + limit};
    // The limit is applied in the WITH and the skip only after it, so LIMIT 5 with SKIP 2 leaves
    // at most three rows. In the other cases SKIP comes first and the same pair can leave five.
    case 3: return {source + " WITH n ORDER BY " + key + direction + second + limit + " RETURN id(n) AS i, n.v AS v" + skip};
    default: return {source + " RETURN n.s AS s, count(*) AS c ORDER BY c" + direction + ", s" + skip + limit};
  }
}

std::vector<std::string> gen_unwind(Rng& rng) {
  // Several lists hold null or repeats. For [1, null, 2, 2] the null row survives the OPTIONAL
  // MATCH with a null node, and the rows for 2 come twice. With $k = 5 the even numbers are 0, 2
  // and 4, so the sum is 6. An empty list yields no rows, yet count(*) still returns a single 0.
  return {rng.pick({
      "UNWIND $xs AS x MATCH (n {v: x}) RETURN x, id(n) AS n",
      "UNWIND $xs AS x MATCH (n) WHERE n.v = x RETURN x, count(n) AS c",
      "UNWIND [1, null, 2, 2] AS x OPTIONAL MATCH (n) WHERE n.v = x RETURN x, id(n) AS n",
      "UNWIND range(0, $k) AS i WITH i WHERE i % 2 = 0 RETURN sum(i) AS s, collect(i) AS l",
      "UNWIND $xs AS x UNWIND [x, x + 1] AS y RETURN x, y ORDER BY y DESC, x",
      "MATCH (n:A) UNWIND [n.v, n.s] AS x RETURN id(n) AS n, x",
      "UNWIND $ids AS i MATCH (a)-[r]->(b) WHERE id(a) = i RETURN i, id(r) AS r, b.v AS v",
      "UNWIND $rows AS row MATCH (n {v: row.v}) RETURN row.s AS s, count(*) AS c",
      "MATCH (n) WITH collect(n.v) AS vs UNWIND vs AS v RETURN v, count(*) AS c ORDER BY c DESC, v",
      "UNWIND [] AS x MATCH (n) RETURN count(*) AS c",
      "MATCH (n:A) RETURN n.v AS v UNION MATCH (n:B) RETURN n.v AS v",
      "MATCH (n:A)-->(m) RETURN m.s AS s UNION ALL UNWIND $xs AS x MATCH (n {v: x}) RETURN n.s AS s",
      "UNWIND $ids AS i MATCH (a)-->(b) WHERE id(b) = i RETURN id(a) AS a, i ORDER BY a",
      "UNWIND $rows AS row WITH row WHERE row.v > 1 MATCH (n:B) WHERE n.s = row.s RETURN row.v AS v, id(n) AS n",
  })};
}

// Several MATCH and OPTIONAL MATCH clauses in a row, later ones anchored on
// variables the earlier ones bound (or left null).
std::vector<std::string> gen_clauses(Rng& rng) {
  // The flags describe scope: needs_b marks a text that is valid only once b is bound, binds_b and
  // binds_c say what is bound after it, and keeps_c is false when a WITH in the text drops c. They
  // are written by hand and must be changed together with the text.
  struct Step {
    std::string text;
    bool needs_b, binds_b, keeps_c, binds_c;
  };
  // Some texts drop c and bind it again, so they have keeps_c false and binds_c true. Each WITH in
  // the list carries a, which is why a has no flag. At least one step must not need b, or the loop
  // below could never take its first step.
  const std::vector<Step> steps{
      {"MATCH (a)" + rel(rng, "r") + "(b) ", false, true, true, false},
      {"OPTIONAL MATCH (a)" + rel(rng, "r") + node(rng, "b", 0.3) + " ", false, true, true, false},
      {"OPTIONAL MATCH (b)" + rel(rng) + "(c) WHERE c <> a ", true, true, true, true},
      {"MATCH (b)" + rel(rng) + "(c) ", true, true, true, true},
      {"MATCH (b)" + rel(rng) + "(c), (c)" + rel(rng) + "(a) WHERE " + failing_condition(rng, {"a", "b", "c"}) + " ", true, true, true, true},
      {"MATCH (c)" + rel(rng) + "(a) ", false, false, true, true},
      {"WITH a, b WHERE b IS NULL OR b.v > a.v OPTIONAL MATCH (b)" + rel(rng) + "(c) ", true, true, false, true},
      {"MATCH (x" + rng.pick({"", ":A", ":B"}) + ") WHERE x.v = a.v AND x <> a WITH a, x AS b ", false, true, false, false},
      {"MATCH p = shortestPath((a)-[*..3]-(b)) WHERE a <> b WITH a, b, length(p) AS len ", true, true, false, false},
      {"WITH a, b ORDER BY id(b) LIMIT 6 MATCH (b)" + rel(rng) + "(c) ", true, true, false, true},
  };
  std::string text = "MATCH " + node(rng, "a", 0.4) + " ";
  bool b = false, c = false;
  for (int i = rng.between(1, 3); i > 0;) {
    const Step& step = rng.pick(steps);
    // A step that cannot be used yet is drawn again without using up a turn, so the text still
    // gets the full number of steps.
    if (step.needs_b && !b) continue;
    text += step.text;
    b = b || step.binds_b;
    // Earlier knowledge of c survives only if the step keeps it. After a step that matches (c), c
    // is true; a following shortestPath step passes on only a, b and len, so false and false make
    // c unknown again.
    c = (c && step.keeps_c) || step.binds_c;
    --i;
  }
  // Only names still in scope go to returned. Relationship names are left out because the WITH
  // steps may have dropped them.
  Strings vars{"a"};
  if (b) vars.push_back("b");
  if (c) vars.push_back("c");
  return {text + returned(rng, vars)};
}

// Expressions of many kinds in WHERE, RETURN, ORDER BY and aggregates.
std::vector<std::string> gen_expressions(Rng& rng) {
  // The second expression swaps the two names, so both are built over n and m but lean on
  // different nodes. They are drawn up front, and a case that uses one leaves the other unused.
  const std::string e1 = value_expression(rng, "n", "m"), e2 = value_expression(rng, "m", "n");
  const std::string source = rng.pick(Strings{"MATCH (n)", "MATCH (n)" + rel(rng, "r") + "(m)", "MATCH (n:B)-[r]-(m:A)"});
  // The search for "(m" tells whether the pattern binds m; it finds both (m) and (m:A). With a
  // plain MATCH (n) the added WITH makes m a second name for the same node, so expressions over m
  // stay valid.
  const std::string vars = source.find("(m") != std::string::npos ? "" : " WITH n, n AS m";
  switch (rng.below(5)) {
    case 0: return {source + vars + " WHERE " + predicate(rng, {"n", "m"}) + " RETURN " + e1 + " AS x, " + e2 + " AS y"};
    case 1: return {source + vars + " RETURN " + e1 + " AS x, count(*) AS c"};
    case 2: return {source + vars + " RETURN id(n) AS i, " + e1 + " AS x ORDER BY x DESC, i LIMIT 12"};
    case 3: return {source + vars + " WITH " + e1 + " AS x, n WHERE x IS NOT NULL RETURN collect(x) AS xs, count(DISTINCT n) AS c"};
    // The two conditions are joined without brackets, and AND binds tighter than XOR and OR. If
    // the first is p OR q and the second is r, the filter reads p OR (q AND r).
    default: return {source + vars + " WHERE " + predicate(rng, {"n", "m"}) + " AND " + predicate(rng, {"n", "m"}) +
                     " RETURN DISTINCT " + e2 + " AS y"};
  }
}

// An expression that fails for some rows only: a type error or an overflow.
std::string failing(Rng& rng, const std::string& n) {
  // Each choice needs a rare value to fail. The near-top constant plus v = 3 is exactly the
  // largest 64-bit integer, while v = 4 overflows. big + 1 overflows only where big is that
  // largest value, but -big - 10 overflows for all four of the top values build_graph stores, and
  // for none of those near 2^53.
  return rng.pick(Strings{
      "CASE WHEN " + n + ".v = 3 AND " + n + ".f > 0 THEN -" + n + ".s ELSE " + n + ".v END",
      kNearTop + " + " + n + ".v",
      n + ".big + 1",
      n + ".v * " + n + ".big",
      n + ".m + 1",
      "sqrt(CASE WHEN " + n + ".v = 2 AND " + n + ".s = 'xy' THEN " + n + ".s ELSE " + n + ".v END)",
      n + ".v IN CASE WHEN " + n + ".v = 3 AND " + n + ".s = 'y' THEN 3 ELSE [3] END",
      "abs(" + n + ".m)",
      "-" + n + ".big - 10",
  });
}

std::vector<std::string> gen_errors(Rng& rng) {
  const std::string f = failing(rng, "n");
  // The failing expression is written over n, so a text that uses it must bind n, though an
  // OPTIONAL MATCH may leave it null. The one that unwinds 1 to 30 asks for more ids than the 14
  // nodes family_graph gives this family, so at least 16 of them find nothing.
  return {rng.pick(Strings{
      "MATCH (n) RETURN id(n) AS i, " + f + " AS x",
      "MATCH (n) WHERE " + f + " > 0 RETURN count(*) AS c",
      "MATCH (n) RETURN n.s AS s, sum(" + f + ") AS x",
      "MATCH (n) RETURN id(n) AS i ORDER BY " + f + " LIMIT 3",
      "MATCH (n) RETURN id(n) AS i ORDER BY " + f,
      "MATCH (n)-[r]->(m) WITH n, count(r) AS d RETURN id(n) AS i, " + f + " AS x",
      "MATCH (m) OPTIONAL MATCH (m)-->(n) RETURN id(m) AS i, " + f + " AS x",
      "MATCH (n) WITH n WHERE n.v IS NOT NULL RETURN id(n) AS i, " + f + " AS x LIMIT 50",
      "UNWIND range(1, 30) AS k MATCH (n) WHERE id(n) = k RETURN k, " + f + " AS x",
      "MATCH (a)-[r]->(n) WHERE " + f + " <> r.w RETURN id(r) AS r",
      "MATCH (n) SET n.z = " + f + " RETURN count(*) AS c",
      "MATCH (n) WITH n, " + f + " AS x ORDER BY x SKIP 1 RETURN count(*) AS c",
      "MATCH ()-[r]->() RETURN r.w + r.q AS x",
  })};
}

// Writes: SET, REMOVE, CREATE, MERGE with ON CREATE / ON MATCH, DELETE, DETACH
// DELETE, FOREACH; some count statistics twice over, some fail on some row.
std::vector<std::string> gen_writes(Rng& rng) {
  // The write is always the first text, and some texts hold two statements split by a semicolon.
  // One MERGE over [1, 2, 1, 2, 11] moves its own key: with no M nodes at first, 1 creates a node
  // that becomes 11 and 2 one that becomes 12, the repeats find no match and create again, and 11
  // then matches two nodes, giving six rows.
  std::vector<std::string> out{rng.pick({
      "MATCH (n:A) WHERE n.v > $v SET n.v = n.v + 1, n.t = 'u' RETURN count(*) AS c",
      "MATCH (n) WHERE n.s = 'x' SET n:D RETURN id(n) AS i, labels(n) AS l",
      "MATCH (n:B) SET n += {q: 1, v: null} RETURN n",
      "MATCH (n) WHERE n.v = 0 REMOVE n.s, n:A RETURN id(n) AS i",
      "MATCH (n:C) REMOVE n:C, n:Missing, n.nothing SET n:A",
      "MATCH (a:A), (b:B) WHERE a.v = b.v AND id(a) < id(b) CREATE (a)-[r:NEW {w: a.v}]->(b) RETURN id(r) AS r",
      "UNWIND $rows AS row CREATE (n:N {v: row.v, s: row.s}) RETURN id(n) AS i",
      "UNWIND $xs AS x MERGE (m:M {v: x}) ON CREATE SET m.c = 1 ON MATCH SET m.c = m.c + 1 RETURN id(m) AS i, m.c AS c",
      "MATCH (a)-[r:R]->(b) WHERE r.w = 1 DELETE r RETURN count(*) AS c",
      "MATCH (n:C) DETACH DELETE n",
      "MATCH (n) WHERE n.v = 0 DELETE n",
      "MATCH (a:A) WHERE a.v < 3 FOREACH (x IN range(1, a.v) | CREATE (a)-[:F]->(:G {x: x}))",
      "MATCH (a) WHERE a.v = $v MERGE (a)-[:M]->(b:H {v: a.v}) RETURN id(a) AS a, id(b) AS b",
      "MATCH (a)-[r]->(b) WITH a, count(r) AS d SET a.d = d WITH a WHERE a.d > 1 RETURN id(a) AS a, a.d AS d",
      "MATCH (n) SET n.z = 9223372036854775804 + n.v RETURN count(*) AS c",
      "MATCH (n) WHERE n.v = 2 CREATE (m:E {q: CASE WHEN n.s = 'y' THEN -n.s ELSE 1 END}) RETURN id(m) AS m",
      "MATCH (n) WHERE id(n) % 7 = 0 DETACH DELETE n RETURN count(*) AS c",
      "MATCH (n:A) OPTIONAL MATCH (n)-[r:S]->() DELETE r SET n.cut = true RETURN count(*) AS c",
      "MATCH (n) WITH n ORDER BY n.v DESC, id(n) LIMIT 5 SET n.top = true RETURN id(n) AS i",
      "MERGE (a:P {v: $v}) MERGE (b:P {v: $k}) MERGE (a)-[r:L]->(b) RETURN id(a) AS a, id(b) AS b",
      "MATCH (n) FOREACH (x IN CASE WHEN n.v = 4 THEN [1] ELSE [] END | SET n.four = x) RETURN count(*) AS c",
      "MATCH (n:A) SET n.v = 1, n.v = 2, n.w = null SET n:A:B RETURN count(*) AS c",
      "MATCH (n) WHERE n.v = 3 SET n = {v: 3, k: 'kept'} RETURN n",
      "MATCH ()-[r:S]->() SET r.w = coalesce(r.w, 0) + 1, r.seen = true REMOVE r.q RETURN count(*) AS c",
      "MATCH ()-[r]->() WHERE r.w = 2 SET r += {w: 5, q: null}",
      "CREATE (a:T {v: 1})-[:X]->(b:T {v: 2}) WITH a, b DELETE a, b",
      "CREATE (a:T) WITH a MATCH (n:A) WHERE n.v = 1 CREATE (a)-[:TO]->(n) SET a.v = coalesce(a.v, 0) + 1",
      "UNWIND [1, 2, 2, 3] AS x MERGE (m:U {x: x}) ON CREATE SET m:New ON MATCH SET m.again = true REMOVE m:New",
      "MATCH (a:B)-[r]-(b) DETACH DELETE b RETURN count(r) AS c",
      "MATCH (n) WHERE n.v = 4 FOREACH (i IN [1, 2] | MERGE (n)-[:LOOP {i: i}]->(n) SET n.loops = i)",
      "MATCH (n:A) WITH n LIMIT 3 MATCH (n)-[r]->() SET r.k = id(n), n.k = id(r) RETURN count(*) AS c",
      "MATCH (n) WHERE n.v = 1 SET n.q = CASE WHEN n.s = 'z' THEN -n.s ELSE 1 END, n:Q",
      "MATCH (n:E) DELETE n",
      "MATCH (n:D) REMOVE n:D SET n:E",
      "MATCH (n:A) MERGE (n)-[:K]->(m:K {v: coalesce(n.v, 0) % 2}) ON CREATE SET m.c = 1 ON MATCH SET m.c = m.c + 1",
      "MATCH (a)-[r]->(b) SET a.v = b.v, b.t = coalesce(b.t, 0) + 1 RETURN id(a) AS a, a.v AS v",
      "MATCH (a:A), (b:B) WHERE a.v = b.v MERGE (a)-[r:MR]->(b) ON CREATE SET r.c = 1 ON MATCH SET r.c = r.c + 1 RETURN id(r) AS r, r.c AS c",
      "MATCH (a)-[r]->(b) WHERE id(a) < id(b) SET a = properties(b) SET b += properties(r)",
      "MATCH (n) WHERE n.v = 2 WITH n ORDER BY id(n) DESC LIMIT 2 DETACH DELETE n RETURN count(*) AS c",
      "MATCH (n:G) DELETE n RETURN n.x AS x",
      "MATCH (a)-[r:F]->(b) DELETE r WITH a, b DELETE b RETURN count(*) AS c",
      "MATCH (n) WHERE n.s = $s FOREACH (x IN [1, 2] | SET n.c = coalesce(n.c, 0) + x REMOVE n.t) SET n:S",
      "UNWIND $rows AS row MERGE (n:A {v: row.v}) ON CREATE SET n.s = row.s, n:Fresh ON MATCH SET n.hits = coalesce(n.hits, 0) + 1",
      "MATCH (a) WHERE a.v = 1 CREATE (a)-[:SELF {w: 1}]->(a), (a)-[:TWIN]->(b:T {v: a.v})-[:TWIN]->(a) RETURN count(*) AS c",
      "MATCH (n) SET n.s = toString(n.v) + n.s RETURN n.s AS s ORDER BY s",
      "MATCH (n) WHERE n.v = 3 SET n.v = n.v + 9223372036854775805",
      "MATCH (n) WHERE n.v = 1 SET n.v = 'one', n.s = 3",
      "MATCH (n:A) WHERE n.v = 2 SET n.v = 2.5, n.f = null",
      "MATCH (n:G) DELETE n RETURN n",
      "MATCH ()-[r:F]->() DELETE r RETURN r, type(r) AS t",
      "MATCH (n:B) WITH n ORDER BY id(n) LIMIT 3 WITH collect(n) AS before MATCH (m:B) SET m.v = 99 RETURN before",
      "MATCH (n:A) WITH n, properties(n) AS p SET n.v = -1 RETURN n, p ORDER BY id(n)",
      "MATCH (a)-[r]->(b) WITH r, a ORDER BY id(r) LIMIT 4 SET r.w = 10 SET a:Touched RETURN r, a",
      "MATCH (n:A) SET n.v = 0; MATCH (n) WHERE n.v = 0 RETURN count(*) AS c",
      "CREATE (:X {v: 1}); MATCH (n) SET n.q = CASE WHEN n.v = 4 AND n.s = 'z' THEN -n.s ELSE 1 END",
      // MERGE of one node: keys equal across types, repeated, changed by ON CREATE, a null
      // key after some creations, several matches per row, rows that nothing reads after.
      "UNWIND [1, 1.0, 2, 'a', [1, 2], [1.0, 2], 2] AS x MERGE (m:M {v: x}) ON CREATE SET m.c = 1, m:Fresh "
      "ON MATCH SET m.c = m.c + 1, m.w = null",
      "UNWIND [0, 1, 2, 3, 4, 3] AS x MERGE (m:A {v: x}) ON MATCH SET m.seen = coalesce(m.seen, 0) + 1",
      "UNWIND [1, 2, null, 3] AS x MERGE (:M {v: x})",
      "UNWIND [1, 2, 1, 2, 11] AS x MERGE (m:M {v: x}) ON CREATE SET m.v = x + 10 RETURN id(m) AS i, m.v AS v",
      "MATCH (n:B) MERGE (m:M {v: n.v, s: coalesce(n.s, 'none')}) ON MATCH SET m.c = coalesce(m.c, 0) + 1 "
      "RETURN count(*) AS c",
      "MATCH (n:X) DETACH DELETE n; MATCH (n:B) REMOVE n:B SET n:X RETURN count(*) AS c",
  })};
  // A read run again and again as the graph changes: its kept plan must follow.
  if (rng.chance(0.6)) {
    // The read is a second text after the write, so callers must handle a result of either one or
    // two texts. Some reads look for what the writes leave behind, such as M nodes with their
    // counter c.
    out.push_back(rng.pick({
        "MATCH (n:A) RETURN n ORDER BY n.v, id(n) LIMIT 5",
        "MATCH (n) WHERE n.v = $v RETURN id(n) AS i, n.s AS s",
        "MATCH (a)-[r]->(b) WITH b, count(*) AS d WHERE d > 1 RETURN id(b) AS b, d ORDER BY d DESC, b",
        "MATCH (a)-[r]->(b), (b)-[q]->(c) RETURN count(*) AS n, sum(r.w) AS w",
        "MATCH (n) RETURN DISTINCT n.v AS v, labels(n) AS l ORDER BY v",
        "MATCH (n)-[r]-(m) RETURN type(r) AS t, count(*) AS c ORDER BY t",
        "MATCH (n) WHERE n.v > 1 RETURN n.v + 1 AS x ORDER BY x LIMIT 3",
        "MATCH (n:A {v: $v}) RETURN id(n) AS i ORDER BY i",
        "MATCH (n:B {s: $s}), (m:A {v: $v}) RETURN count(*) AS c",
        "MATCH (n:M {v: $k}) RETURN id(n) AS i, n.c AS c",
        "MATCH ()-[r:R {w: $v}]->() RETURN count(*) AS c",
    }));
  }
  return out;
}

std::vector<std::string> gen_large_reads(Rng& rng) {
  // The id names one node, so a CASE built on it fails on that row and nowhere else. The values
  // stay below 2500, the number of nodes family_graph gives this family.
  const std::string late = rng.pick({"1500", "2100", "2400"});
  // Skips and limits are sized for that graph: SKIP 2000 over its 2500 nodes leaves 500 rows. Near
  // the end, one pattern of two parts is written in both orders with the same RETURN. The near-top
  // constant plus 4 overflows whatever the node holds.
  return {rng.pick(Strings{
      "MATCH (n) RETURN n.v AS v, n.s AS s, id(n) AS i ORDER BY v DESC, s SKIP 1000 LIMIT 40",
      "MATCH (n) RETURN n ORDER BY n.f, n.s DESC LIMIT 1100",
      "MATCH (n) WITH n ORDER BY n.v, n.s RETURN id(n) AS i",
      "MATCH (n) RETURN DISTINCT n.v AS v, n.s AS s",
      "MATCH (n) WITH n.v AS v, count(*) AS c WHERE c > 100 RETURN v, c ORDER BY v",
      "MATCH (n)-[r]->(m) RETURN n.v AS v, m.s AS s, count(*) AS c, sum(r.w) AS w",
      "MATCH (n) OPTIONAL MATCH (n)-[r:R]->(m) WHERE m.v > n.v RETURN id(n) AS i, count(m) AS c",
      "MATCH (n:A) OPTIONAL MATCH (n)<-[r]-(m:B) RETURN id(n) AS i, id(m) AS m, r.w AS w",
      "MATCH (n)-[r]->(m) WITH n, count(r) AS d WHERE d > 1 MATCH (n)<-[q]-(x) RETURN id(n) AS n, d, id(x) AS x",
      "MATCH (n)-[:R]->(m) WITH DISTINCT m WHERE m.v IS NOT NULL RETURN m.v AS v, count(*) AS c",
      "MATCH (a {v: 1, s: 'z'})-[r]->(b), (b)-[q]->(c) RETURN id(a) AS a, id(b) AS b, id(c) AS c, id(q) AS q",
      "MATCH (n) WHERE n.s IN ['x', 'Yz'] AND n.f IS NULL RETURN n.v % 2 AS k, collect(id(n))[0..3] AS ids",
      "MATCH (n) WITH collect(n) AS all UNWIND all AS m RETURN id(m) AS i, m.v AS v SKIP 2000",
      "MATCH (n) RETURN id(n) AS i, CASE WHEN id(n) = " + late + " THEN -'x' ELSE n.v END AS x",
      "MATCH (n) RETURN id(n) AS i, CASE WHEN id(n) = " + late + " THEN -'x' ELSE n.v END AS x LIMIT 1030",
      "MATCH (n) WHERE CASE WHEN id(n) = " + late + " THEN -'x' ELSE true END RETURN id(n) AS i LIMIT 20",
      "MATCH (n) WHERE CASE WHEN id(n) = " + late + " THEN " + kNearTop + " + 4 ELSE n.v END > 2 RETURN count(*) AS c",
      "MATCH (n) RETURN id(n) AS i ORDER BY CASE WHEN id(n) = " + late + " THEN sqrt('x') ELSE n.v END LIMIT 3",
      "MATCH (n) RETURN n.s AS s, sum(CASE WHEN id(n) = " + late + " THEN 'x' ELSE n.v END) AS x",
      "MATCH (n) RETURN id(n) AS i, CASE id(n) WHEN 1300 THEN -'x' WHEN 2200 THEN sqrt('y') ELSE 0 END AS x",
      "MATCH (n) RETURN id(n) AS i, n.big + n.v AS x",
      "MATCH (n) WHERE n.m > 0 RETURN count(*) AS c",
      "MATCH (n)-[r]->(m) WHERE r.q + 1 > 1 RETURN count(*) AS c",
      "MATCH (n) RETURN n.m AS m, id(n) AS i ORDER BY m, i LIMIT 1030",
      "MATCH (n) RETURN id(n) AS i ORDER BY n.m DESC, n.f, n.s SKIP 1000 LIMIT 60",
      "MATCH (n) RETURN id(n) AS i, n.s AS s ORDER BY [n.v, n.m], s DESC",
      "MATCH (n) RETURN sum(n.f) AS s, avg(n.f) AS a, sum(n.v * 0.1) AS t, stDev(n.f) AS d",
      "MATCH (n) WITH n.v AS v, sum(n.f) AS s, collect(n.f) AS fs RETURN v, s, size(fs) AS c ORDER BY v",
      "MATCH (n) WHERE n.big > 9007199254740992.0 OR n.f = 9007199254740992 RETURN id(n) AS i, n.big = n.f AS same",
      "MATCH (n) RETURN n.s AS s, count(*) AS c ORDER BY s",
      "MATCH (n:A {v: $v})-[r]->(b), (b)-[q]->(c:B) RETURN id(n) AS n, id(c) AS c, r.w AS w",
      "MATCH (b)-[q]->(c:B), (n:A {v: $v})-[r]->(b) RETURN id(n) AS n, id(c) AS c, r.w AS w",
  })};
}

// Where a batch could reach further than the rows: a failing row past a LIMIT
// (in the first batch or a later one), a failure in one part of a pattern
// while another part has no rows, a write whose later rows read what earlier
// rows wrote, groups and orders over NaN, -0.0 and 1 against 1.0.
// AfterWrites: a write (from the unit row, a MATCH or an UNWIND; some failing on
// a row), a WITH passing nodes, values, aggregates, lists, sorted, limited or
// filtered rows, then reading clauses over the changed graph (several parts,
// from a passed node, optional, a WITH chain, LIMIT, `*`, a failure on a row).
std::vector<std::string> gen_after_writes(Rng& rng) {
  // Decides whether the write leaves y bound. The two deletes used otherwise pass on no node, so
  // they can be followed only by reads that start afresh.
  const bool passes = rng.chance(0.8);
  const std::string write = passes ? rng.pick({
      "CREATE (y:Y {v: $v})",
      "CREATE (y:Y {v: 1})-[:T {w: 2}]->(:Y {v: 2})",
      "MATCH (y:A) WHERE y.v > 1 SET y.v = y.v + 1, y.t = 'u'",
      "MATCH (y) WHERE y.s = 'x' SET y:D REMOVE y.f",
      "UNWIND $rows AS row CREATE (y:Y {v: row.v, s: row.s})",
      "MERGE (y:Y {v: $k}) ON CREATE SET y.c = 1 ON MATCH SET y.c = y.c + 1",
      "MATCH (a:A), (y:B) WHERE a.v = y.v CREATE (a)-[:NEW {w: a.v}]->(y)",
      "MATCH (y) WHERE y.v = 2 SET y.q = CASE WHEN y.s = 'y' THEN -y.s ELSE 1 END",
      "MATCH (y:C) SET y += {v: 9, k: 'kept'} WITH y MATCH (y)-[r]->() SET r.w = 7",
  }) : rng.pick({"MATCH (n) WHERE n.v = 0 DETACH DELETE n", "MATCH ()-[r:S]->() WHERE r.w = 1 DELETE r"});
  // Carries no variable but keeps one row for each row of the write. The reads that follow run
  // once per such row, so a write that matched nothing gives them no input at all.
  std::string with = "WITH 1 AS one";
  // None of these reads mentions y, so they fit after any of the WITH texts. Reads that do use y
  // may be added only while it is in scope.
  std::vector<std::string> reads{
      "MATCH (a:A), (b:B) RETURN count(*) AS n",
      "MATCH (a)-[r]->(b) WHERE a.v = b.v RETURN id(a) AS a, id(b) AS b, r.w AS w",
      "MATCH (a:Y) RETURN a.v AS v, a.c AS c, count(*) AS n ORDER BY v, c",
      "OPTIONAL MATCH (a:Y)-->(b) RETURN count(b) AS n",
      "MATCH (a) RETURN a ORDER BY id(a)",
      "MATCH (a), (b) WHERE id(a) < id(b) AND a.v = b.v RETURN id(a) AS a, id(b) AS b LIMIT 3",
      "MATCH (a) RETURN id(a) AS i, CASE WHEN a.v = 3 THEN 9223372036854775804 + a.v ELSE 0 END AS big",
      "MATCH (a) WITH a.v AS v, count(*) AS c MATCH (b) WHERE b.v = v RETURN v, c, count(b) AS n ORDER BY v",
      "MATCH (a:D) RETURN *",
      "MATCH (a:A) OPTIONAL MATCH (a)-[:NEW]->(b) RETURN id(a) AS a, id(b) AS b",
  };
  if (passes) {
    with = rng.pick({"WITH y", "WITH y, y.v AS xv", "WITH y ORDER BY id(y) DESC LIMIT 2", "WITH y WHERE y.v > 1",
                     "WITH y, CASE WHEN y.v = 4 THEN 9223372036854775804 + y.v ELSE 0 END AS big",
                     "WITH count(*) AS c", "WITH collect(y) AS ys"});
    // rfind with position 0 can match only at the start, so this is a prefix test. It accepts each
    // form that passes y itself and turns down the count and the collected list, after which y no
    // longer exists.
    if (with.rfind("WITH y", 0) == 0) {
      reads.insert(reads.end(), {"MATCH (y)-[r]-(m) RETURN id(y) AS x, id(m) AS m, r.w AS w",
                                 "MATCH (y), (m:A) WHERE m.v = y.v RETURN id(y) AS x, id(m) AS m",
                                 "OPTIONAL MATCH (y)-->(m) RETURN y.v AS v, count(m) AS n",
                                 "MATCH (m) WHERE m.v = y.v RETURN count(*) AS n LIMIT 1", "MATCH (m) RETURN *"});
    }
  }
  // When taken, this branch returns its own text and drops the write, WITH and reads put together
  // above. Every turn text binds y, which the texts in after rely on.
  if (rng.chance(0.3)) {
    // Writes in turn straight after looked-up nodes, a parameter list or the one
    // empty row, then a RETURN or reads at once.
    const std::string turn = rng.pick({
        "MATCH (y:A {v: $v}) SET y.seen = $k",
        "MATCH (y {v: $v}) SET y.v = y.v + 1 REMOVE y.s",
        "UNWIND $rows AS row MATCH (y {v: row.v}) SET y.r = row.s",
        "UNWIND $rows AS row MATCH (y {v: row.v}) SET y += row, y.k = $k",
        "UNWIND $rows AS row MATCH (y:A {v: row.v}) SET y.v = $k, y += row",
        "CREATE (y:Y {v: $v})",
        "MATCH (y) WHERE y.v = $v DETACH DELETE y",
        "MATCH (y:B) FOREACH (k IN [1, 2] | SET y.f = k)",
        "MATCH (y:A), (z:A) WHERE id(y) < id(z) AND y.v = z.v WITH y, z LIMIT 3 SET z.v = z.v + 10",
    });
    const std::string after = rng.pick({
        "RETURN id(y) AS i", "RETURN count(*) AS c", "RETURN id(y) AS i ORDER BY i DESC LIMIT 2",
        "WITH y MATCH (y)-[r]->(m) RETURN id(y) AS y, id(m) AS m, r.w AS w",
        "WITH y OPTIONAL MATCH (y)<--(m) RETURN id(y) AS y, count(m) AS n",
        "WITH 1 AS one MATCH (a:Y) RETURN count(a) AS n",
    });
    // Items of one SET apply in order. In SET y.v = $k, y += row the row's own v is written last,
    // so y.v ends as row.v and not as $k.
    return {turn + " " + after};
  }
  return {write + " " + with + " " + rng.pick(reads)};
}

std::vector<std::string> gen_traps(Rng& rng) {
  const std::string late = rng.pick({"5", "300", "1000", "1030", "2050"});
  // Negates the node's own s, so the chosen row fails only if that node has the property. Where s
  // is missing the result is null and the query goes on.
  const std::string fail = "CASE WHEN id(n) = " + late + " THEN -n.s ELSE n.v END";
  // Two ids can fail, each with its own kind of error, so the message shows which row was reached
  // first. With a late id of 300 that row comes before 700 in id order; with 1030 it comes after.
  const std::string fail2 = "CASE id(n) WHEN " + late + " THEN sqrt('y') WHEN 700 THEN -'x' ELSE 0 END";
  // In the UNWIND up to 3000, SKIP 1020 LIMIT 8 needs only i = 1021 to 1028, so a failure at 1030
  // lies just past the wanted rows while one at 300 lies among the skipped. The MERGE on i % 3,
  // with no M nodes at first, creates three, matches 1,497 times and returns 500 rows for each
  // value.
  return {rng.pick(Strings{
      "MATCH (n) RETURN id(n) AS i, " + fail + " AS x LIMIT " + rng.pick({"3", "40", "1024"}),
      "MATCH (n) RETURN id(n) AS i, " + fail2 + " AS x SKIP 10 LIMIT " + rng.pick({"3", "600", "1024"}),
      "MATCH (n) WHERE " + fail + " > 1 RETURN id(n) AS i LIMIT " + rng.pick({"2", "200"}),
      "MATCH (n) WITH n LIMIT " + rng.pick({"10", "900"}) + " RETURN id(n) AS i, " + fail + " AS x",
      "MATCH (n) WITH n, " + fail2 + " AS x LIMIT 5 RETURN count(*) AS c",
      "MATCH (n) RETURN " + fail + " AS x ORDER BY x LIMIT 1",
      "MATCH (n)-[r]->(m) RETURN id(r) AS r, CASE WHEN id(r) = " + late + " THEN r.w + 'x' * 2 ELSE r.w END AS x LIMIT 8",
      "MATCH (n)-[r]->(m) WHERE CASE WHEN id(r) = " + late + " THEN -m.s ELSE true END RETURN count(*) AS c",
      "MATCH (n:A), (m:Nothing) WHERE " + fail + " > 0 RETURN count(*) AS c",
      "MATCH (m:Nothing), (n:A) WHERE " + fail + " > 0 RETURN count(*) AS c",
      "MATCH (n)-->(m), (m)-->(k) WHERE CASE WHEN id(k) = " + late + " THEN -k.s WHEN id(n) = 700 THEN sqrt('y') ELSE true END RETURN count(*) AS c",
      "MATCH (n) RETURN id(n) AS i, " + fail + " AS x ORDER BY i DESC LIMIT 3",
      "MATCH (n) RETURN n.f AS f, count(*) AS c ORDER BY f",
      "MATCH (n) RETURN DISTINCT n.m AS m ORDER BY m",
      "MATCH (n) WITH n.m AS m, count(*) AS c RETURN m, c",
      "MATCH (n) RETURN n ORDER BY n.f DESC, n.m, n.v SKIP 3 LIMIT 1030",
      "MATCH (n) WHERE n.f = n.f OR n.f IS NULL RETURN count(*) AS c, sum(n.f) AS s, avg(n.f) AS a, min(n.f) AS lo, max(n.f) AS hi",
      "MATCH (n) RETURN max(n.m) AS hi, min(n.m) AS lo, collect(DISTINCT n.m) AS ms",
      "MATCH (a)-[r]->(b) SET b.v = coalesce(a.v, 0) + 1 RETURN id(a) AS a, a.v AS av, b.v AS bv SKIP 1000 LIMIT 50",
      "MATCH (n) SET n.v = coalesce(n.v, 0) + 1 WITH n MATCH (n)-->(m) RETURN sum(m.v) AS s, count(*) AS c",
      "MATCH (a)-->(b) WHERE id(a) % 5 = 0 DETACH DELETE b RETURN count(*) AS c",
      "MATCH (a)-->(b) WHERE id(b) % 9 = 0 DETACH DELETE a WITH b RETURN count(b.v) AS c",
      "MATCH (n) SET n.z = " + fail + " RETURN id(n) AS i LIMIT 3",
      "MATCH (n) WITH n ORDER BY n.v, id(n) LIMIT 1100 SET n.k = " + fail2 + " RETURN count(*) AS c",
      "UNWIND range(1, 1500) AS i MERGE (m:M {v: i % 3}) ON CREATE SET m.first = i ON MATCH SET m.last = i RETURN m.v AS v, count(*) AS c",
      "MATCH (n) WHERE n.v = 4 CREATE (n)-[:C]->(k:New {v: n.v}) WITH k MATCH (k)<-[:C]-(n) RETURN count(*) AS c",
      "UNWIND $many AS r CREATE (n:W {v: r.v, s: r.s}) RETURN count(*) AS c",
      "UNWIND $many AS r CREATE (n:W) SET n = r.props RETURN id(n) AS i, n.x AS x SKIP 1020 LIMIT 5",
      "UNWIND $many AS r MERGE (n:W {v: r.v}) ON CREATE SET n.s = r.s ON MATCH SET n.hits = coalesce(n.hits, 0) + 1",
      "UNWIND $many AS r MATCH (n) WHERE id(n) = r.id SET n += r.props RETURN count(*) AS c",
      "UNWIND $many AS r WITH r WHERE r.v > 3 MATCH (n {v: r.v % 5}) RETURN r.s AS s, count(*) AS c ORDER BY s",
      "UNWIND range(1, 3000) AS i WITH i WHERE CASE WHEN i = " + late + " THEN -'x' ELSE true END RETURN i SKIP 1020 LIMIT 8",
      "MATCH (n) WITH n SKIP 1020 LIMIT 10 OPTIONAL MATCH (n)-[r]->(m:C) RETURN id(n) AS n, id(m) AS m",
      "MATCH (n) OPTIONAL MATCH (n)-[:R*1..2]->(m {v: 4}) RETURN count(DISTINCT m) AS c, count(*) AS rows",
  })};
}

std::vector<std::string> gen_large_writes(Rng& rng) {
  const std::string late = rng.pick({"1200", "2000", "2400"});
  // The MERGE on i % 700 creates 700 nodes and then matches them for the other 800 rows, if no M
  // nodes existed. The CREATE with SKIP 2400 must still make all 2,500 nodes though only 100 rows
  // come back. With a late value of 1200, the failing CREATE has 1,199 good rows before it.
  return {rng.pick(Strings{
      "MATCH (n) SET n.z = n.v * 2 RETURN count(*) AS c",
      "MATCH (n) WHERE n.v > 1 SET n.v = n.v - 1, n:T REMOVE n.s",
      "UNWIND range(1, 2500) AS i CREATE (:E {i: i, q: CASE WHEN i = " + late + " THEN -'x' ELSE i END})",
      "UNWIND range(1, 2500) AS i CREATE (n:E {i: i}) RETURN id(n) AS n SKIP 2400",
      "MATCH (n) WHERE n.v = 1 DETACH DELETE n",
      "UNWIND range(1, 1500) AS i MERGE (m:M {v: i % 700}) ON MATCH SET m.seen = i RETURN count(*) AS c",
      "MATCH (n) SET n.q = CASE WHEN id(n) = " + late + " THEN -'x' ELSE 1 END",
      "MATCH (a)-[r:S]->(b) WHERE r.w = 0 DELETE r RETURN count(*) AS c",
      "MATCH (n:B) WITH n ORDER BY n.v DESC, id(n) LIMIT 1200 SET n.rank = true RETURN count(*) AS c",
      "MATCH (n:A) FOREACH (x IN CASE WHEN n.v = 4 THEN [1, 2] ELSE [] END | CREATE (n)-[:F]->(:G {x: x}))",
      "MATCH (n) SET n.w = n.big + 1",
      "MATCH ()-[r]->() SET r.w = r.w + 1",
      "MATCH (a)-[r:R]->(b) WHERE a.v = b.v CREATE (b)-[:BACK {w: r.w}]->(a) SET a:Back",
  })};
}

}  // namespace

// Creates the nodes first, then relationships between their ids. Many properties are left out at
// random, so queries meet nulls everywhere. The value ranges here are what the query texts and
// parameters are written for, so changing one can leave whole conditions without a match or a
// failure.
void build_graph(GraphBackend& store, uint64_t seed, const GraphShape& shape) {
  Rng rng(seed);
  static const std::vector<std::string> labels{"A", "B", "C"};
  std::vector<uint64_t> ids;
  for (int i = 0; i < shape.nodes; ++i) {
    std::vector<std::string> mine;
    // One node in five has no label, three have one, and the fifth draws two.
    const int count = rng.pick(std::vector<int>{0, 1, 1, 1, 2});
    for (int k = 0; k < count; ++k) {
      const std::string& l = rng.pick(labels);
      // Skips a second draw equal to the first, so A and A give a single label. Comparing with the
      // first entry is enough only because at most two labels are drawn.
      if (mine.empty() || mine[0] != l) mine.push_back(l);
    }
    PropertyMap p;
    // v lies between 0 and 4. The upper end matters: 4 is the value at which adding the near-top
    // constant overflows.
    if (rng.chance(0.85)) p.insert("v", PropertyValue::integer(rng.below(5)));
    if (rng.chance(0.7)) p.insert("s", PropertyValue::string(rng.pick({"x", "y", "z", "xy", "", "Yz", "\xC3\xA9"})));
    if (rng.chance(0.3)) {
      // Sums of 0.1 and 1e16 depend on their order; 2^53 is where floats
      // stop holding every integer.
      const double fs[] = {0.5, -1.25, 2.0, 3.75, 0.1, 1e16, -1e16, 9007199254740992.0,
                           -0.0, std::numeric_limits<double>::quiet_NaN()};
      // The last two entries, -0.0 and NaN, can be reached only in the fifth of the draws that use
      // all ten, so together they make up about 4 percent of the f values.
      p.insert("f", PropertyValue::floating(fs[rng.below(rng.chance(0.2) ? 10 : 8)]));
    }
    if (rng.chance(0.25)) {
      // m has no fixed kind: integers from -3 to 3, floats from 0 to 2 in halves, texts, booleans
      // and lists. Thus 1, 1.0 and '1' can all occur in one column, which exercises sorting,
      // grouping and equality across kinds.
      switch (rng.below(5)) {
        case 0: p.insert("m", PropertyValue::integer(rng.below(7) - 3)); break;
        case 1: p.insert("m", PropertyValue::floating(rng.below(5) * 0.5)); break;
        case 2: p.insert("m", PropertyValue::string(rng.pick({"1", "a", "x"}))); break;
        case 3: p.insert("m", PropertyValue::boolean(rng.chance(0.5))); break;
        default:
          p.insert("m", PropertyValue::list({PropertyValue::integer(rng.below(3)), PropertyValue::string("a")}));
      }
    }
    if (rng.chance(0.05)) {
      // The first group is 2^53 + 1, 2^53 and 2^53 - 1, of which the first cannot be held exactly
      // by a double. The second is the largest 64-bit integer and the three below it, so a small
      // addition overflows on some rows and not on others.
      p.insert("big", rng.chance(0.3) ? PropertyValue::integer(9007199254740993 - rng.below(3))
                                      : PropertyValue::integer(std::numeric_limits<int64_t>::max() - rng.below(4)));
    }
    // Keeps the ids that the store hands out, in order of creation. Relationships are made through
    // them, and the position in this list decides a node's weight when hubs are on.
    ids.push_back(store.create_node(std::move(mine), std::move(p)));
  }
  // With hubs the ends are drawn by weight 1/(i+1): the first few nodes gather most.
  std::vector<double> cumulative;
  double total = 0;
  // Running sums let one number pick a node. Three nodes give 1, 1.5 and about 1.83, so a draw of
  // 1.2 falls to the second node, and the first takes more than half of all draws.
  for (int i = 0; i < shape.nodes; ++i) cumulative.push_back(total += 1.0 / (i + 1));
  auto end = [&]() -> uint64_t {
    if (!shape.hubs) return ids[static_cast<size_t>(rng.below(shape.nodes))];
    // The shift leaves 53 random bits, as many as a double holds exactly, and the factor 2^-53
    // brings them into the range from 0 up to but not including 1. Multiplying by total spreads
    // the draw over the running sums.
    const double x = static_cast<double>(rng.next() >> 11) * 0x1.0p-53 * total;
    // The scan stops at the first sum that reaches x and never moves past the last node, so
    // rounding in the sums cannot lead to an index outside ids.
    size_t i = 0;
    while (i + 1 < cumulative.size() && cumulative[i] < x) ++i;
    return ids[i];
  };
  // Both ends index into ids, so a shape with relationships needs at least one node. Pairs are not
  // checked for repeats, so parallel relationships can occur.
  for (int j = 0; j < shape.relationships; ++j) {
    const uint64_t a = end();
    // One relationship in twenty is made a self-loop on purpose; others arise when both draws hit
    // the same node, which hubs make more frequent.
    const uint64_t b = rng.chance(0.05) ? a : end();
    PropertyMap p;
    // w runs from 0 to 3 and is missing on a fifth of the relationships. The rarer q is either an
    // integer or a text, so arithmetic on it meets both kinds.
    if (rng.chance(0.8)) p.insert("w", PropertyValue::integer(rng.below(4)));
    if (rng.chance(0.1)) {
      p.insert("q", rng.chance(0.5) ? PropertyValue::integer(rng.below(3)) : PropertyValue::string("q"));
    }
    (void)store.create_relationship(a, b, rng.chance(0.55) ? "R" : "S", std::move(p));
  }
}

const char* family_name(Family family) {
  // There is no default label, so a compiler that warns about switches can point out an enumerator
  // added without a name.
  switch (family) {
    case Family::Parts: return "parts";
    case Family::PartOrders: return "part_orders";
    case Family::Paths: return "paths";
    case Family::Optional: return "optional";
    case Family::Clauses: return "clauses";
    case Family::With: return "with";
    case Family::Ordering: return "ordering";
    case Family::Unwind: return "unwind";
    case Family::Expressions: return "expressions";
    case Family::Errors: return "errors";
    case Family::Writes: return "writes";
    case Family::LargeReads: return "large_reads";
    case Family::LargeWrites: return "large_writes";
    case Family::Traps: return "traps";
    case Family::AfterWrites: return "after_writes";
  }
  return "?";
}

GraphShape family_graph(Family family, bool hubs) {
  switch (family) {
    // These families compare against ids up to 2400 and skip up to 2,400 rows, so a much smaller
    // graph would leave many of their texts without a row to return or to fail on.
    case Family::LargeReads:
    case Family::LargeWrites:
    case Family::Traps: return {2500, 3000, hubs};
    // Variable-length patterns multiply with every step, so this graph stays the smallest. Unlike
    // the families below, it does not gain relationships when hubs are on.
    case Family::Paths: return {9, 15, hubs};
    case Family::Parts: return {10, hubs ? 40 : 28, hubs};
    case Family::PartOrders: return {10, hubs ? 30 : 24, hubs};
    default: return {14, hubs ? 40 : 20, hubs};
  }
}

// Returns a list because the number of texts varies: six for PartOrders, one or two for Writes and
// one for every other family. A value outside the enumeration gives an empty list.
std::vector<std::string> generate(Family family, Rng& rng) {
  switch (family) {
    case Family::Parts: return gen_parts(rng);
    case Family::PartOrders: return gen_part_orders(rng);
    case Family::Paths: return gen_paths(rng);
    case Family::Optional: return gen_optional(rng);
    case Family::Clauses: return gen_clauses(rng);
    case Family::With: return gen_with(rng);
    case Family::Ordering: return gen_ordering(rng);
    case Family::Unwind: return gen_unwind(rng);
    case Family::Expressions: return gen_expressions(rng);
    case Family::Errors: return gen_errors(rng);
    case Family::Writes: return gen_writes(rng);
    case Family::LargeReads: return gen_large_reads(rng);
    case Family::LargeWrites: return gen_large_writes(rng);
    case Family::Traps: return gen_traps(rng);
    case Family::AfterWrites: return gen_after_writes(rng);
  }
  return {};
}

// Apart from many, every parameter is set on each call, even if its value is null or an empty
// list, so a text may use any of them. The order of the draws matters: changing one shifts all the
// values drawn after it from the same Rng.
ParameterMap generate_parameters(Rng& rng, const std::vector<uint64_t>& node_ids, bool many) {
  ParameterMap p;
  if (many) {
    // 1,500 rows crossing batches: some values null or lists, at times one row
    // whose properties hold a map (which no property may).
    ValueList rows;
    // The value -1 never equals a row number, so half of the lists have no bad row. Otherwise
    // exactly one row, at any position, carries it.
    const int bad = rng.chance(0.5) ? rng.below(1500) : -1;
    for (int i = 0; i < 1500; ++i) {
      ValueMap row, props;
      // The null test comes first: rows 7, 57 and so on up to 1457 get null, 30 in all. Rows 3,
      // 100, 197 and so on get a one-element list, 16 in all. The rest cycle through 0 to 6, so
      // row 10 holds 3.
      row.insert("v", i % 50 == 7 ? Value::null() : i % 97 == 3 ? Value::list({Value::integer(i)}) : Value::integer(i % 7));
      row.insert("s", Value::string(i % 3 == 0 ? "x" : "y"));
      // Without any nodes the id falls back to 0, as there is nothing to pick from. Ids are drawn
      // afresh for each row, so several rows may name the same node and update it more than once.
      row.insert("id", Value::integer(node_ids.empty() ? 0 : static_cast<int64_t>(rng.pick(node_ids))));
      props.insert("x", Value::integer(i));
      if (i == bad) props.insert("bad", Value::map(ValueMap{}));
      row.insert("props", Value::map(std::move(props)));
      rows.push_back(Value::map(std::move(row)));
    }
    p.insert("many", Value::list(std::move(rows)));
  }
  // $v is at times a float equal to an integer, a text, null or a list: a plan
  // kept from an earlier run must still compare as the row pipeline does.
  const int v = rng.below(5);
  // Eight of the twelve draws give a plain integer and each special kind gets one. For v = 3 those
  // are 3.0, which equals the integer, the text '3', which does not, null, and 3.5, which equals
  // no integer.
  switch (rng.below(12)) {
    case 0: p.insert("v", Value::floating(v)); break;
    case 1: p.insert("v", Value::string(std::to_string(v))); break;
    case 2: p.insert("v", Value::null()); break;
    case 3: p.insert("v", Value::floating(v + 0.5)); break;
    default: p.insert("v", Value::integer(v));
  }
  // Stays a non-negative integer because texts use it in SKIP, LIMIT and range. The value 5 is one
  // above the largest v that build_graph stores, so a lookup by $k can miss.
  p.insert("k", Value::integer(rng.below(6)));
  p.insert("s", rng.chance(0.1) ? Value::null() : Value::string(rng.pick({"x", "y", "", "z"})));
  const double fs[] = {0.0, -0.0, 0.5, 2.0, -1.25};
  // The integer 2 equals the stored float 2.0, so a lookup by $f has to match across kinds. Both
  // signs of zero are offered, and either one equals a stored -0.0.
  p.insert("f", rng.chance(0.2) ? Value::integer(2) : Value::floating(fs[rng.below(5)]));
  ValueList xs;
  for (int i = rng.below(4); i > 0; --i) xs.push_back(Value::integer(rng.below(5)));
  // A null in the list changes what IN gives: a value that is not found yields null instead of
  // false. Unwinding the list produces a row that matches no property. The list may also be empty.
  if (rng.chance(0.4)) xs.push_back(Value::null());
  p.insert("xs", Value::list(std::move(xs)));
  ValueList ids;
  // Draws four ids with possible repeats, and the test for emptiness leaves the list empty instead
  // of picking from nothing.
  for (int i = 0; i < 4 && !node_ids.empty(); ++i) ids.push_back(Value::integer(static_cast<int64_t>(rng.pick(node_ids))));
  p.insert("ids", Value::list(std::move(ids)));
  ValueList rows;
  // Gives zero to four rows whose v and s lie within the values build_graph uses. Keys can repeat,
  // so a later row may meet a node that an earlier row has just created or changed.
  for (int i = rng.below(5); i > 0; --i) {
    ValueMap row;
    row.insert("v", Value::integer(rng.below(5)));
    row.insert("s", Value::string(rng.pick({"x", "y", "z", "xy"})));
    rows.push_back(Value::map(std::move(row)));
  }
  p.insert("rows", Value::list(std::move(rows)));
  return p;
}

const std::vector<std::string>& property_keys() {
  // Starts with the names build_graph stores on nodes and relationships, followed by names that
  // the write texts set, such as t, z and cut. The list is built once and returned by reference,
  // so callers may keep that reference.
  static const std::vector<std::string> keys{"v", "s", "f", "m", "big", "w", "q", "t", "z", "c", "d", "x", "i",
                                             "cut", "top", "four", "k", "seen", "loops", "rank", "again"};
  return keys;
}

}  // namespace kyv::difftest

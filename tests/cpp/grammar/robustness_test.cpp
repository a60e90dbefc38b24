// Random and mutated texts, deep nesting and the nestings that re-read text:
// every text parses or fails with a report, never crashes, and the remembered
// rule outcomes change no tree and no error.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "grammar/tree_text.h"
#include "kyv/cypher/grammar/grammar.h"

namespace kyv {
namespace {

// Feeds the parser sample queries, mutated copies, random bytes, token soup and repeated nestings,
// and checks properties of the outcome instead of exact trees. check_parse goes through
// parse_query and inspects the tree's spans or the error report. run drives grammar::Grammar
// directly, so that expect_same can compare a parse that uses the memo with one that does not. The
// queries below serve both as a corpus that has to parse and as base texts for mutation, while
// nest builds the deep texts from the rows of kNestings.
const char* const kQueries[] = {
    "MATCH (n:Person {name: 'A'})-[r:KNOWS*1..3]->(m) WHERE m.age > 30 RETURN n.name AS name, count(*) ORDER BY name DESC SKIP 1 LIMIT 10",
    "OPTIONAL MATCH (a)<-[:T|:U]-(b) USING INDEX a:L(p) USING JOIN ON a, b WITH a, collect(b) AS bs WHERE size(bs) > 1 RETURN *",
    "UNWIND [1, 2, 3] AS x WITH x WHERE x % 2 = 0 RETURN x ^ 2 AS sq",
    "CREATE (a:A {v: 1})-[:R {w: 0.5e3}]->(b:B), (c) MERGE (d {id: $id}) ON CREATE SET d.c = timestamp() ON MATCH SET d += {m: true}",
    "MATCH (n) SET n.x = 1, n:L:M, n = {a: [1, 2]} REMOVE n.y, n:K DETACH DELETE n",
    "FOREACH (x IN range(0, 10) | CREATE (:N {v: x}) FOREACH (y IN [x] | SET y.z = null))",
    "CALL db.labels() YIELD label AS l WHERE l STARTS WITH 'P' RETURN l UNION ALL CALL db.propertyKeys() YIELD * RETURN 1",
    "RETURN CASE WHEN 1 < 2 THEN 'a' ELSE 'b' END, CASE x WHEN 1 THEN 2 END, [x IN l WHERE x > 0 | x * 2], all(y IN l WHERE y IS NOT NULL)",
    "MATCH p = shortestPath((a)-[*..5]-(b)) RETURN [q = (a)-->(c) WHERE c.x =~ 'z.*' | q], reduce(s = 0, v IN l | s + v), extract(v IN l | v.w)",
    "RETURN l[1..3], l[..-1], l[$i], m['k'], n.a.b:L[0], -$0 * x, exists(n.p), EXISTS { MATCH (n)-->() RETURN n }, EXISTS { (n)-->(:L) WHERE n.x <> 1 }",
    "CREATE INDEX ON :Person(name); DROP INDEX ON :Person(name); CREATE CONSTRAINT ON (p:P) ASSERT p.e IS UNIQUE",
    "DROP CONSTRAINT ON ()-[r:K]->() ASSERT r.s IS NOT NULL ; RETURN 1 // end",
    "/* lead */ MATCH (`weird name`:`Label ``x```) RETURN `weird name`.`key` XOR NOT true AND false OR 1 <> 2",
    "WITH 'str\\n\\u00e9' AS s, \"dq 'x'\" AS t, 0o17 AS o, 0xFF AS h, .5 AS d RETURN s + t CONTAINS 'x' AND t ENDS WITH 'y'",
    "MATCH (a), (b) WHERE a.x IN [1, 2] AND b.y = a.y XOR count(DISTINCT a) > 0 RETURN DISTINCT a, b",
};

// Parses `text` from `start` with or without the memo and records the outcome.
struct Outcome {
  bool ok;
  std::vector<grammar::Entry> entries;
  // Given a value only when ok is false: the abort position after an abort, else the furthest
  // position. Read it only behind a check of ok.
  size_t furthest;
  // Sorted and without duplicates after a failure; empty after a success or an abort.
  std::vector<Rule> expected;
};

Outcome run(const std::string& text, bool memo, Rule start = Rule::script) {
  grammar::Grammar g(text);
  g.set_memo_enabled(memo);
  Outcome o;
  o.ok = g.run(start);
  // Checked before the result, since an abort makes the outcome a failure and supplies its own
  // position; entries and expected then stay empty.
  if (g.aborted()) {
    o.ok = false;
    o.furthest = g.abort_position();
    return o;
  }
  if (o.ok) {
    o.entries = g.entries();
  } else {
    o.furthest = g.furthest();
    o.expected = g.expected();
    // Makes the comparison one of sets: {B, A, B} and {A, B} both become {A, B}. The sort has to
    // come first, because std::unique drops only adjacent repeats.
    std::sort(o.expected.begin(), o.expected.end());
    o.expected.erase(std::unique(o.expected.begin(), o.expected.end()), o.expected.end());
  }
  return o;
}

// Compares trees on success and errors on failure. The ASSERT macros leave this function only, so
// the calling test goes on with its next text.
void expect_same(const Outcome& a, const Outcome& b, const std::string& text) {
  ASSERT_EQ(a.ok, b.ok) << text;
  if (a.ok) {
    ASSERT_EQ(a.entries.size(), b.entries.size()) << text;
    for (size_t i = 0; i < a.entries.size(); ++i) {
      const auto& x = a.entries[i];
      const auto& y = b.entries[i];
      // The rule counts only for end entries. is_end has already compared equal at that point, so
      // looking at x alone is enough.
      ASSERT_TRUE(x.pos == y.pos && x.link == y.link && x.is_end == y.is_end && (!x.is_end || x.rule == y.rule))
          << text << " entry " << i;
    }
  } else {
    EXPECT_EQ(a.furthest, b.furthest) << text;
    EXPECT_EQ(a.expected, b.expected) << text;
  }
}

// Spans nest, siblings follow one another, the script covers the text and ends in EOI.
void check_tree(const ParseNode& n, const std::string& text) {
  ASSERT_LE(n.start, n.end);
  ASSERT_LE(n.end, text.size());
  // Lower bound for the next child's start. In a node starting at 0, children spanning 0-3 and 5-8
  // move it to 3 and then 8: a gap passes, an overlap fails.
  uint32_t at = n.start;
  for (const ParseNode& c : n.children) {
    ASSERT_LE(at, c.start) << text;
    ASSERT_LE(c.end, n.end) << text;
    at = c.end;
    check_tree(c, text);
  }
}

void check_parse(const std::string& text) {
  auto r = parse_query(text);
  if (!r.ok()) {
    const SyntaxError& e = r.error().syntax;
    ASSERT_EQ(r.error().kind, ParseError::Kind::Syntax);
    // Equality is allowed, so an error may point just past the last byte.
    ASSERT_LE(e.position, text.size());
    // The report keeps five line breaks for any input, including texts that contain line breaks
    // themselves.
    ASSERT_EQ(std::count(e.report.begin(), e.report.end(), '\n'), 5) << text;
    return;
  }
  ASSERT_EQ(r->roots.size(), 1u);
  const ParseNode& script = r->roots[0];
  ASSERT_EQ(script.rule, Rule::script);
  ASSERT_EQ(script.start, 0u);
  // Blanks and comments at either end belong to the script, so its span is the whole text.
  ASSERT_EQ(script.end, text.size());
  ASSERT_EQ(script.children.back().rule, Rule::EOI);
  check_tree(script, text);
}

// The unmodified queries have to parse, or the mutations below would not start from accepted
// texts.
TEST(Robustness, CorpusParses) {
  for (const char* q : kQueries) {
    auto r = parse_query(q);
    EXPECT_TRUE(r.ok()) << q << "\n" << (r.ok() ? "" : r.error().syntax.report);
  }
}

TEST(Robustness, MutatedQueriesParseOrFailAlikeWithAndWithoutMemo) {
  // The fixed seed replays the same texts on each run of a build, so a failing text can be
  // reproduced.
  std::mt19937 rng(20240601);
  // The last two bytes together encode one UTF-8 letter; inserted singly, they give malformed
  // UTF-8.
  const std::string alphabet = "()[]{}<>-=:,.|*+/%^$'\"`\\ \t\n\r;aAeE0x9_\xC3\xA9";
  // Yields 0 to n - 1. n must not be 0, which is why the edit loop stops once the text is empty.
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  int parsed = 0, failed = 0;
  for (const char* base : kQueries) {
    const std::string q = base;
    for (int round = 0; round < 150; ++round) {
      std::string t = q;
      const int edits = 1 + static_cast<int>(pick(3));
      for (int e = 0; e < edits && !t.empty(); ++e) {
        switch (pick(3)) {
          case 0: {  // cut a range
            const size_t at = pick(t.size());
            // Cuts one to eight bytes without passing the end: with 10 bytes and at = 7, min(8, 3)
            // is 3, so the length is 1 to 3.
            t.erase(at, 1 + pick(std::min<size_t>(8, t.size() - at)));
            break;
          }
          case 1:  // insert a byte
            // size() + 1 choices, so that the byte can also land after the last one.
            t.insert(t.begin() + static_cast<std::ptrdiff_t>(pick(t.size() + 1)), alphabet[pick(alphabet.size())]);
            break;
          default:  // swap two bytes
            std::swap(t[pick(t.size())], t[pick(t.size())]);
        }
      }
      check_parse(t);
      const Outcome with = run(t, true);
      expect_same(with, run(t, false), t);
      (with.ok ? parsed : failed)++;
    }
  }
  // random bytes and random token soup
  const char* tokens[] = {"MATCH", "(", ")", "[", "]", "{", "}", "-", ">", "<", ":", "n", "RETURN", ",", "x", "IN",
                          "|", "WHERE", "1", "'s'", "CASE", "WHEN", "THEN", "END", ".", "=", "*", "..", "$p", " ",
                          "count", "OR", "NOT", "IS", "NULL", "WITH", "AS", "f", "EXISTS", "UNION", ";", "l"};
  for (int round = 0; round < 1500; ++round) {
    std::string t;
    const size_t n = 1 + pick(40);
    // Rounds 0, 3, 6 and so on use raw bytes, zero bytes included; of the others, odd rounds start
    // with RETURN and even ones with MATCH.
    if (round % 3 == 0) {
      for (size_t i = 0; i < n; ++i) t += static_cast<char>(rng() & 0xFF);
    } else {
      t = round % 2 ? "RETURN " : "MATCH ";
      // Tokens are joined without a separator, so "n" and "x" make the name "nx" unless the blank
      // token falls between them.
      for (size_t i = 0; i < n; ++i) t += tokens[pick(std::size(tokens))];
    }
    check_parse(t);
    expect_same(run(t, true), run(t, false), t);
  }
  // Counts only the 15 * 150 = 2250 mutated queries. Both bounds are needed: without enough
  // successes the trees, and without enough failures the errors, would hardly be compared.
  EXPECT_GT(parsed, 50);
  EXPECT_GT(failed, 500);
}

// Repeats open and close depth times around inner: "(", "1", ")" at depth 3 gives "(((1)))". depth
// must not be negative.
std::string nest(const std::string& open, const std::string& inner, const std::string& close, int depth) {
  std::string s;
  s.reserve((open.size() + close.size()) * static_cast<size_t>(depth) + inner.size());
  for (int i = 0; i < depth; ++i) s += open;
  s += inner;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

// One repeatable construct. prefix is written once, before the nested part, so "signs" at depth 2
// reads "RETURN -(-(1))".
struct Nesting {
  const char* name;
  const char* prefix;
  const char* open;
  const char* inner;
  const char* close;
};

// A row added here runs through three tests: it has to parse at depths 25 and 40 and hit the
// nesting limit at 100000.
const Nesting kNestings[] = {
    {"parentheses", "RETURN ", "(", "1", ")"},
    {"lists", "RETURN ", "[", "1", "]"},
    {"maps", "RETURN ", "{a: ", "1", "}"},
    {"parenthesised maps", "RETURN ", "({a: ", "1", "})"},
    {"list comprehensions", "RETURN ", "[x IN ", "l", " | x]"},
    {"pattern comprehensions", "RETURN ", "[(a)-->(b {x: ", "1", "}) | a]"},
    {"brackets", "RETURN ", "l[(", "1", ")]"},
    {"calls in brackets", "RETURN ", "l[f(", "1", ")]"},
    {"CASE", "RETURN ", "CASE WHEN ", "x", " THEN 1 END"},
    {"signs", "RETURN ", "-(", "1", ")"},
    {"pattern elements", "MATCH ", "(", "(n)", ")"},
    {"FOREACH", "", "FOREACH (x IN l | ", "CREATE (n)", ")"},
    {"EXISTS", "RETURN ", "EXISTS { MATCH (n) WHERE ", "true", " RETURN n }"},
};

TEST(Robustness, DeepNestingEndsWithAnOrderlyError) {
  for (const Nesting& n : kNestings) {
    const std::string text = n.prefix + nest(n.open, n.inner, n.close, 100000);
    auto r = parse_query(text);
    ASSERT_FALSE(r.ok()) << n.name;
    const SyntaxError& e = r.error().syntax;
    EXPECT_EQ(e.line, 1u) << n.name;
    // The parser gives up while still reading openings: for parentheses the text has 200008 bytes,
    // so the position must be below 100004.
    EXPECT_LT(e.position, text.size() / 2) << n.name;
    // Takes everything from the last "= " to the end, so the message has to close the report.
    EXPECT_EQ(e.report.substr(e.report.rfind("= ")), "= nesting too deep") << n.name;
  }
}

// Keeps the depth limit from being set too low for ordinary queries.
TEST(Robustness, ModerateNestingParses) {
  for (const Nesting& n : kNestings) {
    const std::string text = n.prefix + nest(n.open, n.inner, n.close, 25);
    auto r = parse_query(text);
    EXPECT_TRUE(r.ok()) << n.name << "\n" << (r.ok() ? "" : r.error().syntax.report);
  }
}

// Without remembered outcomes these texts take twice the work per level; at 40
// levels the parse would never end.
TEST(Robustness, ReReadNestingsStayPolynomial) {
  // Doubling at each of 40 levels means 2^40, about 10^12, times the work, so a lost memo shows up
  // as a test that hangs, not as a failed check.
  for (const Nesting& n : kNestings) {
    const std::string text = n.prefix + nest(n.open, n.inner, n.close, 40);
    EXPECT_TRUE(parse_query(text).ok()) << n.name;
  }
  // and the remembered outcomes give the same trees and errors as reading again
  for (const Nesting& n : kNestings) {
    // Depth 6 keeps the run without the memo short, at most about 64-fold by doubling. The
    // nonempty tails leave a stray token so that errors are compared too.
    for (const char* tail : {"", " +", ")", " |"}) {
      const std::string text = n.prefix + nest(n.open, n.inner, n.close, 6) + tail;
      expect_same(run(text, true), run(text, false), text);
    }
  }
}

TEST(Robustness, EveryRuleCanStartAParse) {
  for (size_t i = 0; i < kRuleCount; ++i) {
    const Rule r = static_cast<Rule>(i);
    for (const char* t : {"", "x", "MATCH (n) RETURN n", "1", "/* c */", "-", ","}) {
      // Success is not required here; a start rule may reject the text, but a tree it does return
      // must have sound spans.
      auto result = parse_query(t, r);
      if (result.ok()) {
        for (const auto& root : result->roots) check_tree(root, t);
      }
    }
  }
  EXPECT_TRUE(parse_query(",", Rule::COMMA).ok());
  // COMMA matches without leaving a node, so a successful parse can have no roots.
  EXPECT_TRUE(parse_query(",", Rule::COMMA)->roots.empty());
  EXPECT_TRUE(parse_query("", Rule::EOI).ok());
  EXPECT_EQ(testing::shape_of("", Rule::EOI, Rule::EOI), "EOI''");
}

}  // namespace
}  // namespace kyv

// The deepest texts the parser accepts, and long flat chains, build, copy, print
// and release without exhausting the stack.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <optional>
#include <string>

#include "ast/build_helpers.h"
#include "kyv/cypher/grammar/parser.h"

namespace kyv {
namespace {

// Feeds the parser and the tree builder generated queries, each a pattern repeated n times, to
// probe how deep recursion may go. For nested shapes the test searches for the largest n that
// still parses and hands that text to a shared check, which builds it, copies it and compares the
// two printed forms; flat chains go there at one fixed length. The last test separates parsing
// from building and runs each on a thread with its own stack size, so that only the build meets
// the small one.
std::string repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Builds, deep-copies, prints and releases the statements of `query`.
void exercise(const std::string& query) {
  auto built = parse_statements(query);
  // A failed assertion returns from this helper only, before value() is reached on a failed
  // result.
  ASSERT_TRUE(built.ok()) << built.error().to_string().substr(0, 200);
  std::vector<Statement> copy = built.value();
  const std::string text = format_debug(copy.at(0));
  EXPECT_EQ(text, format_debug(built->at(0)));
  EXPECT_GT(text.size(), query.size() / 2);
}

// The largest nesting n (up to the grammar's limit) at which `make(n)` parses.
int deepest_accepted(const std::function<std::string(int)>& make) {
  // The search relies on acceptance being monotone: if n levels parse, fewer levels of the same
  // shape must parse too.
  int lo = 0, hi = kMaxNestingDepth;  // make(lo) parses (or lo is 0); make(hi + 1) is not tried
  while (lo < hi) {
    // Rounds up so the range shrinks in both branches. With lo = 4 and hi = 5, mid is 5; rounding
    // down would give 4 and, on success, leave lo at 4 forever.
    const int mid = lo + (hi - lo + 1) / 2;
    if (parse_query(make(mid)).ok()) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

TEST(DepthTest, DeepestNestingTheParserAccepts) {
  const std::function<std::string(int)> shapes[] = {
      [](int n) { return "RETURN " + repeat("(", n) + "1" + repeat(")", n); },
      [](int n) { return "RETURN " + repeat("[", n) + repeat("]", n); },
      [](int n) { return "RETURN " + repeat("f(", n) + repeat(")", n); },
      [](int n) { return "RETURN " + repeat("{a: ", n) + "1" + repeat("}", n); },
      [](int n) { return "RETURN " + repeat("-(1 + ", n) + "x" + repeat(")", n); },
      [](int n) { return "RETURN " + repeat("l[(", n) + "0" + repeat(")]", n); },
      [](int n) { return "RETURN " + repeat("CASE WHEN ", n) + "x" + repeat(" THEN 1 END", n); },
      [](int n) { return "RETURN " + repeat("[x IN ", n) + "l" + repeat(" | x]", n); },
      [](int n) {
        return repeat("MATCH (n) WHERE EXISTS { ", n) + "MATCH (n) RETURN n" + repeat(" } RETURN n", n);
      },
      [](int n) { return repeat("FOREACH (x IN l | ", n) + "CREATE ()" + repeat(")", n); },
      [](int n) { return "MATCH " + repeat("(", n) + "(a)-->(b)" + repeat(")", n) + " RETURN a"; },
      [](int n) { return "CREATE (a" + repeat(" {k: (", n) + "1" + repeat(")}", n) + ")"; },
  };
  for (const auto& make : shapes) {
    const int n = deepest_accepted(make);
    ASSERT_GT(n, 10) << make(2);
    // When the search ends at kMaxNestingDepth, n + 1 was not tried there, so this check is what
    // shows that the limit itself is enforced.
    EXPECT_FALSE(parse_query(make(n + 1)).ok()) << make(2);
    SCOPED_TRACE(make(2));
    exercise(make(n));
  }
}

TEST(DepthTest, LongFlatChains) {
  constexpr int kTerms = 20'000;
  const std::string chains[] = {
      "RETURN 1" + repeat(" + 1", kTerms),
      "RETURN x" + repeat(" OR x", kTerms),
      "RETURN x" + repeat(".k", kTerms),
      "RETURN " + repeat("NOT ", kTerms) + "x",
      "RETURN " + repeat("- ", kTerms) + "x",
      "RETURN x" + repeat(" < x", kTerms),
      "RETURN l" + repeat("[0]", kTerms),
      "RETURN l[0" + repeat(" - 1", kTerms) + "]",
  };
  for (const auto& query : chains) {
    SCOPED_TRACE(query.substr(0, 20));
    exercise(query);
  }
}

void run_on_stack(size_t bytes, const std::function<void()>& f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  auto trampoline = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  // The thread gets f as a bare pointer. That is enough because the join below keeps this frame,
  // and whatever f captured by reference, alive until the thread ends.
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&f)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// A tree parsed where the stack was ample and built where it is short ends the
// build with an error instead of exhausting the stack.
TEST(DepthTest, BuildingOnAShortStackFailsInOrder) {
  const std::string query = repeat("MATCH (n) WHERE EXISTS { ", 400) + "MATCH (n) RETURN n" + repeat(" } RETURN n", 400);
  std::optional<ParseResult<ParseTree>> tree;
  run_on_stack(size_t{1} << 30, [&] { tree.emplace(parse_query(query)); });
  ASSERT_TRUE(tree->ok());
  std::optional<ParseResult<std::vector<Statement>>> built;
  // 2^20 bytes is 1 MiB, against 1 GiB for parsing the same 400 levels. Both results sit in
  // optionals owned by the test, so they outlast the threads that filled them.
  run_on_stack(size_t{1} << 20, [&] { built.emplace(build_statements(tree->value())); });
  ASSERT_FALSE(built->ok());
  EXPECT_EQ(built->error().to_string(), "Unexpected rule: expected expression nested less deeply, found nesting too deep");
}

}  // namespace
}  // namespace kyv

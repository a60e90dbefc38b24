/*
 * Feeds query texts that must be refused through the parser and builder and checks the error that
 * comes back. One table compares the complete error text through built_text, which would return
 * the debug text of the statements if a build succeeded, so an accepted query fails as a text
 * mismatch. The second table calls parse_statements directly and checks the error's kind,
 * independent of its wording.
 */
#include <gtest/gtest.h>

#include "ast/build_helpers.h"

namespace kyv {
namespace {

using testing_tree::built_text;

struct ErrorCase {
  const char* query;
  const char* error;
};

// Build errors with their exact texts: refused constraint commands and extract,
// quantifiers without WHERE, integer overflow in every position (variable-length
// bounds included), mixed UNION forms and lone surrogate escapes. The first error
// ends the whole build.
TEST(BuildErrorTest, QueriesAndTheirErrors) {
  // Overflow errors quote the number as spelled in the query, without its sign:
  // -9223372036854775809 reports 9223372036854775809, and a leading zero or 0x prefix stays.
  // Integer literals overflow from 2^63 = 9223372036854775808, whereas variable-length bounds
  // already do at 2^32 = 4294967296. The last row holds two errors, an overflow and a quantifier
  // without a condition, and expects the overflow because it comes first.
  const ErrorCase cases[] = {
      {R"~(CREATE CONSTRAINT ON (n:Person) ASSERT n.id IS UNIQUE)~",
       R"~(Unexpected rule: expected schema command, found create_constraint)~"},
      {R"~(MATCH (n) RETURN n; DROP CONSTRAINT ON (n:Person) ASSERT n.id IS UNIQUE)~",
       R"~(Unexpected rule: expected schema command, found drop_constraint)~"},
      {R"~(RETURN extract(x IN l | x))~",
       R"~(Unexpected rule: expected atom, found extract_expression)~"},
      {R"~(RETURN all(x IN l))~",
       R"~(Missing required element: condition)~"},
      {R"~(RETURN none(x IN l))~",
       R"~(Missing required element: condition)~"},
      {R"~(RETURN 9223372036854775808)~",
       R"~(Integer overflow: 9223372036854775808)~"},
      {R"~(RETURN +9223372036854775808)~",
       R"~(Integer overflow: 9223372036854775808)~"},
      {R"~(RETURN --9223372036854775808)~",
       R"~(Integer overflow: 9223372036854775808)~"},
      {R"~(RETURN -(9223372036854775808))~",
       R"~(Integer overflow: 9223372036854775808)~"},
      {R"~(RETURN -09223372036854775808)~",
       R"~(Integer overflow: 09223372036854775808)~"},
      {R"~(RETURN -9223372036854775809)~",
       R"~(Integer overflow: 9223372036854775809)~"},
      {R"~(RETURN -0x8000000000000001)~",
       R"~(Integer overflow: 0x8000000000000001)~"},
      {R"~(RETURN 0x8000000000000000)~",
       R"~(Integer overflow: 0x8000000000000000)~"},
      {R"~(RETURN 0o1000000000000000000000)~",
       R"~(Integer overflow: 0o1000000000000000000000)~"},
      {R"~(RETURN 0xFFFFFFFFFFFFFFFF)~",
       R"~(Integer overflow: 0xFFFFFFFFFFFFFFFF)~"},
      {R"~(RETURN l[-9223372036854775808])~",
       R"~(Integer overflow: 9223372036854775808)~"},
      {R"~(RETURN [1, 9223372036854775808])~",
       R"~(Integer overflow: 9223372036854775808)~"},
      {R"~(RETURN {a: 99999999999999999999})~",
       R"~(Integer overflow: 99999999999999999999)~"},
      {R"~(MATCH (n {a: 9223372036854775808}) RETURN n)~",
       R"~(Integer overflow: 9223372036854775808)~"},
      {R"~(SET n.a = 9223372036854775808)~",
       R"~(Integer overflow: 9223372036854775808)~"},
      {R"~(MATCH (a)-[*4294967296]->(b) RETURN a)~",
       R"~(Integer overflow: 4294967296)~"},
      {R"~(MATCH (a)-[*1..0x100000000]->(b) RETURN a)~",
       R"~(Integer overflow: 0x100000000)~"},
      {R"~(MATCH (a)-[*0o77777777777]->(b) RETURN a)~",
       R"~(Integer overflow: 0o77777777777)~"},
      {R"~(RETURN 1 UNION ALL RETURN 2 UNION RETURN 3)~",
       R"~(Unexpected rule: expected UNION ALL (UNION and UNION ALL cannot be mixed in one query), found UNION)~"},
      {R"~(RETURN 1 UNION RETURN 2 UNION ALL RETURN 3)~",
       R"~(Unexpected rule: expected UNION (UNION and UNION ALL cannot be mixed in one query), found UNION ALL)~"},
      {R"~(RETURN '\uD83D')~",
       R"~(Unexpected rule: expected escape of a Unicode character, found lone surrogate \uD83D)~"},
      {R"~(RETURN '\uDE00\uD83D')~",
       R"~(Unexpected rule: expected escape of a Unicode character, found lone surrogate \uDE00)~"},
      {R"~(RETURN '\uD83Dx')~",
       R"~(Unexpected rule: expected escape of a Unicode character, found lone surrogate \uD83D)~"},
      {R"~(RETURN '\uD83D\u0041')~",
       R"~(Unexpected rule: expected escape of a Unicode character, found lone surrogate \uD83D)~"},
      {R"~(RETURN 9223372036854775808 IS NULL, all(x IN l))~",
       R"~(Integer overflow: 9223372036854775808)~"},
  };
  // The query is streamed into the message because the rows have no names and several share the
  // same error text.
  for (const auto& c : cases) EXPECT_EQ(built_text(c.query), c.error) << c.query;
}

TEST(BuildErrorTest, ErrorKinds) {
  // One row for each kind checked, plus a second overflow row, since a relationship bound and an
  // integer literal have different limits but must report the same kind.
  const struct {
    const char* query;
    ParseError::Kind kind;
  } cases[] = {
      {"RETURN extract(x IN l | x)", ParseError::Kind::UnexpectedRule},
      {"RETURN all(x IN l)", ParseError::Kind::MissingElement},
      {"RETURN 9223372036854775808", ParseError::Kind::IntegerOverflow},
      {"MATCH (a)-[*0x100000000]->(b) RETURN a", ParseError::Kind::IntegerOverflow},
  };
  for (const auto& c : cases) {
    auto built = parse_statements(c.query);
    // The error may be read only after a failed build, so this has to be an ASSERT: an accepted
    // query ends the test here instead of reaching error() below.
    ASSERT_FALSE(built.ok()) << c.query;
    EXPECT_EQ(built.error().kind, c.kind) << c.query;
  }
}

}  // namespace
}  // namespace kyv

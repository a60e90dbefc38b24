// The debug text of syntax-tree values: one line naming every kind, field and payload.
//
// Two expressions built alike print alike and any difference shows, so the text
// is the key by which ORDER BY items and subquery columns are matched. Shapes:
//   record            Name { a: 1, b: 2 }
//   kind + payload    Kind(a, b)         kind alone: Kind
//   list / map        [a, b] / {"k": v}  optional: Some(x) / None
//   pair              (a, b)             text: "quoted, escaped"
#pragma once

#include <string>
#include <string_view>

#include "kyv/cypher/ast/query.h"

namespace kyv {

std::string format_debug(const Expression& e);
std::string format_debug(const Pattern& p);
std::string format_debug(const PatternPart& p);
std::string format_debug(const PatternElement& p);
std::string format_debug(const NodePattern& p);
std::string format_debug(const RelationshipPattern& p);
std::string format_debug(const PatternProperties& p);
std::string format_debug(const Query& q);
std::string format_debug(const SingleQuery& q);
std::string format_debug(const Clause& c);
std::string format_debug(const UpdateClause& c);
std::string format_debug(const Projection& p);
std::string format_debug(const ProjectionItem& p);
std::string format_debug(const OrderItem& o);
std::string format_debug(const SetItem& s);
std::string format_debug(const RemoveItem& r);
std::string format_debug(const Hint& h);
std::string format_debug(const ProcedureCall& p);
std::string format_debug(const YieldClause& y);
// Statements print as CreateIndex { label: .., property: .. }, DropIndex { .. }
// or Query(Query { .. }).
std::string format_debug(const Statement& s);

// Appends `text` in double quotes with the debug escapes (\" \\ \n \r \t \0, and
// \u{hex} for control, format, unassigned, private-use, separator other than the
// space, and grapheme-extending characters).
void append_debug_text(std::string& out, std::string_view text);
// Appends the shortest round-trip digits of `d`: plain decimal with at least one
// fractional digit for zero and magnitudes in [1e-4, 1e16), otherwise d.ddde<exp>;
// NaN, inf and -inf by name.
void append_debug_float(std::string& out, double d);

}  // namespace kyv

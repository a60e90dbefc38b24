// WITH and RETURN bodies: DISTINCT, items, ORDER BY, SKIP and LIMIT.
#include "kyv/cypher/ast/tree_builder.h"

#include <unicode/uchar.h>

namespace kyv {

namespace {

// Decodes the UTF-8 character at `i` (valid UTF-8 assumed); sets `len` to its size.
uint32_t decode_at(std::string_view s, size_t i, size_t& len) {
  // `len` is set to at least 1 on every path, so a caller that advances by it always makes
  // progress.
  auto b = static_cast<uint8_t>(s[i]);
  if (b < 0x80 || i + 1 >= s.size()) {
    len = 1;
    return b;
  }
  // Continuation bytes carry six payload bits each. The bytes E3 80 80 thus give 3 << 12 = 0x3000,
  // the ideographic space.
  auto cont = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(s[i + k]) & 0x3f); };
  if (b < 0xe0) {
    len = 2;
    return (static_cast<uint32_t>(b & 0x1f) << 6) | cont(1);
  }
  if (b < 0xf0 && i + 2 < s.size()) {
    len = 3;
    return (static_cast<uint32_t>(b & 0x0f) << 12) | (cont(1) << 6) | cont(2);
  }
  if (i + 3 < s.size()) {
    len = 4;
    return (static_cast<uint32_t>(b & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
  }
  // A sequence cut off by the end of the view yields its lead byte alone, so nothing is read past
  // the end.
  len = 1;
  return b;
}

bool is_white_space(uint32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

// Removes characters with the Unicode White_Space property from both ends.
std::string_view trim_white_space(std::string_view s) {
  // Whole characters are decoded rather than single bytes, since several white space characters,
  // such as the no-break space C2 A0, take more than one byte.
  size_t begin = 0;
  while (begin < s.size()) {
    size_t len;
    if (!is_white_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    // Going backwards, the start of the last character is found by stepping over continuation
    // bytes, those of the form 10xxxxxx. The limit at `begin` keeps the search out of the part
    // already trimmed.
    size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(s[start]) & 0xc0) == 0x80) --start;
    size_t len;
    if (!is_white_space(decode_at(s, start, len))) break;
    // Cuts the whole character at its first byte, so a multi-byte character is never split.
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace

// Each clause fills its own field, and a clause that is absent leaves the field at its default.
// The expressions are built by the general expression builder.
auto TreeBuilder::projection(const ParseNode& n) -> R<Projection> {
  Projection p;
  for (const auto& child : n.children) {
    switch (child.rule) {
      case Rule::DISTINCT: p.distinct = true; break;
      case Rule::projection_items: {
        p.items.items.clear();
        for (const auto& item : child.children) {
          if (item.rule != Rule::projection_item) continue;
          std::optional<Expression> expr;
          ProjectionItem built;
          for (const auto& part : item.children) {
            if (part.rule == Rule::expression) {
              // Keeps the expression as it was written, in an owned string, because the built tree
              // does not preserve spacing or spelling. An alias is stored separately and does not
              // replace it.
              built.original_text = std::string(trim_white_space(text(part)));
              KYV_BUILD(expr, expression(part));
            } else if (part.rule == Rule::symbol) {
              built.alias = name(part);
            }
          }
          if (!expr) return fail(missing("expression"));
          built.expression = std::move(*expr);
          p.items.items.push_back(std::move(built));
        }
        // The star leaves no node: it shows as the first character of the items.
        const bool star = !text(child).empty() && text(child).front() == '*';
        // No explicit items means the star stood alone. With items, the star decides between the
        // other two kinds: "*, a" is AllAndExplicit and "a, b" is Explicit.
        if (p.items.items.empty()) p.items.kind = ProjectionItems::Kind::All;
        else p.items.kind = star ? ProjectionItems::Kind::AllAndExplicit : ProjectionItems::Kind::Explicit;
        break;
      }
      case Rule::order_clause: {
        std::vector<OrderItem> order;
        for (const auto& item : child.children) {
          if (item.rule != Rule::order_item) continue;
          std::optional<Expression> expr;
          // Ascending applies when the item names no direction.
          SortDirection direction = SortDirection::Ascending;
          for (const auto& part : item.children) {
            if (part.rule == Rule::ASC) direction = SortDirection::Ascending;
            else if (part.rule == Rule::DESC) direction = SortDirection::Descending;
            else if (part.rule == Rule::expression) {
              KYV_BUILD(expr, expression(part));
            }
          }
          if (!expr) return fail(missing("expression"));
          order.push_back(OrderItem{std::move(*expr), direction});
        }
        // The list is assigned only when every item has been built, in text order, which is the
        // order of the sort keys.
        p.order_by = std::move(order);
        break;
      }
      case Rule::skip_clause:
      case Rule::limit_clause: {
        OptionalNode e = find_child(child, Rule::expression);
        // A clause without an expression child leaves skip or limit unset instead of failing.
        if (!e) break;
        KYV_BUILD(Expression built, expression(*e));
        (child.rule == Rule::skip_clause ? p.skip : p.limit) = std::move(built);
        break;
      }
      default: break;
    }
  }
  return p;
}

}  // namespace kyv

// kyv-parse: reads one query text from standard input and shows how it parses.
//
//   kyv-parse --tree   the parse tree from rule script, one node a line:
//                      indentation (two blanks per depth), rule name, byte span
//                      start..end and the node's text quoted
//   kyv-parse --ast    the debug text of each built statement, one a line
//
// On a syntax or build error the error's text is printed as the engine displays it and
// the exit status is 1; a usage error exits 2.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "kyv/cypher/ast/builder.h"
#include "kyv/cypher/ast/debug_text.h"
#include "kyv/cypher/grammar/parser.h"

namespace {

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

void print_node(const kyv::ParseNode& node, std::string_view source, int depth, std::string& out) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += kyv::rule_name(node.rule);
  out += ' ';
  out += std::to_string(node.start) + ".." + std::to_string(node.end);
  out += ' ';
  out += quoted(node.text(source));
  out += '\n';
  for (const auto& child : node.children) print_node(child, source, depth + 1, out);
}

int print_tree(const std::string& query) {
  auto parsed = kyv::parse_query(query);
  if (!parsed.ok()) {
    std::cout << parsed.error().to_string() << "\n";
    return 1;
  }
  std::string out;
  for (const auto& root : parsed->roots) print_node(root, query, 0, out);
  std::cout << out;
  return 0;
}

int print_ast(const std::string& query) {
  auto built = kyv::parse_statements(query);
  if (!built.ok()) {
    std::cout << built.error().to_string() << "\n";
    return 1;
  }
  std::string out;
  for (const auto& statement : built.value()) out += kyv::format_debug(statement) + "\n";
  std::cout << out;
  return 0;
}

int usage() {
  std::cerr << "usage: kyv-parse --tree|--ast < query.txt\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return usage();
  const std::string_view mode = argv[1];
  const std::string query((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  if (mode == "--tree") return print_tree(query);
  if (mode == "--ast") return print_ast(query);
  return usage();
}

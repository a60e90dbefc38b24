// SyntaxError: a failed parse, as the grammar reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kyv {

struct SyntaxError {
  std::vector<uint16_t> expected;    // rule ids that could have continued, in rule order
  std::vector<uint16_t> unexpected;  // rule ids that matched where they must not
  size_t position = 0;               // byte offset of the furthest failure
  size_t line = 1;                   // from 1
  size_t column = 1;                 // from 1, in characters
  std::string line_text;             // the text of that line
  std::string report;                // the printed six-line report
};

}  // namespace kyv

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF.
#pragma once

#include <string_view>

namespace kyv::dump {

bool is_valid_utf8(std::string_view text);

}  // namespace kyv::dump

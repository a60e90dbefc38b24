// Character-level helpers for UTF-8 text: the query language counts characters
// (Unicode scalar values), maps case with the full Unicode mappings and knows white
// space by the Unicode White_Space property.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kyv {

// Full Unicode lower-case mapping (final sigma included), independent of any locale.
std::string unicode_to_lower(std::string_view text);
// Full Unicode upper-case mapping (ß becomes SS), independent of any locale.
std::string unicode_to_upper(std::string_view text);

// Number of characters. A byte that starts no well-formed sequence counts as one.
size_t count_chars(std::string_view text);
// Byte offset of every character start, followed by text.size(): entry i is where
// character i begins, entry count_chars() the end of the text.
std::vector<size_t> char_boundaries(std::string_view text);
// Byte length of the first `n` characters (the whole text when it has fewer).
size_t byte_length_of_chars(std::string_view text, size_t n);
// The characters of the text in reverse order.
std::string reverse_chars(std::string_view text);

// Unicode White_Space property.
bool is_unicode_white_space(char32_t c);
// Trims White_Space characters from the chosen ends.
std::string_view trim_white_space(std::string_view text, bool start, bool end);

}  // namespace kyv

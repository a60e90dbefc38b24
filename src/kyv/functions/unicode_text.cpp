/*
 * Case mapping goes through one shared ICU case map, and everything that counts, splits, reverses
 * or trims goes through two stepping helpers, next_char forwards and prev_char_start backwards.
 * Both helpers treat a byte outside any well-formed UTF-8 sequence as a character of its own, so
 * arbitrary bytes can be walked without failing. Pure ASCII input takes short cuts that need
 * neither ICU's case map nor decoding. All offsets and lengths are in bytes, while the counts `n`
 * and count_chars are in characters.
 */
#include "kyv/functions/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kyv {

namespace {

// Empty text counts as ASCII. The loop variable has to be unsigned: where plain char is signed,
// bytes from 0x80 up would be negative and the test would never fire.
bool is_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// One case map for the root locale, shared by every thread (the conversions take it
// read-only).
const UCaseMap* root_case_map() {
  // The static initialiser runs once even when several threads arrive together. A failed open is
  // remembered as null for the rest of the process, and map_case then returns its input unchanged.
  // The map is never closed.
  static const UCaseMap* map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    return U_FAILURE(status) ? nullptr : m;
  }();
  return map;
}

using Utf8CaseFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// The first attempt guesses that the result is at most 16 bytes longer than the input. If not, ICU
// reports the length it needs and the second attempt uses exactly that. Ten U+0390 take 20 bytes,
// so the buffer starts at 36; their upper case takes 6 bytes each, so the call overflows with n =
// 60 and the retry fits.
std::string map_case(std::string_view text, Utf8CaseFn fn) {
  const UCaseMap* map = root_case_map();
  // ICU takes lengths as int32_t, so the cap keeps the casts below in range and leaves room for a
  // result that grows. Longer text comes back unmapped.
  if (map == nullptr || text.size() > INT32_MAX / 4) return std::string(text);
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = fn(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                   static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU still returns the full length required, so n can size the buffer. An exact
      // fit leaves no room for a terminating NUL, which ICU reports as a warning that U_FAILURE
      // does not count as an error.
      out.assign(static_cast<size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    // Cuts off the unused tail of the buffer, which would otherwise stay in the result as NUL
    // bytes.
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return std::string(text);
}

// Decodes the character at byte `i`, moving `i` past it. A byte that starts no
// well-formed sequence (stray continuation, overlong form, surrogate, beyond
// U+10FFFF, cut short) is one character of its own and gives -1.
int32_t next_char(std::string_view text, size_t& i) {
  // The caller must ensure `i` < text.size(), since a byte is read without checking for the end
  // first.
  const size_t start = i;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, text.size(), c);
  // U8_NEXT can step over several bytes of a broken sequence at once, so `i` is put back to just
  // one byte past the start. For E2 82 41 this yields three characters: E2, 82 and 'A'.
  if (c < 0) i = start + 1;
  return c;
}

// Byte offset of the start of the character that ends at byte `end` (exclusive),
// splitting ill-formed bytes the way next_char does.
size_t prev_char_start(std::string_view text, size_t end) {
  // Needs `end` > 0. A UTF-8 sequence has at most three continuation bytes, hence the limit of
  // three steps back to a possible lead byte.
  size_t start = end - 1;
  for (size_t back = 0; back < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80; ++back)
    --start;
  size_t i = start;
  next_char(text, i);
  // The candidate counts only if decoding from it stops exactly at `end`; otherwise the last byte
  // stands alone. With C3 A9 80 and end = 3 the search backs up to 0, but decoding stops at 2, so
  // the answer is 2, the stray 80.
  return i == end ? start : end - 1;
}

}  // namespace

std::string unicode_to_lower(std::string_view text) {
  // ASCII letters map byte for byte, so the copy can be changed in place, and this path works even
  // if the ICU case map could not be opened.
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  return map_case(text, &ucasemap_utf8ToLower);
}

std::string unicode_to_upper(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  return map_case(text, &ucasemap_utf8ToUpper);
}

size_t count_chars(std::string_view text) {
  if (is_ascii(text)) return text.size();
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) next_char(text, i);
  return n;
}

// Each character takes at least one byte, so size + 1 entries are enough for any text. "aé" gives
// 0, 1, 3, and empty text gives the single entry 0.
std::vector<size_t> char_boundaries(std::string_view text) {
  std::vector<size_t> out;
  out.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    out.push_back(i);
    next_char(text, i);
  }
  out.push_back(text.size());
  return out;
}

// Stops at whichever comes first, `n` characters or the end of the text. For "aéb" and n = 2 the
// result is 3, because é takes two bytes.
size_t byte_length_of_chars(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < text.size(); ++k) next_char(text, i);
  return i;
}

// Walks from the end and copies each character's bytes in their original order, so multi-byte
// sequences stay intact. A combining mark is a character of its own and so ends up before its base
// letter.
std::string reverse_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t end = text.size();
  while (end > 0) {
    size_t start = prev_char_start(text, end);
    out.append(text.substr(start, end - start));
    end = start;
  }
  return out;
}

bool is_unicode_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

// The result is a view into the caller's bytes and must not outlive them. The second loop stops at
// `b`, so text made only of white space gives an empty view. For a space, 'a' and U+00A0 (bytes 20
// 61 C2 A0), `b` becomes 1 and `e` becomes 2, leaving "a".
std::string_view trim_white_space(std::string_view text, bool start, bool end) {
  size_t b = 0, e = text.size();
  if (start) {
    while (b < e) {
      size_t i = b;
      int32_t c = next_char(text, i);
      // An ill-formed byte ends the trimming. The sign is tested before the cast, which would turn
      // -1 into a huge code point. `b` moves only after the character is known to be white space.
      if (c < 0 || !is_unicode_white_space(static_cast<char32_t>(c))) break;
      b = i;
    }
  }
  if (end) {
    while (e > b) {
      size_t s = prev_char_start(text, e);
      size_t i = s;
      int32_t c = next_char(text, i);
      if (c < 0 || i != e || !is_unicode_white_space(static_cast<char32_t>(c))) break;
      e = s;
    }
  }
  return text.substr(b, e - b);
}

}  // namespace kyv

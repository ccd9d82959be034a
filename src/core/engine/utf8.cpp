/*
 * Reads strict UTF-8 through one decoder. decode sorts the lead byte, gathers the continuation
 * bits and refuses a bad sequence by returning length 0. valid, trim and lossy all step through
 * text by the length decode gives, so they share its rules; trim and lossy keep going past a
 * refused byte as ordinary text.
 */
#include "core/engine/utf8.hpp"

#include <algorithm>
#include <array>

namespace pixoria::utf8 {

Scalar decode(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  size_t n;
  char32_t v, min;
  // The lead byte fixes the length and the least value that length may carry: 110xxxxx gives 2
  // bytes from U+0080, 1110xxxx 3 from U+0800, 11110xxx 4 from U+10000; a continuation byte or
  // 0xF8 and above is refused.
  if ((c & 0xE0) == 0xC0) {
    n = 2, v = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, v = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, v = c & 0x07, min = 0x10000;
  } else {
    return {};
  }
  // Written as n > size - i so no sum can overflow; it relies on i < size.
  if (n > s.size() - i) return {};
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {};
    // Example: E2 82 AC gives 0x02, then 0x82, then 0x20AC, which is at least 0x800 and kept.
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  // C0 80 decodes to 0, below its minimum 0x80, and is refused as overlong.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return {};
  return {v, n};
}

bool valid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = decode(s, i).length;
    if (n == 0) return false;
    i += n;
  }
  return true;
}

namespace {

// The 25 code points of the Unicode White_Space property.
constexpr std::array<char32_t, 25> kWhiteSpace{
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

}  // namespace

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);  // the common case, at once
  return std::ranges::find(kWhiteSpace, c) != kWhiteSpace.end();
}

std::string_view trim(std::string_view s) {
  // Text already trimmed of ASCII letters, digits and signs at both ends (most lines) is left.
  auto plain = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b > 0x20 && b < 0x7F;
  };
  if (s.empty() || (plain(s.front()) && plain(s.back()))) return s;
  size_t start = 0;
  while (start < s.size()) {
    const Scalar d = decode(s, start);
    if (d.length == 0 || !is_white_space(d.value)) break;
    start += d.length;
  }
  size_t end = s.size();
  while (end > start) {
    // Back over continuation bytes to the start of the last sequence.
    size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && end - k < 4) --k;
    const Scalar d = decode(s, k);
    // k + length != end stops trimming at stray trailing continuation bytes that no sequence
    // reaching end covers.
    if (d.length == 0 || k + d.length != end || !is_white_space(d.value)) break;
    end = k;
  }
  return s.substr(start, end - start);
}

std::string lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t n = decode(s, i).length;
    // Only the one byte is replaced and decoding restarts at the next, so the cut sequence E2 82
    // yields two U+FFFD.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace pixoria::utf8

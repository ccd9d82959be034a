#pragma once
// Strict UTF-8: one decoder for every reader of outside text. A sequence is refused when it is
// cut short, starts with a continuation byte, is longer than needed (an overlong form), encodes
// a surrogate (U+D800..U+DFFF) or lies above U+10FFFF.
#include <cstddef>
#include <string>
#include <string_view>

namespace pixoria::utf8 {

struct Scalar {
  char32_t value = 0;
  size_t length = 0;  // bytes taken; 0 when the sequence at that place is refused
};

// The scalar value whose sequence starts at s[i] (i < s.size()).
Scalar decode(std::string_view s, size_t i);

// Whether the whole text is well-formed.
bool valid(std::string_view s);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// White space trimmed from both ends; bytes that are not well-formed count as text.
std::string_view trim(std::string_view s);

// The text with every byte that starts no well-formed sequence replaced by U+FFFD: how the
// output of an outside program is read.
std::string lossy(std::string_view s);

}  // namespace pixoria::utf8

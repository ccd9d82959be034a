// Foreground and background colours, palette registers and cycle ranges, written on the document
// directly.
#include <algorithm>
#include <string>

#include "core/dpcmd/commands.hpp"
#include "core/engine/color.hpp"

namespace pixoria::dpcmd {

namespace {

// Reads and writes the document's colour state: the fg and bg colours taken from palette
// registers, the flat palette with three bytes per register, the active range and the list of
// cycle ranges. Each register or component number passes through clamp_byte, which bounds it to
// 0..255, so out-of-range input is clamped rather than refused. The get commands answer with text
// replies.
uint8_t clamp_byte(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }

// The colour comes from register_color, so on an RGBA page the target holds that register's RGBA
// value rather than its index.
Outcome set_colour(Command& c, Color& target) {
  const std::expected<int32_t, Failure> n = number_arg(c.words, 0);
  if (!n) return std::unexpected(n.error());
  target = register_color(c.doc, *n);
  return done();
}

// The colour's register; an RGBA colour answers its nearest register.
Outcome colour_register(const Document& doc, Color color) {
  const uint8_t reg =
      color.is_index() ? color.reg() : color::nearest_register(doc.palette, color.word());
  return reply(std::to_string(reg));
}

}  // namespace

Outcome cmd_setfgcolor(Command& c) { return set_colour(c, c.doc.fg); }
Outcome cmd_setbgcolor(Command& c) { return set_colour(c, c.doc.bg); }
Outcome cmd_getfgcolor(Command& c) { return colour_register(c.doc, c.doc.fg); }
Outcome cmd_getbgcolor(Command& c) { return colour_register(c.doc, c.doc.bg); }

Outcome cmd_closestcolor(Command& c) {
  const auto n = numbers<3>(c.words);
  if (!n) return std::unexpected(n.error());
  // Each component is clamped before packing, so CLOSESTCOLOR 300 -5 128 looks up 255 0 128.
  const uint32_t word = color::rgba(clamp_byte((*n)[0]), clamp_byte((*n)[1]), clamp_byte((*n)[2]));
  return reply(std::to_string(color::nearest_register(c.doc.palette, word)));
}

// The first number picks the register, and numbers 2 to 4 overwrite red, green and blue in that
// order. SETRGB 5 10 20 writes only palette[15] and palette[16], and blue keeps its value.
Outcome cmd_setrgb(Command& c) {
  const std::expected<int32_t, Failure> n = number_arg(c.words, 0);
  if (!n) return std::unexpected(n.error());
  const size_t reg = clamp_byte(*n);
  const std::vector<int64_t> values = collect_numbers(c.words);
  for (size_t k = 1; k < std::min<size_t>(values.size(), 4); ++k)
    c.doc.palette[3 * reg + k - 1] = clamp_byte(values[k]);
  return done();
}

Outcome cmd_getrgb(Command& c) {
  const std::expected<int32_t, Failure> n = number_arg(c.words, 0);
  if (!n) return std::unexpected(n.error());
  const size_t reg = clamp_byte(*n);
  const uint8_t* rgb = &c.doc.palette[3 * reg];
  // A component word selects a single value. Without one, all three values are returned separated
  // by spaces.
  if (has_word(c.words, "RED")) return reply(std::to_string(rgb[0]));
  if (has_word(c.words, "GREEN")) return reply(std::to_string(rgb[1]));
  if (has_word(c.words, "BLUE")) return reply(std::to_string(rgb[2]));
  return reply(std::to_string(rgb[0]) + ' ' + std::to_string(rgb[1]) + ' ' +
               std::to_string(rgb[2]));
}

Outcome cmd_defaultpalette(Command& c) {
  c.doc.palette = document::default_palette();
  return done();
}

Outcome cmd_setrange(Command& c) {
  const auto n = numbers<2>(c.words);
  if (!n) return std::unexpected(n.error());
  c.doc.range_low = clamp_byte((*n)[0]);
  c.doc.range_high = clamp_byte((*n)[1]);
  return done();
}

// Appends a new range rather than replacing one. The third number is the rate, 10 when absent. The
// reply is the new count, which SETFILL RANGE accepts as a 1-based index.
Outcome cmd_cyclerange(Command& c) {
  const auto n = numbers<2>(c.words);
  if (!n) return std::unexpected(n.error());
  const std::expected<int32_t, Failure> rate = number_arg(c.words, 2);
  c.doc.cycles.push_back(CycleRange{clamp_byte((*n)[0]), clamp_byte((*n)[1]),
                                    rate ? float(*rate) : 10.0f, has_word(c.words, "REVERSE"),
                                    true});
  return reply(std::to_string(c.doc.cycles.size()));
}

}  // namespace pixoria::dpcmd

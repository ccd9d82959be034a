#pragma once
// Inside the interpreter: what one command is given, and the commands of each family
// (commands_<family>.cpp). The dispatch table in dpcmd.cpp names them.
#include <array>
#include <cstdint>
#include <string_view>

#include "core/dpcmd/dpcmd.hpp"

namespace pixoria::dpcmd {

struct Command {
  DpcmdState& state;
  Document& doc;
  Words words;
  ColorSpec fg;  // the foreground colour as operations write it
};

using Handler = Outcome (*)(Command&);

Failure missing_number_failure(size_t n);
Outcome missing_number(size_t n);
inline Outcome reply(std::string text) { return Outcome(std::move(text)); }
inline Outcome done() { return Outcome(std::string()); }

// Numbers 0..N-1 read in order; the first missing one is the failure.
template <size_t N>
std::expected<std::array<int32_t, N>, Failure> numbers(Words words) {
  std::array<int32_t, N> out{};
  size_t seen = 0;
  for (std::string_view w : words) {
    if (seen == N) break;
    if (const std::optional<int64_t> v = parse_int_word(w))
      out[seen++] = int32_t(uint32_t(uint64_t(*v)));
  }
  if (seen < N) return std::unexpected(missing_number_failure(seen + 1));
  return out;
}

// Signed 32-bit arithmetic that wraps, done on the unsigned values.
inline int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wrap_sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t wrap_abs(int32_t a) { return a < 0 ? int32_t(0u - uint32_t(a)) : a; }

// The screen mode of a display mode identifier; any other text gives pc.
ScreenMode mode_from_id(std::string_view id);

// The number of integer words among the arguments.
size_t count_numbers(Words words);

// ---- draw modes and shapes ----
Outcome cmd_color(Command&);
Outcome cmd_matte(Command&);
Outcome cmd_replace(Command&);
Outcome cmd_cycle(Command&);
Outcome cmd_shade(Command&);
Outcome cmd_smooth(Command&);
Outcome cmd_blend(Command&);
Outcome cmd_airbrush(Command&);
Outcome cmd_dotted(Command&);
Outcome cmd_setfill(Command&);
Outcome cmd_rect(Command&);
Outcome cmd_ellipse(Command&);
Outcome cmd_circle(Command&);
Outcome cmd_line(Command&);
Outcome cmd_poly(Command&);
Outcome cmd_curve(Command&);
Outcome cmd_fill(Command&);
Outcome cmd_clear(Command&);
Outcome cmd_moveto(Command&);
Outcome cmd_leftmouse(Command&);
Outcome cmd_rightmouse(Command&);
Outcome cmd_getcoord(Command&);

// ---- colours, palette and cycle ranges ----
Outcome cmd_setfgcolor(Command&);
Outcome cmd_setbgcolor(Command&);
Outcome cmd_getfgcolor(Command&);
Outcome cmd_getbgcolor(Command&);
Outcome cmd_closestcolor(Command&);
Outcome cmd_setrgb(Command&);
Outcome cmd_getrgb(Command&);
Outcome cmd_defaultpalette(Command&);
Outcome cmd_setrange(Command&);
Outcome cmd_cyclerange(Command&);

// ---- brush ----
Outcome cmd_brush(Command&);
Outcome cmd_pastebrush(Command&);
Outcome cmd_freebrush(Command&);
Outcome cmd_setpensize(Command&);
Outcome cmd_flipbrushx(Command&);
Outcome cmd_flipbrushy(Command&);
Outcome cmd_rotatebrush90(Command&);
Outcome cmd_halfbrush(Command&);
Outcome cmd_doublebrush(Command&);
Outcome cmd_doublebrushx(Command&);
Outcome cmd_doublebrushy(Command&);
Outcome cmd_stretchbrush(Command&);
Outcome cmd_rotatebrushanyangle(Command&);
Outcome cmd_shearbrush(Command&);
Outcome cmd_setpersp(Command&);
Outcome cmd_placehandle(Command&);
Outcome cmd_perspfillscreen(Command&);

// ---- stencil, translucency, symmetry and grid ----
Outcome cmd_setstencil(Command&);
Outcome cmd_stencil(Command&);
Outcome cmd_freestencil(Command&);
Outcome cmd_translucency(Command&);
Outcome cmd_settranslucency(Command&);
Outcome cmd_gettranslucency(Command&);
Outcome cmd_symmetry(Command&);
Outcome cmd_setsymmetry(Command&);
Outcome cmd_getsymmetry(Command&);
Outcome cmd_grid(Command&);
Outcome cmd_setgrid(Command&);
Outcome cmd_getgrid(Command&);

// ---- screen, page, pictures, text, requesters, version ----
Outcome cmd_getscreenformat(Command&);
Outcome cmd_setscreenformat(Command&);
Outcome cmd_swappictospare(Command&);
Outcome cmd_copypictospare(Command&);
Outcome cmd_undo(Command&);
Outcome cmd_flippicx(Command&);
Outcome cmd_flippicy(Command&);
Outcome cmd_savepic(Command&);
Outcome cmd_loadpic(Command&);
Outcome cmd_setfont(Command&);
Outcome cmd_getfont(Command&);
Outcome cmd_text(Command&);
Outcome cmd_requestok(Command&);
Outcome cmd_requestnumber(Command&);
Outcome cmd_version(Command&);

// ---- animation frames ----
Outcome cmd_addframes(Command&);
Outcome cmd_setframes(Command&);
Outcome cmd_getframes(Command&);
Outcome cmd_getcurframe(Command&);
Outcome cmd_nextframe(Command&);
Outcome cmd_prevframe(Command&);
Outcome cmd_gotoframe(Command&);
Outcome cmd_deleteframes(Command&);
Outcome cmd_setframerate(Command&);
Outcome cmd_getframerate(Command&);

}  // namespace pixoria::dpcmd

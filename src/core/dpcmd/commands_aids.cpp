// Stencil, translucency, symmetry and grid. The interpreter remembers its own settings for them,
// so that an ON after an OFF brings back the last ones.
#include <algorithm>
#include <string>

#include "core/dpcmd/commands.hpp"
#include "core/engine/numeric.hpp"
#include "core/ops/op.hpp"

namespace pixoria::dpcmd {

namespace {

// SETSYMMETRY clamps ORDER to the range 1..40.
constexpr int64_t kMaxSymmetryOrder = 40;
constexpr uint32_t kDefaultGridStep = 16;

// The centre always comes from the interpreter's remembered settings, not from the document.
Outcome apply_symmetry(Command& c, uint32_t order, bool mirror) {
  return apply_op(c.doc, op::Op(op::SetSymmetry{order, mirror, c.state.symmetry_center_x,
                                                c.state.symmetry_center_y}));
}

// The keyword's value when present, else number `i`, else the default; at least 1, saturated.
uint32_t grid_step(Words words, std::string_view key, size_t i) {
  int64_t v = kDefaultGridStep;
  if (const std::optional<int64_t> k = word_number(words, key)) {
    v = *k;
  } else if (const std::expected<int32_t, Failure> n = number_arg(words, i)) {
    v = *n;
  }
  // A keyword beats a positional number, and a missing value gives 16. For example, X=0 becomes 1.
  return numeric::saturate<uint32_t>(std::max<int64_t>(v, 1));
}

}  // namespace

Outcome cmd_setstencil(Command& c) {
  op::SetStencil stencil;
  // The foreground comes first, then each number as a register, clamped: 300 becomes 255 and -3
  // becomes 0.
  stencil.colors.push_back(c.fg);
  for (const int64_t n : collect_numbers(c.words))
    stencil.colors.push_back(ColorSpec::index(uint8_t(std::clamp<int64_t>(n, 0, 255))));
  return apply_op(c.doc, op::Op(std::move(stencil)));
}

Outcome cmd_stencil(Command& c) {
  return has_word(c.words, "OFF") ? cmd_freestencil(c) : cmd_setstencil(c);
}

// A stencil with no colours clears the stencil.
Outcome cmd_freestencil(Command& c) { return apply_op(c.doc, op::Op(op::SetStencil{})); }

Outcome cmd_translucency(Command& c) {
  const bool on = on_off_arg(c.words, c.doc.translucency > 0.0f);
  // ON brings back the remembered percent; OFF sends 0.
  return apply_op(c.doc,
                  op::Op(op::SetTranslucency{on ? c.state.translucency_percent : uint8_t(0)}));
}

Outcome cmd_settranslucency(Command& c) {
  const std::expected<int32_t, Failure> n = number_arg(c.words, 0);
  if (!n) return std::unexpected(n.error());
  // 150 is stored as 100. The live value changes only while translucency is on; otherwise the next
  // ON uses it.
  c.state.translucency_percent = uint8_t(std::clamp<int32_t>(*n, 0, 100));
  if (c.doc.translucency > 0.0f) c.doc.translucency = float(c.state.translucency_percent) / 100.0f;
  return done();
}

Outcome cmd_gettranslucency(Command& c) {
  // The fraction is rounded to a percent, so 0.255 is reported as 26.
  return reply(std::to_string(numeric::round_to<int32_t>(c.doc.translucency * 100.0f)));
}

Outcome cmd_symmetry(Command& c) {
  const bool on = on_off_arg(c.words, c.doc.symmetry.has_value());
  if (!on) return apply_symmetry(c, 0, false);
  // A remembered order of 1 is raised to 2 when symmetry is switched on.
  return apply_symmetry(c, std::max<uint32_t>(c.state.symmetry_order, 2), c.state.symmetry_mirror);
}

Outcome cmd_setsymmetry(Command& c) {
  DpcmdState& s = c.state;
  if (const std::optional<int64_t> n = word_number(c.words, "ORDER"))
    s.symmetry_order = uint32_t(std::clamp<int64_t>(*n, 1, kMaxSymmetryOrder));
  // Leaving out MIRROR turns mirroring off, while leaving out a centre keyword keeps the old
  // centre.
  s.symmetry_mirror = has_word(c.words, "MIRROR");
  if (const std::optional<int64_t> x = word_number(c.words, "CENTERX"))
    s.symmetry_center_x = float(*x);
  if (const std::optional<int64_t> y = word_number(c.words, "CENTERY"))
    s.symmetry_center_y = float(*y);
  // SETSYMMETRY also switches symmetry on with the new settings.
  return apply_symmetry(c, s.symmetry_order, s.symmetry_mirror);
}

Outcome cmd_getsymmetry(Command& c) {
  if (!c.doc.symmetry) return reply("OFF");
  const Symmetry& s = *c.doc.symmetry;
  // Without MIRROR the reply has two spaces in a row.
  return reply("POINT " + std::to_string(s.order) + ' ' + (s.mirror ? "MIRROR" : "") + ' ' +
               float_reply(s.cx) + ' ' + float_reply(s.cy));
}

Outcome cmd_grid(Command& c) {
  const bool on = on_off_arg(c.words, c.doc.grid.has_value());
  return apply_op(c.doc, op::Op(on ? op::SetGrid{c.state.grid_x, c.state.grid_y} : op::SetGrid{}));
}

Outcome cmd_setgrid(Command& c) {
  c.state.grid_x = grid_step(c.words, "X", 0);
  c.state.grid_y = grid_step(c.words, "Y", 1);
  // The live grid changes only while it is shown; otherwise the steps wait for the next GRID ON.
  if (c.doc.grid) c.doc.grid = std::pair{c.state.grid_x, c.state.grid_y};
  return done();
}

Outcome cmd_getgrid(Command& c) {
  // Reports the remembered steps, even while the grid is off.
  return reply(std::to_string(c.state.grid_x) + ' ' + std::to_string(c.state.grid_y));
}

}  // namespace pixoria::dpcmd

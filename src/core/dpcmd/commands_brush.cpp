// Brush commands: cut, paste, built-in brushes and transforms. The size changes and the handle
// are written on the document's brush directly, the rest goes through operations.
#include <algorithm>

#include "core/dpcmd/commands.hpp"
#include "core/ops/op.hpp"

namespace pixoria::dpcmd {

namespace {

// Turns brush commands into document changes. Cuts, stamps, flips, rotations, shears and
// perspective become operations passed to apply_op, and a refused operation becomes the command's
// error. The built-in pen, the x and y stretches and the handle are written on doc.brush in place.
// A required number that is missing returns its failure before anything changes, while optional
// numbers fall back to fixed defaults.
constexpr int64_t kMaxScaledSide = 2048;

Outcome transform(Command& c, BrushTransform t) {
  return apply_op(c.doc, op::Op(op::BrushTransform{t}));
}

// Replaces doc.brush with Brush::builtin after clamping the size to 1..255, so a size of 0 becomes
// 1 and 1000 becomes 255.
void set_builtin(Document& doc, int64_t size) {
  doc.brush = Brush::builtin(uint32_t(std::clamp<int64_t>(size, 1, 255)), true);
}

// Each side kept within 1..2048.
void scale_brush(Document& doc, int64_t w, int64_t h) {
  doc.brush.scale(int32_t(std::clamp<int64_t>(w, 1, kMaxScaledSide)),
                  int32_t(std::clamp<int64_t>(h, 1, kMaxScaledSide)));
}

// Reads the integer after `key` as a float. An absent key, a key in last place or a non-integer
// next word all give 0, so AX 30 gives 30.0f.
float keyword_float(Words words, std::string_view key) {
  const std::optional<int64_t> v = word_number(words, key);
  return v ? float(*v) : 0.0f;
}

}  // namespace

// The second corner is x+dx, y+dy computed with wrap_add, so BRUSH 10 20 5 8 passes corners
// (10,20) and (15,28). The presence of a CUT word is the op's last flag.
Outcome cmd_brush(Command& c) {
  const auto n = numbers<4>(c.words);
  if (!n) return std::unexpected(n.error());
  const auto [x, y, dx, dy] = *n;
  return apply_op(c.doc, op::Op(op::CutBrush{x, y, wrap_add(x, dx), wrap_add(y, dy),
                                             has_word(c.words, "CUT")}));
}

// Stamps at the pen position kept in the script state, which MOVETO sets.
Outcome cmd_pastebrush(Command& c) {
  return apply_op(c.doc, op::Op(op::Stamp{c.state.pen_x, c.state.pen_y}));
}

// FREEBRUSH and RESTOREBRUSH both land here and reset the brush to the size-1 built-in brush.
Outcome cmd_freebrush(Command& c) {
  set_builtin(c.doc, 1);
  return done();
}

// The size is the first integer word. With none, the missing-number failure is returned and the
// brush stays as it was.
Outcome cmd_setpensize(Command& c) {
  const std::expected<int32_t, Failure> n = number_arg(c.words, 0);
  if (!n) return std::unexpected(n.error());
  set_builtin(c.doc, *n);
  return done();
}

Outcome cmd_flipbrushx(Command& c) { return transform(c, BrushTransform::FlipX); }
Outcome cmd_flipbrushy(Command& c) { return transform(c, BrushTransform::FlipY); }
Outcome cmd_rotatebrush90(Command& c) { return transform(c, BrushTransform::Rot90); }
Outcome cmd_halfbrush(Command& c) { return transform(c, BrushTransform::Half); }
Outcome cmd_doublebrush(Command& c) { return transform(c, BrushTransform::Double); }

// The width is doubled in 64 bits so it cannot overflow before scale_brush clamps it: a 1500-wide
// brush asks for 3000 and gets 2048.
Outcome cmd_doublebrushx(Command& c) {
  const Surface& s = c.doc.brush.surface;
  scale_brush(c.doc, 2 * int64_t(s.width()), s.height());
  return done();
}

Outcome cmd_doublebrushy(Command& c) {
  const Surface& s = c.doc.brush.surface;
  scale_brush(c.doc, s.width(), 2 * int64_t(s.height()));
  return done();
}

Outcome cmd_stretchbrush(Command& c) {
  const auto n = numbers<2>(c.words);
  if (!n) return std::unexpected(n.error());
  // The two numbers are the target width and height, each clamped as the doubles are, so 0 becomes
  // 1.
  scale_brush(c.doc, (*n)[0], (*n)[1]);
  return done();
}

Outcome cmd_rotatebrushanyangle(Command& c) {
  // An absent angle falls back to 45 degrees instead of failing.
  const std::expected<int32_t, Failure> n = number_arg(c.words, 0);
  return apply_op(c.doc, op::Op(op::BrushRotate{n ? float(*n) : 45.0f}));
}

Outcome cmd_shearbrush(Command& c) {
  // The shear factor is a quarter of the given integer, so 2 gives 0.5. With no number the factor
  // is 0.25.
  const std::expected<int32_t, Failure> n = number_arg(c.words, 0);
  return apply_op(c.doc, op::Op(op::BrushShear{n ? 0.25f * float(*n) : 0.25f}));
}

Outcome cmd_setpersp(Command& c) {
  return apply_op(
      c.doc, op::Op(op::BrushPerspective{keyword_float(c.words, "AX"), keyword_float(c.words, "AY"),
                                         keyword_float(c.words, "AZ")}));
}

Outcome cmd_placehandle(Command& c) {
  // handle_x is written before y is read, so a line with only one number moves handle_x and then
  // fails.
  const std::expected<int32_t, Failure> x = number_arg(c.words, 0);
  if (!x) return std::unexpected(x.error());
  c.doc.brush.handle_x = *x;
  const std::expected<int32_t, Failure> y = number_arg(c.words, 1);
  if (!y) return std::unexpected(y.error());
  c.doc.brush.handle_y = *y;
  return done();
}

Outcome cmd_perspfillscreen(Command& c) {
  // Without HORIZON the horizon is half the page height, for example 256 on a 512-high page. A
  // given value keeps only its low 32 bits, and an absent ANGLE gives 0.
  const std::optional<int64_t> horizon = word_number(c.words, "HORIZON");
  op::PerspectiveFloor floor;
  floor.horizon =
      horizon ? int32_t(uint32_t(uint64_t(*horizon))) : int32_t(c.doc.page.height() / 2);
  floor.angle = keyword_float(c.words, "ANGLE");
  floor.checker = has_word(c.words, "CHECKER");
  return apply_op(c.doc, op::Op(std::move(floor)));
}

}  // namespace pixoria::dpcmd

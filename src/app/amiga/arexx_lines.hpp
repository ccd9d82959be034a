#pragma once
// Drawing for the real Deluxe Paint V: operations and the page as ARexx command lines.
//
// Deluxe Paint V under AROS freezes on LINE and POLY, so lines, polylines and polygons are
// rasterised here into runs of pixels and sent as one-pixel-high filled rectangles; rectangles,
// ellipses and circles use its own commands. Runs are cut to the square 0..1999 that "clear"
// paints (no Deluxe Paint V page is larger), so a line to (2·10⁹, 2·10⁹) costs what it shows.
// The page goes as its palette, the most common register as one full rectangle, then a greedy
// cover of rectangles that grow right first, then down.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/document/document.hpp"
#include "core/ops/op.hpp"

namespace pixoria::amiga {

// A horizontal run of pixels: (x, y) and its length, at least 1.
struct RunSpan {
  int32_t x = 0;
  int32_t y = 0;
  int32_t length = 1;
  bool operator==(const RunSpan&) const = default;
};

using Lines = std::vector<std::string>;

// The largest page Deluxe Paint V has; runs outside 0..kDpaintLast on either axis are dropped.
inline constexpr int32_t kDpaintLast = 1999;

// The command lines of the operations, or the refusal of the first that cannot be sent (then
// no line at all). Pure.
std::expected<Lines, std::string> draw_to_arexx(std::span<const op::Op> ops);
// Appends the lines that choose the drawing register for the colour.
std::expected<void, std::string> color_to_arexx(const ColorSpec& color, Lines& out);
// The runs of the segment, row by row, left to right.
std::vector<RunSpan> shape_spans(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The runs of a filled polygon by the scanline rule (pixel centres at half units).
std::vector<RunSpan> polygon_fill_spans(std::span<const op::Point> points);
void spans_to_rect_lines(std::span<const RunSpan> spans, Lines& out);

// The lines that redraw the page's top-left `max_w` × `max_h` in Deluxe Paint V. Never fails.
Lines page_to_arexx(const Document& doc, uint32_t max_w, uint32_t max_h);
// The register of each pixel of the crop (`crop_w` wide) whose index lies in [first, last):
// an indexed page's values, an RGBA page's nearest registers.
std::vector<uint8_t> surface_to_registers(const Surface& page, const Palette& palette,
                                          uint32_t crop_w, size_t first, size_t last);
std::vector<uint8_t> collect_registers(const Surface& page, const Palette& palette, uint32_t w,
                                       uint32_t h);
Lines setrgb_lines(const Palette& palette);

}  // namespace pixoria::amiga

/*
 * Turns drawing operations and a whole page into ARexx command lines for Deluxe Paint V.
 * draw_to_arexx opens with three set-up lines, then visits each operation with Translate, which
 * appends the colour choice from color_to_arexx before the shape's own lines. Segments and filled
 * polygons become runs from shape_spans or polygon_fill_spans, and spans_to_rect_lines sends each
 * run as a one-row RECT. page_to_arexx maps each pixel of the crop to a register through
 * surface_to_registers, sends the 256 SETRGB lines, paints the commonest register over the crop
 * and then covers the rest greedily with RECTs.
 */
#include "app/amiga/arexx_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "core/engine/numeric.hpp"
#include "core/engine/utf8.hpp"

namespace pixoria::amiga {

namespace {

constexpr raster::Clip kDpaintPage{0, 0, kDpaintLast, kDpaintLast};

// RECT takes the far corner as offsets from (x, y), so dx = dy = 0 is one pixel and a run of
// length 5 at (3, 7) becomes RECT 3 7 4 0.
std::string rect_line(int64_t x, int64_t y, int64_t dx, int64_t dy) {
  return fmt::format("RECT {} {} {} {} FILL", x, y, dx, dy);
}

std::string fg_line(int n) { return fmt::format("SETFGCOLOR {}", n); }

std::string_view mode_word(bool fill) { return fill ? "FILL" : "OUTLINE"; }

// An optional "+" and decimal digits whose value fits 0..255.
std::optional<uint8_t> register_number(std::string_view s) {
  // One leading plus is allowed, but a second sign after it is refused: "+7" gives 7, while "++7"
  // and "+-7" give nothing.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The digits must fill the whole text, so "12a" gives nothing, and so do "256" and any value too
  // large for unsigned.
  if (ec != std::errc() || end != s.data() + s.size() || v > 255) return std::nullopt;
  return static_cast<uint8_t>(v);
}

void append_segment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Lines& out) {
  const std::vector<RunSpan> spans = shape_spans(x1, y1, x2, y2);
  spans_to_rect_lines(spans, out);
}

void append_outline(std::span<const op::Point> pts, bool closed, Lines& out) {
  // Each consecutive pair of points is one segment, and a closed outline adds the segment from the
  // last point back to the first: A, B, C closed draw AB, BC and CA.
  for (size_t i = 1; i < pts.size(); ++i) {
    append_segment(pts[i - 1].first, pts[i - 1].second, pts[i].first, pts[i].second, out);
  }
  if (closed && !pts.empty()) {
    append_segment(pts.back().first, pts.back().second, pts.front().first, pts.front().second, out);
  }
}

constexpr std::string_view kNotYet =
    "curve, fill, gradient et airbrush ne sont pas encore disponibles côté Amiga : dessinez sur "
    "la page PC puis amiga_push";

// The lines of one operation appended to `out`, or its refusal.
struct Translate {
  // On a refusal the lines already appended stay here, but draw_to_arexx then drops the whole
  // list.
  Lines& out;

  std::expected<void, std::string> operator()(const op::Clear& o) {
    return with_color(o.color, [&] { out.push_back(rect_line(0, 0, kDpaintLast, kDpaintLast)); });
  }
  std::expected<void, std::string> operator()(const op::Pixel& o) {
    return with_color(o.color, [&] { out.push_back(rect_line(o.x, o.y, 0, 0)); });
  }
  std::expected<void, std::string> operator()(const op::Line& o) {
    if (o.size && *o.size > 1) {
      return std::unexpected(std::string("line épaisse non gérée sur Amiga (size = 1)"));
    }
    return with_color(o.color, [&] { append_segment(o.x1, o.y1, o.x2, o.y2, out); });
  }
  std::expected<void, std::string> operator()(const op::Polyline& o) {
    return with_color(o.color, [&] { append_outline(o.points, o.closed, out); });
  }
  std::expected<void, std::string> operator()(const op::Rect& o) {
    return with_color(o.color, [&] {
      // Sizes become RECT offsets, so a 3 × 2 rectangle has dx = 2 and dy = 1. The outline is
      // drawn as four one-pixel-wide RECTs (top, bottom, left, right) that overlap at the corners.
      const int64_t x = o.x, y = o.y, dx = int64_t{o.w} - 1, dy = int64_t{o.h} - 1;
      if (o.fill) {
        out.push_back(rect_line(x, y, dx, dy));
        return;
      }
      out.push_back(rect_line(x, y, dx, 0));
      out.push_back(rect_line(x, y + dy, dx, 0));
      out.push_back(rect_line(x, y, 0, dy));
      out.push_back(rect_line(x + dx, y, 0, dy));
    });
  }
  std::expected<void, std::string> operator()(const op::Ellipse& o) {
    return with_color(o.color, [&] {
      // ELLIPSE takes the centre and the corner (cx + rx, cy + ry), which is summed in 64 bits.
      out.push_back(fmt::format("ELLIPSE {} {} {} {} {}", o.cx, o.cy, int64_t{o.cx} + o.rx,
                                int64_t{o.cy} + o.ry, mode_word(o.fill)));
    });
  }
  std::expected<void, std::string> operator()(const op::Circle& o) {
    return with_color(o.color, [&] {
      out.push_back(fmt::format("CIRCLE {} {} {} {}", o.cx, o.cy, o.r, mode_word(o.fill)));
    });
  }
  std::expected<void, std::string> operator()(const op::Polygon& o) {
    return with_color(o.color, [&] {
      if (o.fill) {
        const std::vector<RunSpan> spans = polygon_fill_spans(o.points);
        spans_to_rect_lines(spans, out);
      } else {
        // A polygon outline is closed whenever it has points.
        append_outline(o.points, !o.points.empty(), out);
      }
    });
  }
  std::expected<void, std::string> operator()(const op::Curve&) { return not_yet(); }
  std::expected<void, std::string> operator()(const op::Fill&) { return not_yet(); }
  std::expected<void, std::string> operator()(const op::Gradient&) { return not_yet(); }
  std::expected<void, std::string> operator()(const op::Airbrush&) { return not_yet(); }
  std::expected<void, std::string> operator()(const op::SetPalette& o) {
    const std::optional<uint32_t> word = color::parse_hex(o.color);
    if (!word) return std::unexpected("couleur invalide : " + o.color);
    // The index comes first, then the parsed colour word's three low bytes, lowest byte first.
    out.push_back(fmt::format("SETRGB {} {} {} {}", o.index, *word & 0xff, (*word >> 8) & 0xff,
                              (*word >> 16) & 0xff));
    return {};
  }
  template <class Other>
  std::expected<void, std::string> operator()(const Other& o) {
    // Any operation kind without its own overload lands here and is refused with its debug text.
    return std::unexpected(op::debug_text(op::Op(o)) +
                           " : opération d'état propre à l'atelier PC, non transmise à l'Amiga");
  }

  template <class F>
  std::expected<void, std::string> with_color(const ColorSpec& c, F&& draw) {
    // The colour lines come before the shape's lines, and an invalid colour returns before draw
    // runs, so no shape line ever follows a failed colour.
    if (auto chosen = color_to_arexx(c, out); !chosen) return chosen;
    draw();
    return {};
  }
  static std::expected<void, std::string> not_yet() {
    return std::unexpected(std::string(kNotYet));
  }
};

}  // namespace

std::expected<void, std::string> color_to_arexx(const ColorSpec& color, Lines& out) {
  if (color.is_index()) {
    out.push_back(fg_line(std::get<uint8_t>(color.value)));
    return {};
  }
  const std::string_view text = utf8::trim(std::get<std::string>(color.value));
  std::optional<uint8_t> reg;
  // Trimmed text is tried first as "p" plus a register, then as a bare register, then as hex:
  // "p12" and "12" both give SETFGCOLOR 12.
  if (text.starts_with('p')) reg = register_number(text.substr(1));
  if (!reg) reg = register_number(text);
  if (reg) {
    out.push_back(fg_line(*reg));
    return {};
  }
  const std::optional<uint32_t> word = color::parse_hex(text);
  if (!word) return std::unexpected("couleur invalide : " + std::string(text));
  // CLOSESTCOLOR leaves its choice in RESULT, and the next line stores it and selects it as the
  // drawing register.
  out.push_back(fmt::format("CLOSESTCOLOR {} {} {}", *word & 0xff, (*word >> 8) & 0xff,
                            (*word >> 16) & 0xff));
  // A REXX symbol without a value is its own name in capitals: the command word needs no quotes.
  out.push_back("=ia_c = RESULT; SETFGCOLOR ia_c");
  return {};
}

std::vector<RunSpan> shape_spans(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Rows are grouped in an ordered map so runs come out top row first, and each row's x values are
  // sorted before merging. For example, x = 3, 4, 5 and 8 on row 2 give the runs (3, 2, 3) and (8,
  // 2, 1).
  std::map<int32_t, std::vector<int32_t>> rows;
  raster::for_line_points(x1, y1, x2, y2, kDpaintPage,
                          [&](int32_t x, int32_t y) { rows[y].push_back(x); });
  std::vector<RunSpan> out;
  for (auto& [y, xs] : rows) {
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i < xs.size();) {
      size_t j = i + 1;
      while (j < xs.size() && xs[j] == xs[j - 1] + 1) ++j;
      out.push_back({xs[i], y, static_cast<int32_t>(j - i)});
      i = j;
    }
  }
  return out;
}

std::vector<RunSpan> polygon_fill_spans(std::span<const op::Point> points) {
  std::vector<RunSpan> out;
  const size_t n = points.size();
  if (n < 3) return out;
  int32_t ymin = points[0].second, ymax = points[0].second;
  for (const op::Point& p : points) {
    ymin = std::min(ymin, p.second);
    ymax = std::max(ymax, p.second);
  }
  std::vector<double> crossings;
  for (int64_t y = std::max<int64_t>(ymin, 0); y <= std::min<int64_t>(ymax, kDpaintLast); ++y) {
    const double h = static_cast<double>(y) + 0.5;
    crossings.clear();
    for (size_t i = 0; i < n; ++i) {
      const double xa = points[i].first, ya = points[i].second;
      const double xb = points[(i + 1) % n].first, yb = points[(i + 1) % n].second;
      // An edge counts only when h lies in its half-open y range. This skips horizontal edges, so
      // yb - ya is never zero in the division.
      if ((ya <= h && h < yb) || (yb <= h && h < ya)) {
        crossings.push_back(xa + (xb - xa) * ((h - ya) / (yb - ya)));
      }
    }
    std::sort(crossings.begin(), crossings.end());
    // Sorted crossings pair up as inside intervals. Pixel x is inside when its centre x + 0.5 lies
    // within the pair, hence ceil(left - 0.5) and floor(right - 0.5). For the square (0,0), (4,0),
    // (4,4), (0,4), row 0 crosses at 0 and 4, giving x = 0 to 3, which is the run (0, 0, 4). Rows
    // 0 to 3 each get such a run, and row 4 gets none.
    for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
      // Crossings are saturated into int32 before being clamped to the page, and a pair that lies
      // wholly off the page gives x1 < x0 and no run.
      const int64_t x0 =
          std::max<int64_t>(numeric::saturate<int32_t>(std::ceil(crossings[k] - 0.5)), 0);
      const int64_t x1 = std::min<int64_t>(
          numeric::saturate<int32_t>(std::floor(crossings[k + 1] - 0.5)), kDpaintLast);
      if (x1 >= x0) {
        out.push_back(
            {static_cast<int32_t>(x0), static_cast<int32_t>(y), static_cast<int32_t>(x1 - x0 + 1)});
      }
    }
  }
  return out;
}

void spans_to_rect_lines(std::span<const RunSpan> spans, Lines& out) {
  for (const RunSpan& s : spans) out.push_back(rect_line(s.x, s.y, int64_t{s.length} - 1, 0));
}

std::expected<Lines, std::string> draw_to_arexx(std::span<const op::Op> ops) {
  Lines out{"PANEL OFF", "TITLE OFF", "SETFILL SOLID"};
  for (const op::Op& o : ops) {
    // The first refusal ends the translation and returns only its message.
    if (auto done = std::visit(Translate{out}, o.value); !done) {
      return std::unexpected(std::move(done.error()));
    }
  }
  return out;
}

// ---- the page ----

std::vector<uint8_t> surface_to_registers(const Surface& page, const Palette& palette,
                                          uint32_t crop_w, size_t first, size_t last) {
  std::vector<uint8_t> out;
  out.reserve(last - first);
  std::unordered_map<uint32_t, uint8_t> nearest;
  for (size_t i = first; i < last; ++i) {
    // Index i is read row by row: with crop_w = 4, i = 9 is (1, 2). crop_w must be nonzero
    // whenever the range is not empty.
    const uint32_t x = static_cast<uint32_t>(i % crop_w), y = static_cast<uint32_t>(i / crop_w);
    if (page.is_indexed()) {
      out.push_back(page.index_at(x, y));
      continue;
    }
    const uint32_t word = page.rgba_at(x, y);
    // Each distinct RGBA word is matched against the palette once, and later pixels of the same
    // colour reuse the cached register.
    auto [it, fresh] = nearest.try_emplace(word, 0);
    if (fresh) it->second = color::nearest_register(palette, word);
    out.push_back(it->second);
  }
  return out;
}

std::vector<uint8_t> collect_registers(const Surface& page, const Palette& palette, uint32_t w,
                                       uint32_t h) {
  return surface_to_registers(page, palette, w, 0, size_t{w} * h);
}

Lines setrgb_lines(const Palette& palette) {
  Lines out;
  for (int n = 0; n < 256; ++n) {
    out.push_back(fmt::format("SETRGB {} {} {} {}", n, palette[3 * n], palette[3 * n + 1],
                              palette[3 * n + 2]));
  }
  return out;
}

Lines page_to_arexx(const Document& doc, uint32_t max_w, uint32_t max_h) {
  const uint32_t w = std::min(max_w, doc.page.width()), h = std::min(max_h, doc.page.height());
  const std::vector<uint8_t> regs = collect_registers(doc.page, doc.palette, w, h);
  std::array<uint64_t, 256> counts{};
  for (uint8_t r : regs) ++counts[r];
  int background = 0;
  for (int r = 0; r < 256; ++r) {
    // Using >= lets a tie go to the higher register: if registers 2 and 9 are equally and most
    // common, 9 becomes the background.
    if (counts[r] >= counts[background]) background = r;
  }
  Lines out{"PANEL OFF", "TITLE OFF"};
  for (std::string& line : setrgb_lines(doc.palette)) out.push_back(std::move(line));
  out.push_back("SETFILL SOLID");
  out.push_back(fg_line(background));
  out.push_back(rect_line(0, 0, int64_t{w} - 1, int64_t{h} - 1));

  // covered marks the pixels the output already paints right, which from the start are all pixels
  // of the background register.
  std::vector<uint8_t> covered(regs.size());
  for (size_t i = 0; i < regs.size(); ++i) covered[i] = regs[i] == background;
  const auto free_as = [&](uint32_t x, uint32_t y, uint8_t c) {
    const size_t i = size_t{y} * w + x;
    return !covered[i] && regs[i] == c;
  };
  // current starts as the background that has just been selected, so SETFGCOLOR is only sent when
  // the register changes.
  int current = background;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w;) {
      const uint8_t c = regs[size_t{y} * w + x];
      if (covered[size_t{y} * w + x]) {
        ++x;
        continue;
      }
      // A rectangle starts at the first uncovered pixel and grows right over free pixels of its
      // register, then down while the whole row beneath is free. For example, the rows 0 0 0 / 0 7
      // 7 give background 0, then SETFGCOLOR 7 and RECT 1 1 1 0.
      uint32_t width = 0;
      while (x + width < w && free_as(x + width, y, c)) ++width;
      uint32_t height = 1;
      for (; y + height < h; ++height) {
        bool whole = true;
        for (uint32_t k = 0; k < width && whole; ++k) whole = free_as(x + k, y + height, c);
        if (!whole) break;
      }
      for (uint32_t j = 0; j < height; ++j) {
        std::fill_n(covered.begin() + static_cast<ptrdiff_t>(size_t{y + j} * w + x), width, 1);
      }
      if (c != current) {
        out.push_back(fg_line(c));
        current = c;
      }
      out.push_back(rect_line(x, y, int64_t{width} - 1, int64_t{height} - 1));
      x += width;
    }
  }
  return out;
}

}  // namespace pixoria::amiga

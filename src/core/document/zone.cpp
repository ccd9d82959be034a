/*
 * Sends a zone of a page out to an image file and pastes an edited picture back into it.
 * shape_zone picks the zone as the shape's covered bounding box grown by a margin, and zone_png
 * crops that zone, scales it and saves it as RGB. paste_ai_edit decodes the returned picture,
 * resizes it to the zone and lays it in through the shape's coverage. On an RGBA page that
 * coverage is feathered by a blur; on an indexed page the picture is dithered using only registers
 * outside active cycle ranges. Decode, resize and save failures come back as image errors.
 */
#include "core/document/zone.hpp"

#include <algorithm>
#include <vector>

#include "core/engine/layers.hpp"
#include "core/engine/numeric.hpp"
#include "core/engine/paint.hpp"
#include "core/formats/codec.hpp"
#include "core/retro/quantize.hpp"

namespace pixoria::zone {

// A fortieth of the smaller side with a floor: a 200 by 80 zone gives 2.0, and a 40 by 40 zone
// gives 1.0, which is raised to 1.5.
float feather_radius(uint32_t w, uint32_t h) {
  return std::max(float(std::min(w, h)) / 40.0f, 1.5f);
}

std::array<bool, 256> allowed_registers(std::span<const CycleRange> cycles) {
  std::array<bool, 256> allowed;
  allowed.fill(true);
  for (const CycleRange& c : cycles) {
    if (!c.active) continue;
    // A range given as 40..32 bars registers 32 through 40, the same as 32..40.
    const uint32_t lo = std::min(c.low, c.high), hi = std::max(c.low, c.high);
    for (uint32_t r = lo; r <= hi; ++r) allowed[r] = false;
  }
  // Ranges over every register would leave nothing to write with: then all are usable.
  if (std::none_of(allowed.begin(), allowed.end(), [](bool a) { return a; })) allowed.fill(true);
  return allowed;
}

}  // namespace pixoria::zone

namespace pixoria::document {

namespace {

// Every failure of the round trip is reported as an image error.
std::unexpected<CoreError> image_failure(const CoreError& e) {
  // An error that is already an image error is passed on unchanged; any other kind is rewrapped as
  // an image error with its text.
  return fail(e.kind == CoreError::Kind::Image ? e : CoreError::image(e.text()));
}

}  // namespace

ZoneRect Document::shape_zone(const Surface& page, const paint::Shape& shape, float margin) {
  const uint32_t W = page.width(), H = page.height();
  const paint::BoxMask m = paint::shape_box_mask(shape, W, H);
  // x1 stays at -1 when no pixel is covered, which marks the empty shape below.
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = -1, y1 = -1;
  const uint32_t bw = m.box.width(), bh = m.box.height();
  for (uint32_t j = 0; j < bh; ++j) {
    for (uint32_t i = 0; i < bw; ++i) {
      // Written as a negated test so that a NaN coverage also counts as uncovered.
      if (!(m.values[size_t(j) * bw + i] > 0.0f)) continue;
      const int64_t x = int64_t(m.box.x0) + i, y = int64_t(m.box.y0) + j;
      x0 = std::min(x0, x), x1 = std::max(x1, x);
      y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  // A shape that covers nothing gives the whole page as the zone.
  if (x1 < 0) return {0, 0, W, H};
  // A negative margin would turn the zone inside out: it counts as none.
  const int64_t mw = std::max(numeric::saturate<int32_t>(float(x1 - x0) * margin), 0);
  const int64_t mh = std::max(numeric::saturate<int32_t>(float(y1 - y0) * margin), 0);
  const int64_t zx0 = std::max<int64_t>(x0 - mw, 0), zx1 = std::min<int64_t>(W - 1, x1 + mw);
  const int64_t zy0 = std::max<int64_t>(y0 - mh, 0), zy1 = std::min<int64_t>(H - 1, y1 + mh);
  // The bounds are inclusive, hence the +1: columns 0..60 give a width of 61.
  return {int32_t(zx0), int32_t(zy0), uint32_t(zx1 - zx0 + 1), uint32_t(zy1 - zy0 + 1)};
}

CoreResult<void> Document::zone_png(const Surface& page, const Palette& palette,
                                    const std::string& path, int32_t x, int32_t y, uint32_t w,
                                    uint32_t h, uint32_t out_width, uint32_t out_height) {
  // The crop is scaled to the output size, and to_rgb then drops alpha before saving.
  const Surface scaled = page.crop(x, y, w, h).scaled(out_width, out_height);
  const std::vector<uint8_t> rgba = surface::to_rgba_bytes(scaled, palette);
  const codec::Image rgb =
      codec::to_rgb(codec::ImageView(scaled.width(), scaled.height(), 4, rgba));
  auto saved = codec::save_file(rgb, path);
  if (!saved) return image_failure(saved.error());
  return {};
}

CoreResult<void> Document::paste_ai_edit(const std::string& path, const paint::Shape& shape,
                                         ZoneRect zone, float strength) {
  // A zero side stays zero rather than going through clamp_side, and it leads to the empty step
  // below.
  const uint32_t w = zone.w == 0 ? 0 : Surface::clamp_side(zone.w);
  const uint32_t h = zone.h == 0 ? 0 : Surface::clamp_side(zone.h);
  auto decoded = codec::decode_file(path);
  if (!decoded) return image_failure(decoded.error());
  codec::Image picture;
  if (w > 0 && h > 0) {
    auto resized = codec::resize(codec::to_rgb(*decoded), w, h, codec::Filter::Lanczos3);
    if (!resized) return image_failure(resized.error());
    picture = std::move(*resized);
  }
  // The decoded picture is released before the checkpoint, so it is not held at the same time as
  // the paste.
  decoded = {};

  // Once decoding and resizing succeed, the undo step and the revision bump happen even when
  // nothing is pasted.
  checkpoint();
  // Also covers a resize that returns a buffer of the wrong size.
  if (w == 0 || h == 0 || picture.pixels.size() != size_t(w) * h * 3) {
    ++revision;
    return {};
  }

  // The zone's part of the shape's coverage; 0 off the page.
  const paint::BoxMask m = paint::shape_box_mask(shape, page.width(), page.height());
  // One coverage value per zone pixel; it stays 0 where the zone lies outside the mask box.
  std::vector<float> z(size_t(w) * h, 0.0f);
  const uint32_t bw = m.box.width();
  for (uint32_t j = 0; j < h; ++j) {
    const int64_t py = int64_t(zone.y) + j;
    // The mask box bounds are inclusive on both ends.
    if (py < m.box.y0 || py > m.box.y1) continue;
    for (uint32_t i = 0; i < w; ++i) {
      const int64_t px = int64_t(zone.x) + i;
      if (px < m.box.x0 || px > m.box.x1) continue;
      z[size_t(j) * w + i] = m.values[size_t(py - m.box.y0) * bw + size_t(px - m.box.x0)];
    }
  }

  if (page.is_rgba()) {
    Surface feather = Surface::new_rgba(w, h, 0);
    for (uint32_t j = 0; j < h; ++j) {
      feather.for_row_rgba_mut(j, 0, w - 1, [&](uint32_t* row, uint32_t x0, uint32_t n) {
        for (uint32_t q = 0; q < n; ++q) {
          // Coverage becomes the alpha of a white pixel, so the blur softens the mask's edge; for
          // example, full coverage gives alpha 255.
          const float a = std::clamp(z[size_t(j) * w + x0 + q] * 255.0f, 0.0f, 255.0f);
          row[q] = color::rgba(255, 255, 255, numeric::saturate<uint8_t>(a));
        }
      });
    }
    paint::blur(feather, 0, 0, int32_t(w), int32_t(h), pixoria::zone::feather_radius(w, h));
    for (uint32_t j = 0; j < h; ++j) {
      const int64_t py = int64_t(zone.y) + j;
      // The zone can reach past the page edges, for example when zone.x is negative; those pixels
      // are skipped.
      if (py < 0 || py >= int64_t(page.height())) continue;
      for (uint32_t i = 0; i < w; ++i) {
        const int64_t px = int64_t(zone.x) + i;
        if (px < 0 || px >= int64_t(page.width())) continue;
        const uint8_t a = color::alpha(feather.rgba_at(i, j));
        if (a == 0) continue;
        const uint8_t* p = picture.pixels.data() + (size_t(j) * w + i) * 3;
        // The picture's colour goes in with the feathered coverage as its alpha.
        page.put(int32_t(px), int32_t(py), Color::from_rgba(color::rgba(p[0], p[1], p[2], a)),
                 palette);
      }
    }
  } else {
    std::vector<quantize::Pixel> pixels(size_t(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = {float(picture.pixels[3 * i]), float(picture.pixels[3 * i + 1]),
                   float(picture.pixels[3 * i + 2])};
    // The indexed path dithers the picture into the page, weighted by coverage and strength, and
    // uses only the allowed registers, so colours in active cycle ranges are not written.
    quantize::dither_into_surface(page, palette, pixels, zone.x, zone.y, int32_t(w), int32_t(h), z,
                                  strength, pixoria::zone::allowed_registers(cycles));
  }
  ++revision;
  return {};
}

}  // namespace pixoria::document

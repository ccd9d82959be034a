#pragma once
// Fitting a picture to the page of a screen mode: the mode's page size and pixel shape, the
// largest centred crop of its display aspect, and a given crop clipped into the picture.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/document/document.hpp"
#include "core/engine/error.hpp"
#include "core/retro/quantize.hpp"

namespace pixoria::import {

// Page size W x H and pixel shape A:B of a mode; its display aspect is (W x A) / (H x B).
struct Geometry {
  uint32_t width = 320;
  uint32_t height = 256;
  uint32_t a = 1;
  uint32_t b = 1;
  double aspect() const { return double(uint64_t(width) * a) / double(uint64_t(height) * b); }
};

Geometry geometry(ScreenMode mode);

// The largest centred rectangle of the mode's display aspect in a w x h picture.
ImportCrop auto_crop(uint32_t w, uint32_t h, ScreenMode mode);

// The crop limited to a w x h picture: an origin outside is moved onto the last column or row,
// each side is at least 1 and ends at the picture's edge. A picture without pixels is refused.
CoreResult<ImportCrop> clip_crop(ImportCrop crop, uint32_t w, uint32_t h);

// A picture decoded, cut (to `crop` clipped into it, or to the automatic crop) and resampled by
// area to the page of `to`.
struct FittedPicture {
  Geometry geometry;
  std::vector<quantize::Pixel> pixels;  // geometry.width x geometry.height
};
CoreResult<FittedPicture> fit_picture(std::span<const uint8_t> bytes, ScreenMode to,
                                      std::optional<ImportCrop> crop);

}  // namespace pixoria::import

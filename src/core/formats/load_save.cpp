/*
 * Moves pictures between files and pages. read_picture chooses the reader: IFF by a leading FORM
 * tag whatever the extension, PI1 by extension, and anything else through the codec, whose RGBA
 * page is converted against the palette on Amiga modes. save_picture and export_scaled choose the
 * writer by lowercased extension, either enlarging by a whole factor or resampling with Lanczos3,
 * and drop alpha for JPEG and BMP. encode_page_png_into renders a page at its mode's pixel shape
 * and a whole zoom, producing each row only when the PNG encoder asks for it.
 */
#include "core/formats/load_save.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "core/engine/ascii.hpp"
#include "core/engine/file_io.hpp"
#include "core/formats/atari.hpp"
#include "core/formats/codec.hpp"
#include "core/formats/iff.hpp"

namespace pixoria::load_save {

namespace {

// The palette is replaced only when a CMAP was read; RGBA surfaces get the Pc mode and indexed
// ones a mode derived from their size.
CoreResult<Picture> read_iff(std::span<const uint8_t> data) {
  auto image = iff::read_ilbm(data);
  if (!image) return fail(image.error().to_core());
  Picture out;
  if (image->has_cmap) out.palette = image->palette;
  out.cycles = std::move(image->cycles);
  out.mode = image->surface.is_rgba()
                 ? ScreenMode::Pc
                 : screen::mode_for_iff_size(image->surface.width(), image->surface.height());
  out.page = std::move(image->surface);
  return out;
}

// Every reader failure becomes the single message "PI1 invalide"; the page always gets NtscLores
// mode.
CoreResult<Picture> read_pi1(std::span<const uint8_t> data) {
  auto image = atari::read_pi1(data, true);
  if (!image) return fail(CoreError::unsupported("PI1 invalide"));
  Picture out;
  out.page = std::move(image->surface);
  out.palette = image->palette;
  out.mode = ScreenMode::NtscLores;
  return out;
}

// The decoded picture as an RGBA page, cut to its top-left 16384 x 16384 part.
CoreResult<Surface> rgba_page(const codec::Image& decoded) {
  // image is filled only when a conversion to four channels is needed; img refers to whichever of
  // the two holds RGBA pixels.
  const codec::Image image = decoded.channels == 4 ? codec::Image{} : codec::to_rgba(decoded);
  const codec::Image& img = decoded.channels == 4 ? decoded : image;
  // The sides are checked against the pixel buffer's length before any row is read.
  if (auto ok = check_picture_size(img.width, img.height, 4, img.pixels.size()); !ok)
    return fail(ok.error());
  const uint32_t w = Surface::clamp_side(img.width), h = Surface::clamp_side(img.height);
  Surface s = Surface::new_rgba(w, h, 0);
  // Only the overlap of the source and the clamped page is copied; the cw > 0 test keeps cw - 1
  // from wrapping on a zero-width image.
  const uint32_t cw = std::min(w, img.width), ch = std::min(h, img.height);
  for (uint32_t y = 0; y < ch && cw > 0; ++y) {
    s.for_row_rgba_mut(y, 0, cw - 1, [&](uint32_t* row, uint32_t x, uint32_t n) {
      const uint8_t* src = img.pixels.data() + (size_t(y) * img.width + x) * 4;
      for (uint32_t i = 0; i < n; ++i, src += 4)
        row[i] = color::rgba(src[0], src[1], src[2], src[3]);
    });
  }
  return s;
}

// The picture's mode and palette keep their defaults here; the palette only serves to convert the
// page on Amiga modes.
CoreResult<Picture> read_codec(std::span<const uint8_t> data, ScreenMode mode,
                               const Palette& palette) {
  auto decoded = codec::decode(data);
  if (!decoded) return fail(decoded.error());
  auto page = rgba_page(*decoded);
  if (!page) return fail(page.error());
  Picture out;
  out.page = is_amiga(mode) ? page->converted(true, palette) : std::move(*page);
  return out;
}

constexpr std::string_view kIffExtensions[] = {"iff", "ilbm", "lbm"};
constexpr std::string_view kAtariExtension = "pi1";

// An exact match, so the extension must already be lowercased, as lower_extension gives it.
bool is_iff_extension(std::string_view ext) {
  return std::ranges::find(kIffExtensions, ext) != std::end(kIffExtensions);
}
bool is_codec_extension(std::string_view ext) {
  return codec::format_for_extension(ext).has_value();
}
// Formats whose files hold no alpha: the page is written without it.
bool is_rgb_extension(std::string_view ext) {
  const auto format = codec::format_for_extension(ext);
  return format == codec::Format::Jpeg || format == codec::Format::Bmp;
}

// Writes RGBA bytes through the codec for the path's extension, dropping alpha where asked.
CoreResult<void> write_codec(const std::string& path, uint32_t w, uint32_t h,
                             const std::vector<uint8_t>& rgba, bool drop_alpha) {
  // A size that does not match the buffer is returned as the failure before the file is touched.
  if (auto ok = check_picture_size(w, h, 4, rgba.size()); !ok) return ok;
  const codec::ImageView view(w, h, 4, rgba);
  if (drop_alpha) return codec::save_file(codec::to_rgb(view), path);
  return codec::save_file(view, path);
}

}  // namespace

std::string lower_extension(std::string_view path) {
  return ascii::lowered(codec::extension_of(path));
}

// IFF extensions first, then pi1, then each codec extension in the codec's order.
std::vector<std::string_view> readable_extensions() {
  std::vector<std::string_view> out(std::begin(kIffExtensions), std::end(kIffExtensions));
  out.push_back(kAtariExtension);
  for (const auto& entry : codec::format_extensions()) out.push_back(entry.extension);
  return out;
}

Surface enlarged(const Surface& s, uint64_t factor) {
  // Factors 0 and 1 return a copy. A 300-wide page at factor 4 asks for 1200, and each side is
  // capped at Surface::kMaxSide.
  if (factor < 2) return s;
  // Sides above the page limit are clamped by scaled(); this only keeps the product in range.
  const uint64_t w = std::min<uint64_t>(uint64_t(s.width()) * factor, Surface::kMaxSide);
  const uint64_t h = std::min<uint64_t>(uint64_t(s.height()) * factor, Surface::kMaxSide);
  return s.scaled(uint32_t(w), uint32_t(h));
}

// Brings a colour to the page's kind. A register becomes its palette RGBA on an RGBA page, and an
// RGBA word becomes the nearest register on an indexed page. Any other pair is returned unchanged.
Color adapt_color(Color c, bool rgba_page, const Palette& palette) {
  if (rgba_page && c.is_index()) return Color::from_rgba(color::register_rgba(palette, c.reg()));
  if (!rgba_page && c.is_rgba()) return Color::index(color::nearest_register(palette, c.word()));
  return c;
}

CoreResult<Picture> read_picture(std::span<const uint8_t> bytes, std::string_view path,
                                 ScreenMode mode, const Palette& palette) {
  // The FORM tag wins over the extension, so an IFF file under another name is still read as IFF.
  if (bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "FORM"))
    return read_iff(bytes);
  if (lower_extension(path) == kAtariExtension) return read_pi1(bytes);
  return read_codec(bytes, mode, palette);
}

CoreResult<void> save_picture(const std::string& path, const Surface& page, const Palette& palette,
                              std::span<const CycleRange> cycles, bool force_indexed,
                              uint32_t scale) {
  const std::string ext = lower_extension(path);
  const bool iff_format = is_iff_extension(ext);
  // An unknown extension fails with the extension itself as the message, before any work is done.
  if (!iff_format && !is_codec_extension(ext)) return fail(CoreError::unsupported(ext));

  Surface picture = enlarged(page, std::min(scale, kMaxSaveScale));
  if (iff_format) {
    // Without force_indexed an RGBA page stays RGBA and write_ilbm gives it 24 planes; depth 1
    // lets the plane count follow the highest register used.
    if (force_indexed) picture = picture.converted(true, palette);
    return file_io::write_whole(path, iff::write_ilbm(picture, palette, cycles, 1));
  }
  return write_codec(path, picture.width(), picture.height(),
                     surface::to_rgba_bytes(picture, palette), is_rgb_extension(ext));
}

CoreResult<void> export_scaled(const std::string& path, const Surface& page, const Palette& palette,
                               uint32_t width, uint32_t height) {
  // Sides are checked before any conversion; a requested side of 0 is raised to 1 for the resize.
  if (width > Surface::kMaxSide || height > Surface::kMaxSide)
    return fail(
        CoreError::image(fmt::format("taille demandée trop grande ({}x{})", width, height)));
  const std::vector<uint8_t> rgba = surface::to_rgba_bytes(page, palette);
  if (auto ok = check_picture_size(page.width(), page.height(), 4, rgba.size()); !ok) return ok;
  auto resized = codec::resize(codec::ImageView(page.width(), page.height(), 4, rgba),
                               std::max(width, 1u), std::max(height, 1u), codec::Filter::Lanczos3);
  if (!resized) return fail(resized.error());
  if (is_rgb_extension(lower_extension(path)))
    return codec::save_file(codec::to_rgb(*resized), path);
  return codec::save_file(*resized, path);
}

std::vector<uint8_t> encode_page_png(const Surface& page, const Palette& palette, ScreenMode mode,
                                     uint32_t max_side, const codec::Workers* workers) {
  std::vector<uint8_t> png;
  encode_page_png_into(png, page, palette, mode, max_side, workers);
  return png;
}

void encode_page_png_into(std::vector<uint8_t>& png, const Surface& page, const Palette& palette,
                          ScreenMode mode, uint32_t max_side, const codec::Workers* workers) {
  // k is the largest whole zoom that keeps the longer side within max_side, capped at
  // kMaxViewScale, and 1 when the page is already larger. For example, 320 x 200 with factors 1
  // and 1 and max_side 1000 gives k = 3 if the cap allows it, so the output is 960 x 600.
  const auto [fx, fy] = screen::pixel_shape(mode);
  const uint64_t w = uint64_t(fx) * page.width(), h = uint64_t(fy) * page.height();
  const uint64_t d = std::max(w, h);
  const uint64_t k = d <= max_side ? std::min<uint64_t>(max_side / d, kMaxViewScale) : 1;
  const uint64_t tw = std::min<uint64_t>(k * w, Surface::kMaxSide);
  const uint64_t th = std::min<uint64_t>(k * h, Surface::kMaxSide);
  // Rows are made on demand (enlarged as Surface::scaled does), so that the picture of a large
  // page needs no page-sized buffer.
  const uint32_t ow = uint32_t(tw), oh = uint32_t(th), pw = page.width();
  std::vector<uint32_t> xs(ow);
  // Source column for each output column, rounded down; e.g. pw 320 and ow 960 map x = 5 to 1.
  for (uint32_t x = 0; x < ow; ++x) xs[x] = uint32_t(uint64_t(x) * pw / ow);
  auto done = codec::encode_png_fast_into(
      png, ow, oh, 4,
      [&](uint32_t y, uint8_t* out) -> const uint8_t* {
        const uint32_t sy = uint32_t(uint64_t(y) * page.height() / oh);
        // The page's row goes to the end of the output row (the output is never narrower), then is
        // spread from the left: output pixel x reads source pixel xs[x], which sits at or after x,
        // so no source pixel is overwritten before the last output pixel that reads it.
        uint8_t* source = out + size_t(ow - pw) * 4;
        surface::row_to_rgba_bytes(page, palette, sy, source);
        // When the widths match, source is out itself and the row is already in place.
        if (ow != pw)
          for (uint32_t x = 0; x < ow; ++x)
            std::memmove(&out[size_t(x) * 4], &source[size_t(xs[x]) * 4], 4);
        return out;
      },
      workers);
  // Encoding into memory fails only when memory runs out: no picture is then all there is.
  if (!done) png.clear();
}

}  // namespace pixoria::load_save

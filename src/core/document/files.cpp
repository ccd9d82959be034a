// The document to and from files: loading by content and name, saving by extension, the
// smooth resized export, the PNG shown to clients and the animated GIF exports.
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "core/document/document.hpp"
#include "core/formats/atari.hpp"
#include "core/formats/codec.hpp"
#include "core/formats/gif.hpp"
#include "core/formats/iff.hpp"
#include "core/formats/load_save.hpp"

namespace pixoria::document {

namespace {

using load_save::lower_extension;

// Files are read whole; past this size they are refused rather than allocated.
constexpr uint64_t kMaxFileBytes = uint64_t(4) << 30;

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

CoreResult<std::vector<uint8_t>> read_whole_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return fail(CoreError::io(system_text(errno)));
  std::vector<uint8_t> data;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);  // a hint; the read decides
  if (!ec && size <= kMaxFileBytes) data.reserve(size_t(size));
  uint8_t chunk[1 << 16];
  int err = 0;
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, f);
    if (n > 0) {
      if (data.size() + n > kMaxFileBytes) {
        std::fclose(f);
        return fail(CoreError::io(
            fmt::format("plus de {} octets, trop grand pour être lu", kMaxFileBytes)));
      }
      data.insert(data.end(), chunk, chunk + n);
    }
    if (n < sizeof chunk) {
      if (std::ferror(f)) err = errno ? errno : EIO;
      break;
    }
  }
  std::fclose(f);
  if (err) return fail(CoreError::io(system_text(err)));
  return data;
}

CoreResult<void> write_whole_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return fail(CoreError::io(system_text(errno)));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  int err = written ? 0 : (errno ? errno : EIO);
  if (std::fclose(f) != 0 && !err) err = errno ? errno : EIO;
  if (err) return fail(CoreError::io(system_text(err)));
  return {};
}

// What a picture file brings; absent parts leave the document's own.
struct Loaded {
  Surface page;
  std::optional<Palette> palette;
  std::vector<CycleRange> cycles;  // none: the document keeps its own
  std::optional<ScreenMode> mode;
};

CoreResult<Loaded> read_iff(std::span<const uint8_t> data) {
  auto image = iff::read_ilbm(data);
  if (!image) return fail(image.error().to_core());
  Loaded out;
  if (image->has_cmap) out.palette = image->palette;
  out.cycles = std::move(image->cycles);
  out.mode = image->surface.is_rgba()
                 ? ScreenMode::Pc
                 : screen::mode_for_iff_size(image->surface.width(), image->surface.height());
  out.page = std::move(image->surface);
  return out;
}

CoreResult<Loaded> read_pi1(std::span<const uint8_t> data) {
  auto image = atari::read_pi1(data, true);
  if (!image) return fail(CoreError::unsupported("PI1 invalide"));
  Loaded out;
  out.page = std::move(image->surface);
  out.palette = image->palette;
  out.mode = ScreenMode::NtscLores;
  return out;
}

// The decoded picture as an RGBA page, cut to its top-left 16384 x 16384 part.
CoreResult<Surface> rgba_page(const codec::Image& decoded) {
  const codec::Image image = decoded.channels == 4 ? codec::Image{} : codec::to_rgba(decoded);
  const codec::Image& img = decoded.channels == 4 ? decoded : image;
  if (img.pixels.size() != size_t(img.width) * img.height * 4)
    return fail(CoreError::message("taille cohérente"));
  const uint32_t w = Surface::clamp_side(img.width), h = Surface::clamp_side(img.height);
  Surface s = Surface::new_rgba(w, h, 0);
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

CoreResult<Loaded> read_codec(std::span<const uint8_t> data, ScreenMode mode,
                              const Palette& palette) {
  auto decoded = codec::decode(data);
  if (!decoded) return fail(decoded.error());
  auto page = rgba_page(*decoded);
  if (!page) return fail(page.error());
  Loaded out;
  out.page = is_amiga(mode) ? page->converted(true, palette) : std::move(*page);
  return out;
}

bool is_iff_extension(std::string_view ext) {
  return ext == "iff" || ext == "lbm" || ext == "ilbm";
}
bool is_rgb_extension(std::string_view ext) {
  return ext == "jpg" || ext == "jpeg" || ext == "bmp";
}
bool is_codec_extension(std::string_view ext) {
  return is_rgb_extension(ext) || ext == "png" || ext == "gif" || ext == "tif" || ext == "tiff" ||
         ext == "qoi" || ext == "tga" || ext == "ico" || ext == "webp";
}

// Writes RGBA bytes through the codec for the path's extension, dropping alpha where asked.
CoreResult<void> write_codec(const std::string& path, uint32_t w, uint32_t h,
                             const std::vector<uint8_t>& rgba, bool drop_alpha) {
  if (rgba.size() != size_t(w) * h * 4) return fail(CoreError::message("taille cohérente"));
  const codec::ImageView view(w, h, 4, rgba);
  if (drop_alpha) return codec::save_file(codec::to_rgb(view), path);
  return codec::save_file(view, path);
}

template <class Produce>
CoreResult<void> write_gif(const std::string& path, Produce&& produce) {
  auto writer = codec::GifWriter::create(path, true);
  if (!writer) return fail(writer.error());
  if (auto ok = produce([&](const gif::Frame& f) { return gif::write_frame(*writer, f); }); !ok)
    return ok;  // the writer's destructor still ends what was written
  return writer->finish();
}

}  // namespace

CoreResult<void> Document::load_file(const std::string& path) {
  auto data = read_whole_file(path);
  if (!data) return fail(data.error());
  // Taken before the content is examined: a picture that fails to decode still leaves this step.
  checkpoint_frames();

  const std::span<const uint8_t> bytes(*data);
  CoreResult<Loaded> loaded = [&]() -> CoreResult<Loaded> {
    if (bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "FORM"))
      return read_iff(bytes);
    if (lower_extension(path) == "pi1") return read_pi1(bytes);
    return read_codec(bytes, mode, palette);
  }();
  if (!loaded) return fail(loaded.error());

  if (loaded->palette) palette = *loaded->palette;
  if (!loaded->cycles.empty()) cycles = std::move(loaded->cycles);
  if (loaded->mode) mode = *loaded->mode;
  page = std::move(loaded->page);
  spare = page;
  fg = load_save::adapt_color(fg, page.is_rgba(), palette);
  bg = load_save::adapt_color(bg, page.is_rgba(), palette);
  ++revision;
  return {};
}

CoreResult<void> Document::save_file(const std::string& path, bool force_indexed,
                                     uint32_t scale) const {
  const std::string ext = lower_extension(path);
  const bool iff_format = is_iff_extension(ext);
  if (!iff_format && !is_codec_extension(ext)) return fail(CoreError::unsupported(ext));

  Surface picture = load_save::enlarged(page, std::min(scale, load_save::kMaxSaveScale));
  if (iff_format) {
    if (force_indexed) picture = picture.converted(true, palette);
    return write_whole_file(path, iff::write_ilbm(picture, palette, cycles, 1));
  }
  return write_codec(path, picture.width(), picture.height(),
                     surface::to_rgba_bytes(picture, palette), is_rgb_extension(ext));
}

CoreResult<void> Document::export_scaled(const std::string& path, uint32_t width,
                                         uint32_t height) const {
  if (width > Surface::kMaxSide || height > Surface::kMaxSide)
    return fail(
        CoreError::image(fmt::format("taille demandée trop grande ({}x{})", width, height)));
  const std::vector<uint8_t> rgba = surface::to_rgba_bytes(page, palette);
  if (rgba.size() != size_t(page.width()) * page.height() * 4)
    return fail(CoreError::message("taille cohérente"));
  auto resized = codec::resize(codec::ImageView(page.width(), page.height(), 4, rgba),
                               std::max(width, 1u), std::max(height, 1u), codec::Filter::Lanczos3);
  if (!resized) return fail(resized.error());
  if (is_rgb_extension(lower_extension(path)))
    return codec::save_file(codec::to_rgb(*resized), path);
  return codec::save_file(*resized, path);
}

std::vector<uint8_t> Document::encode_png(uint32_t max_side) const {
  return load_save::encode_page_png(page, palette, mode, max_side);
}

CoreResult<void> Document::export_gif(const std::string& path, uint32_t scale) const {
  return write_gif(
      path, [&](const gif::FrameSink& sink) { return gif::animation_frames(*this, scale, sink); });
}

CoreResult<void> Document::export_cycling_gif(const std::string& path, float seconds, float fps,
                                              uint32_t scale) const {
  return write_gif(path, [&](const gif::FrameSink& sink) {
    return gif::cycling_frames(*this, seconds, fps, scale, sink);
  });
}

}  // namespace pixoria::document

// The codec's entry points: the format by signature, decoding dispatched to each library's part
// (codec_parts.hpp), encoding by extension, files in and out, channel conversions.
#include "core/formats/codec.hpp"

#include <fmt/format.h>

#include <cstring>

#include "core/engine/ascii.hpp"
#include "core/engine/file_io.hpp"
#include "core/engine/utf8.hpp"
#include "core/formats/codec_parts.hpp"

namespace pixoria::codec {

namespace detail {

// Builds the error text with the format's name first, followed by " illisible : " and the detail.
CoreError bad(Format format, std::string_view detail) {
  return CoreError::image(fmt::format("{} illisible : {}", format_name(format), detail));
}

// Zero in either side is refused before the division, which also keeps height nonzero there.
// Comparing width with max_pixels / height avoids overflow in the product. Example: with
// max_pixels 100 and height 7, width 14 (98 pixels) passes and 15 (105) is refused.
CoreResult<void> check_area(uint64_t width, uint64_t height, uint64_t max_pixels) {
  if (width == 0 || height == 0)
    return fail(CoreError::image(fmt::format("dimensions nulles : {} × {} pixels", width, height)));
  if (width > max_pixels / height)
    return fail(CoreError::image(
        fmt::format("trop grande : {} × {} pixels, {} au plus", width, height, max_pixels)));
  return {};
}

// Three or four channels: a view holding anything else is no picture of ours.
uint32_t rgb_channels(uint32_t channels) { return channels == 3 || channels == 4 ? channels : 0; }

// Checks the view's sides and span length against its channel count; counts other than 3 and 4 are
// passed in as 0.
CoreResult<void> check_view(const ImageView& v) {
  return check_picture_size(v.width, v.height, rgb_channels(v.channels), v.pixels.size(),
                            CoreError::Kind::Image);
}

// Returns false instead of letting an exception from the insert, such as a failed allocation,
// escape.
bool append(std::vector<uint8_t>* out, const void* data, size_t n) {
  try {
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + n);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace detail

using detail::check_view;
using detail::decode_gif;
using detail::decode_ico;
using detail::decode_jpeg;
using detail::decode_png;
using detail::decode_qoi;
using detail::decode_stb;
using detail::decode_tiff;
using detail::decode_webp;
using detail::encode_gif;
using detail::encode_ico;
using detail::encode_jpeg;
using detail::encode_png;
using detail::encode_qoi;
using detail::encode_stb;
using detail::encode_tiff;
using detail::encode_webp;
using detail::guarded;
using detail::le16;
using detail::looks_like_tga;
using detail::starts_with;

// The fallback covers values outside the enumerators.
std::string_view format_name(Format format) {
  switch (format) {
    case Format::Png:
      return "PNG";
    case Format::Jpeg:
      return "JPEG";
    case Format::Gif:
      return "GIF";
    case Format::Bmp:
      return "BMP";
    case Format::Tiff:
      return "TIFF";
    case Format::Webp:
      return "WebP";
    case Format::Qoi:
      return "QOI";
    case Format::Tga:
      return "TGA";
    case Format::Ico:
      return "ICO";
  }
  return "?";
}

// Signatures are tried in turn; TGA comes last since it is recognised only by a plausible header.
std::optional<Format> sniff(std::span<const uint8_t> b) {
  if (starts_with(b, "\x89PNG\r\n\x1a\n")) return Format::Png;
  if (starts_with(b, "\xff\xd8\xff")) return Format::Jpeg;
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return Format::Gif;
  // In WebP the RIFF size field sits at bytes 4-7, so "WEBP" is read at offset 8, which needs 12
  // bytes.
  if (b.size() >= 12 && starts_with(b, "RIFF") && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
    return Format::Webp;
  // Accepts classic TIFF (42, "*") and BigTIFF (43, "+") in both little- and big-endian byte
  // order.
  if (starts_with(b, std::string_view("II*\0", 4)) ||
      starts_with(b, std::string_view("MM\0*", 4)) ||
      starts_with(b, std::string_view("II+\0", 4)) || starts_with(b, std::string_view("MM\0+", 4)))
    return Format::Tiff;
  if (starts_with(b, "qoif")) return Format::Qoi;
  if (starts_with(b, "BM")) return Format::Bmp;
  // ICO needs reserved word 0 and type 1, then an image count at bytes 4-5 that must be nonzero.
  if (b.size() >= 6 && starts_with(b, std::string_view("\0\0\1\0", 4)) && le16(&b[4]) != 0)
    return Format::Ico;
  if (looks_like_tga(b)) return Format::Tga;
  return std::nullopt;
}

CoreResult<Image> decode(std::span<const uint8_t> bytes, uint64_t max_pixels) {
  // The whole decoding runs inside guarded, with the sniffed format choosing the library's part.
  // BMP and TGA share the stb decoder, which is told which format it has.
  return guarded([&]() -> CoreResult<Image> {
    const auto format = sniff(bytes);
    if (!format) return fail(CoreError::image("format d'image non reconnu"));
    switch (*format) {
      case Format::Png:
        return decode_png(bytes, max_pixels);
      case Format::Jpeg:
        return decode_jpeg(bytes, max_pixels);
      case Format::Gif:
        return decode_gif(bytes, max_pixels);
      case Format::Webp:
        return decode_webp(bytes, max_pixels);
      case Format::Tiff:
        return decode_tiff(bytes, max_pixels);
      case Format::Qoi:
        return decode_qoi(bytes, max_pixels);
      case Format::Ico:
        return decode_ico(bytes, max_pixels);
      case Format::Bmp:
      case Format::Tga:
        return decode_stb(bytes, *format, max_pixels);
    }
    // Reached only for a value outside the enumerators.
    return fail(CoreError::image("format d'image non reconnu"));
  });
}

CoreResult<Image> decode_file(const std::string& path, uint64_t max_pixels) {
  return guarded([&]() -> CoreResult<Image> {
    // A read failure keeps the file layer's detail but becomes an image error.
    auto bytes = file_io::read_whole(path);
    if (!bytes) return fail(CoreError::image("lecture impossible : " + bytes.error().detail));
    return decode(*bytes, max_pixels);
  });
}

Image to_rgb(ImageView v) {
  // check_view ensures the span holds width x height x channels bytes before any index below; a
  // failing view gives a default, empty image.
  if (!check_view(v)) return {};
  if (v.channels == 3) return Image{v.width, v.height, 3, {v.pixels.begin(), v.pixels.end()}};
  const size_t n = size_t(v.width) * v.height;
  Image out{v.width, v.height, 3, std::vector<uint8_t>(n * 3)};
  // Copies R, G and B of each 4-byte pixel, dropping its alpha.
  for (size_t i = 0; i < n; ++i) std::memcpy(&out.pixels[3 * i], &v.pixels[4 * i], 3);
  return out;
}

Image to_rgba(ImageView v) {
  if (!check_view(v)) return {};
  if (v.channels == 4) return Image{v.width, v.height, 4, {v.pixels.begin(), v.pixels.end()}};
  const size_t n = size_t(v.width) * v.height;
  Image out{v.width, v.height, 4, std::vector<uint8_t>(n * 4)};
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(&out.pixels[4 * i], &v.pixels[3 * i], 3);
    // Adds opaque alpha after each 3-byte pixel.
    out.pixels[4 * i + 3] = 255;
  }
  return out;
}

std::vector<uint32_t> to_words(ImageView v) {
  if (!check_view(v)) return {};
  std::vector<uint32_t> words(size_t(v.width) * v.height);
  const size_t n = words.size();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = v.pixels.data() + i * v.channels;
    // Three-channel pixels get alpha 255.
    words[i] = color::rgba(p[0], p[1], p[2], v.channels == 4 ? p[3] : 255);
  }
  return words;
}

Image from_words(uint32_t width, uint32_t height, std::span<const uint32_t> words) {
  // The 64-bit product cannot overflow, even for 65536 x 65536; a count that does not match gives
  // an empty image.
  if (uint64_t(width) * height != words.size()) return {};
  Image out{width, height, 4, {}};
  out.pixels.resize(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) {
    const uint32_t w = words[i];
    out.pixels[4 * i] = color::red(w);
    out.pixels[4 * i + 1] = color::green(w);
    out.pixels[4 * i + 2] = color::blue(w);
    out.pixels[4 * i + 3] = color::alpha(w);
  }
  return out;
}

std::string extension_of(std::string_view path) {
  // The last component that is neither empty nor "."; ".." has no name.
  std::string_view name;
  // Walks components from the end. For "pics/a.PNG/./" the empty and "." parts are skipped and
  // name becomes "a.PNG".
  size_t end = path.size();
  while (end > 0) {
    const size_t slash = path.rfind('/', end - 1);
    const size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view part = path.substr(begin, end - begin);
    if (!part.empty() && part != ".") {
      name = part;
      break;
    }
    // With no slash left, every part was empty or ".", so name stays empty.
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  // ".." stops the walk like any other name but then yields no extension.
  if (name.empty() || name == ".." || !utf8::valid(name)) return {};
  const size_t dot = name.rfind('.');
  // A leading dot alone gives no extension: ".png" gives "", while "x.tar.gz" gives "gz".
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot + 1));
}

std::span<const FormatExtension> format_extensions() {
  // The table has static storage, so the returned span stays valid for the whole program.
  static constexpr FormatExtension kTable[] = {
      {"png", Format::Png}, {"jpg", Format::Jpeg}, {"jpeg", Format::Jpeg}, {"webp", Format::Webp},
      {"bmp", Format::Bmp}, {"gif", Format::Gif},  {"tif", Format::Tiff},  {"tiff", Format::Tiff},
      {"qoi", Format::Qoi}, {"tga", Format::Tga},  {"ico", Format::Ico},
  };
  return kTable;
}

std::optional<Format> format_for_extension(std::string_view extension) {
  // The first entry equal when ASCII case is ignored wins, so "JPG" and "Jpeg" both give
  // Format::Jpeg.
  for (const auto& entry : format_extensions())
    if (ascii::equal_ignoring_case(entry.extension, extension)) return entry.format;
  return std::nullopt;
}

CoreResult<std::vector<uint8_t>> encode(ImageView v, Format format) {
  return guarded([&]() -> CoreResult<std::vector<uint8_t>> {
    // Every encoder receives a view already checked for size and channel count.
    if (auto ok = check_view(v); !ok) return fail(ok.error());
    switch (format) {
      case Format::Png:
        return encode_png(v);
      case Format::Jpeg:
        return encode_jpeg(v);
      case Format::Gif:
        return encode_gif(v);
      case Format::Bmp:
      case Format::Tga:
        return encode_stb(v, format);
      case Format::Tiff:
        return encode_tiff(v);
      case Format::Webp:
        return encode_webp(v);
      case Format::Qoi:
        return encode_qoi(v);
      case Format::Ico:
        return encode_ico(v);
    }
    return fail(CoreError::image("format inconnu"));
  });
}

CoreResult<void> save_file(ImageView v, const std::string& path) {
  return guarded([&]() -> CoreResult<void> {
    // The format comes from the extension alone, so a name with no encoder fails before any
    // encoding and with no file written.
    const std::string ext = extension_of(path);
    const auto format = format_for_extension(ext);
    if (!format)
      return fail(CoreError::image(
          ext.empty() ? std::string("aucune extension de fichier : format d'image inconnu")
                      : fmt::format("extension « {} » : aucun encodeur d'image", ext)));
    // Encoding completes in memory before the file is touched, so an encoding failure leaves the
    // path as it was.
    auto bytes = encode(v, *format);
    if (!bytes) return fail(bytes.error());
    // A write failure keeps the file layer's detail inside an image error.
    if (auto ok = file_io::write_whole(path, *bytes); !ok)
      return fail(CoreError::image("écriture impossible : " + ok.error().detail));
    return {};
  });
}

}  // namespace pixoria::codec

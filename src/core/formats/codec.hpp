#pragma once
// Pictures in the common outside formats: decoding by content, encoding by file extension, PNG in
// memory, separable resizing (Lanczos3, triangle) and the animated GIF writer with its colour
// reduction. The only place that calls libpng, libjpeg, giflib, libwebp, libtiff, qoi and stb,
// each from its own source (codec_parts.hpp).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/color.hpp"
#include "core/engine/error.hpp"

namespace pixoria::codec {

// Pictures whose header claims a larger area are refused before any pixel is decoded.
inline constexpr uint64_t kMaxPixels = 16384ull * 16384ull;

// 8-bit pixels row by row from the top-left: 3 bytes (R, G, B) or 4 (R, G, B, A) per pixel.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 4;
  std::vector<uint8_t> pixels;
  bool operator==(const Image&) const = default;
};

// A borrowed picture; `pixels` holds width x height x channels bytes (checked by every user).
struct ImageView {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 4;
  std::span<const uint8_t> pixels;

  ImageView() = default;
  ImageView(uint32_t w, uint32_t h, uint32_t c, std::span<const uint8_t> p)
      : width(w), height(h), channels(c), pixels(p) {}
  ImageView(const Image& image)  // NOLINT: an image is viewed wherever a view is asked
      : width(image.width), height(image.height), channels(image.channels), pixels(image.pixels) {}
};

enum class Format : uint8_t { Png, Jpeg, Gif, Bmp, Tiff, Webp, Qoi, Tga, Ico };

// "PNG", "JPEG", ... as the error texts name them.
std::string_view format_name(Format format);

// The format the bytes hold, from their signature; TGA, which has none, from a plausible header.
std::optional<Format> sniff(std::span<const uint8_t> bytes);

// Decodes by content into 8-bit RGBA (4 channels); animated GIF and WebP give their first frame.
// The size is read from the header and refused above `max_pixels` before anything is decoded.
CoreResult<Image> decode(std::span<const uint8_t> bytes, uint64_t max_pixels = kMaxPixels);
// Reads the whole file and decodes it; a file that cannot be read is an image error as well.
CoreResult<Image> decode_file(const std::string& path, uint64_t max_pixels = kMaxPixels);

// Channel conversions: alpha dropped, or added as 255. A view of inconsistent size gives an empty
// image.
Image to_rgb(ImageView image);
Image to_rgba(ImageView image);
// RGBA words (R in the low byte, as color::rgba packs them) and 4-channel bytes.
std::vector<uint32_t> to_words(ImageView image);
Image from_words(uint32_t width, uint32_t height, std::span<const uint32_t> words);

// The text after the last dot of the path's file name; "" when the name has no dot, only a leading
// one, is "..", or is not valid UTF-8. Letter case is kept.
std::string extension_of(std::string_view path);
// Every extension the codec reads and writes, lower case, in the order file dialogs list them.
struct FormatExtension {
  std::string_view extension;
  Format format;
};
std::span<const FormatExtension> format_extensions();
// The encoder an extension names, letter case ignored.
std::optional<Format> format_for_extension(std::string_view extension);

// Encodes 3- or 4-channel pixels; JPEG drops alpha, the others keep what they are given.
CoreResult<std::vector<uint8_t>> encode(ImageView image, Format format);
// Encodes for the path's extension and creates or replaces the file, whole or not at all (an
// existing file stays as it was when the write fails). An extension that names no encoder is an
// image error.
CoreResult<void> save_file(ImageView image, const std::string& path);
// Threads lent by the caller to one piece of work (the core starts none of its own): run(n, task)
// calls task(0) .. task(n - 1), side by side as far as it can, and returns when all have ended;
// `count` is how many it runs at once.
struct Workers {
  unsigned count = 1;
  std::function<void(unsigned n, const std::function<void(unsigned)>& task)> run;
};

// PNG in memory, tuned for speed over size (pictures shown to a client right away). A large
// picture is cut into bands compressed on the workers, when given; the file is the same byte for
// byte with any number of them.
CoreResult<std::vector<uint8_t>> encode_png_fast(ImageView image, const Workers* workers = nullptr);
// The same from rows made on demand, so that a large picture needs no buffer of its own:
// row(y, scratch) gives the width x channels bytes of row y, written into `scratch` (that many
// bytes) or held elsewhere. With workers, `row` is called from their threads at once, for
// different rows, and for some rows more than once.
using RowSource = std::function<const uint8_t*(uint32_t y, uint8_t* scratch)>;
CoreResult<std::vector<uint8_t>> encode_png_fast(uint32_t width, uint32_t height, uint32_t channels,
                                                 const RowSource& row,
                                                 const Workers* workers = nullptr);
// The same written into `out`, its content replaced and its memory reused: a caller that encodes
// large picture after picture then writes into memory it already holds.
CoreResult<void> encode_png_fast_into(std::vector<uint8_t>& out, uint32_t width, uint32_t height,
                                      uint32_t channels, const RowSource& row,
                                      const Workers* workers = nullptr);

enum class Filter : uint8_t { Triangle, Lanczos3 };
// Separable resampling to width x height (0 counts as 1), channels kept; pictures with partial
// alpha are resampled on premultiplied colour. Sizes beyond the pixel budget are refused.
CoreResult<Image> resize(ImageView image, uint32_t width, uint32_t height,
                         Filter filter = Filter::Lanczos3);

// A frame delay of numer / denom milliseconds; GIF keeps it to the nearest hundredth of a second.
struct Delay {
  uint32_t numer_ms = 100;
  uint32_t denom = 1;
  static Delay from_numer_denom_ms(uint32_t numer, uint32_t denom);  // reduced by their gcd
  uint16_t centiseconds() const;
};

// Animated GIF streamed to a file: frames are encoded and written as they come, never held, to a
// temporary file that finish() puts in place. The logical screen takes the first frame's size;
// every frame sits at the top-left corner.
class GifWriter {
 public:
  // Starts the file (its target is replaced only by finish()): failure is a file error with the
  // system's text.
  static CoreResult<GifWriter> create(const std::string& path, bool repeat_forever = true);
  // The same GIF appended to a byte vector, which must outlive the writer.
  static CoreResult<GifWriter> create_in_memory(std::vector<uint8_t>* out,
                                                bool repeat_forever = true);
  GifWriter(GifWriter&&) noexcept;
  GifWriter& operator=(GifWriter&&) noexcept;
  ~GifWriter();  // ends the GIF when neither finish() nor discard() was called

  // An RGBA frame: alpha 0 is transparent, any other alpha opaque. At most 256 colours are written
  // exactly, more are reduced to 256 by median cut.
  CoreResult<void> add_frame(ImageView rgba, Delay delay);
  // A frame of palette registers, written with the palette as it is.
  CoreResult<void> add_indexed_frame(uint32_t width, uint32_t height,
                                     std::span<const uint8_t> registers, const Palette& palette,
                                     Delay delay);
  // Writes the trailer and puts the file in place (after a failed write, the target is left as it
  // was and the error returned).
  CoreResult<void> finish();
  // Drops the file being written: its target stays as it was.
  void discard();
  uint32_t frame_count() const;

  struct State;

 private:
  explicit GifWriter(std::unique_ptr<State> state);
  static CoreResult<GifWriter> open(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace pixoria::codec

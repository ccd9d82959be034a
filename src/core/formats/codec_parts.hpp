#pragma once
// The codec's parts behind codec.hpp: one source per outside library (codec_png.cpp,
// codec_jpeg.cpp, codec_gif.cpp, codec_webp.cpp, codec_tiff.cpp, codec_qoi.cpp, codec_stb.cpp),
// our own ICO container (codec_ico.cpp) and resampling (codec_resize.cpp); codec.cpp sniffs the
// bytes and dispatches. Only the codec's own files include this header.
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "core/engine/error.hpp"
#include "core/formats/codec.hpp"

namespace pixoria::codec::detail {

using Bytes = std::span<const uint8_t>;

// "<format> illisible : <detail>" as an image error.
CoreError bad(Format format, std::string_view detail);
// Refuses an empty or over-budget picture from the sizes its header claims.
CoreResult<void> check_area(uint64_t width, uint64_t height, uint64_t max_pixels);
// Refuses a view whose bytes do not hold width x height x channels (3 or 4).
// Three or four channels: a view holding anything else is no picture of ours (0).
uint32_t rgb_channels(uint32_t channels);
CoreResult<void> check_view(const ImageView& v);

inline uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A filtered channel value rounded into 0..255 (NaN as 0).
inline uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return uint8_t(v + 0.5f);
}

inline bool starts_with(Bytes b, std::string_view magic) {
  return b.size() >= magic.size() && std::memcmp(b.data(), magic.data(), magic.size()) == 0;
}

// Runs a public entry point: a failed allocation (or any library exception) becomes an image
// error instead of leaving the module.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return fail(CoreError::image("mémoire épuisée"));
  } catch (const std::exception& e) {
    return fail(CoreError::image(e.what()));
  }
}

// Appends to a byte vector from a C callback: no exception may leave it.
bool append(std::vector<uint8_t>* out, const void* data, size_t n);

// Each library's decoder takes bytes whose signature named it; each encoder takes a checked view.
CoreResult<Image> decode_png(Bytes bytes, uint64_t max_pixels);
CoreResult<std::vector<uint8_t>> encode_png(ImageView v);  // compression for files
CoreResult<Image> decode_jpeg(Bytes bytes, uint64_t max_pixels);
CoreResult<std::vector<uint8_t>> encode_jpeg(ImageView v);
CoreResult<Image> decode_gif(Bytes bytes, uint64_t max_pixels);
CoreResult<std::vector<uint8_t>> encode_gif(ImageView v);  // one still frame
CoreResult<Image> decode_webp(Bytes bytes, uint64_t max_pixels);
CoreResult<std::vector<uint8_t>> encode_webp(ImageView v);
CoreResult<Image> decode_tiff(Bytes bytes, uint64_t max_pixels);
CoreResult<std::vector<uint8_t>> encode_tiff(ImageView v);
CoreResult<Image> decode_qoi(Bytes bytes, uint64_t max_pixels);
CoreResult<std::vector<uint8_t>> encode_qoi(ImageView v);
// BMP and TGA.
CoreResult<Image> decode_stb(Bytes bytes, Format format, uint64_t max_pixels);
CoreResult<std::vector<uint8_t>> encode_stb(ImageView v, Format format);
// TGA has no signature: a header whose fields all hold values the format allows.
bool looks_like_tga(Bytes b);
CoreResult<Image> decode_ico(Bytes bytes, uint64_t max_pixels);
CoreResult<std::vector<uint8_t>> encode_ico(ImageView v);

}  // namespace pixoria::codec::detail

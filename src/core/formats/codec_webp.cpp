// WebP
#include <fmt/format.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include "core/formats/codec_parts.hpp"

namespace pixoria::codec::detail {

namespace {

// Maps libwebp status codes to the messages reported to the user. A suspended or short stream both
// count as truncated data.
std::string_view webp_status(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "mémoire épuisée";
    case VP8_STATUS_INVALID_PARAM:
      return "paramètre invalide";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "flux endommagé";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "fonction non gérée";
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "données tronquées";
    default:
      return "erreur";
  }
}

}  // namespace

// The header is read first so the area check refuses oversized pictures before anything is
// allocated. A still picture is decoded straight into the RGBA buffer. For an animation only the
// first composited frame is kept.
CoreResult<Image> decode_webp(Bytes bytes, uint64_t max_pixels) {
  WebPBitstreamFeatures f{};
  const VP8StatusCode s = WebPGetFeatures(bytes.data(), bytes.size(), &f);
  if (s != VP8_STATUS_OK) return fail(bad(Format::Webp, webp_status(s)));
  if (auto ok = check_area(uint32_t(f.width), uint32_t(f.height), max_pixels); !ok)
    return fail(ok.error());
  Image img{uint32_t(f.width), uint32_t(f.height), 4, {}};
  if (!f.has_animation) {
    img.pixels.resize(size_t(img.width) * img.height * 4);
    // The stride is width x 4 bytes. A null return covers a corrupt stream as well as a buffer too
    // small for the picture.
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), img.pixels.data(), img.pixels.size(),
                            int(img.width * 4)))
      return fail(bad(Format::Webp, "flux endommagé"));
    return img;
  }
  WebPAnimDecoderOptions opt;
  if (!WebPAnimDecoderOptionsInit(&opt)) return fail(bad(Format::Webp, "version de libwebp"));
  opt.color_mode = MODE_RGBA;
  // Decoding runs on the calling thread only.
  opt.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &opt);
  if (!dec) return fail(bad(Format::Webp, "animation endommagée"));
  WebPAnimInfo info{};
  uint8_t* frame = nullptr;
  int timestamp = 0;
  // Preset to failure, so any failed step below falls through to the decoder's deletion.
  CoreResult<Image> result = fail(bad(Format::Webp, "animation endommagée"));
  // The canvas must match the header's size, since the copy below is sized from it.
  if (WebPAnimDecoderGetInfo(dec, &info) && info.canvas_width == img.width &&
      info.canvas_height == img.height && WebPAnimDecoderHasMoreFrames(dec) &&
      WebPAnimDecoderGetNext(dec, &frame, &timestamp) && frame) {
    // The frame memory belongs to the decoder, so it is copied out before the decoder is deleted.
    img.pixels.assign(frame, frame + size_t(img.width) * img.height * 4);
    result = std::move(img);
  }
  WebPAnimDecoderDelete(dec);
  return result;
}

CoreResult<std::vector<uint8_t>> encode_webp(ImageView v) {
  // Checked before the dimensions are cast to int for libwebp.
  if (v.width > WEBP_MAX_DIMENSION || v.height > WEBP_MAX_DIMENSION)
    return fail(
        CoreError::image(fmt::format("WebP : {} pixels de côté au plus", WEBP_MAX_DIMENSION)));
  uint8_t* out = nullptr;
  // Rows are width x channels bytes apart, with 3 or 4 channels chosen below.
  const int stride = int(v.width * v.channels);
  // Lossless: pages are pixel art, whose exact colours matter.
  const size_t n =
      v.channels == 4
          ? WebPEncodeLosslessRGBA(v.pixels.data(), int(v.width), int(v.height), stride, &out)
          : WebPEncodeLosslessRGB(v.pixels.data(), int(v.width), int(v.height), stride, &out);
  if (n == 0 || !out) {
    WebPFree(out);
    return fail(CoreError::image("WebP : échec de l'encodage"));
  }
  // The encoder's buffer is copied out, then released with libwebp's own allocator.
  std::vector<uint8_t> bytes(out, out + n);
  WebPFree(out);
  return bytes;
}

}  // namespace pixoria::codec::detail

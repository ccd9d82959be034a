// The picture decoder over any bytes; what decodes small enough is also sent through the PNG
// encoder and must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/formats/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixoria;
  // A small budget keeps every picture the fuzzer makes up within its memory limit.
  auto img = codec::decode(std::span<const uint8_t>(data, size), uint64_t(1) << 18);
  if (!img) return 0;
  if (img->channels != 4 || img->pixels.size() != size_t(img->width) * img->height * 4)
    __builtin_trap();
  if (img->pixels.size() <= 4096 * 4) {
    auto png = codec::encode_png_fast(*img);
    if (!png) __builtin_trap();
    auto back = codec::decode(*png);
    if (!back || !(*back == *img)) __builtin_trap();
  }
  return 0;
}

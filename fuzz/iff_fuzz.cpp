// Any bytes through the IFF reader; what it reads must survive our own writer.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/formats/iff.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixoria;
  const std::span<const uint8_t> bytes(data, size);
  auto img = iff::read_ilbm(bytes);
  if (img) {
    const auto file = iff::write_ilbm(img->surface, img->palette, img->cycles, 1);
    auto back = iff::read_ilbm(file);
    if (!back) std::abort();
    if (img->surface.is_indexed() && !(back->surface == img->surface)) std::abort();
  }
  // The unpacker on its own, with an expected length taken from the input.
  if (size >= 2) {
    const size_t expected = size_t(data[0]) << 8 | data[1];
    auto raw = iff::unpack_byterun1(bytes.subspan(2), expected);
    if (raw) {
      if (raw->size() != expected) std::abort();
      std::vector<uint8_t> packed;
      iff::pack_byterun1(*raw, packed);
      auto again = iff::unpack_byterun1(packed, raw->size());
      if (!again || *again != *raw) std::abort();
    }
  }
  return 0;
}

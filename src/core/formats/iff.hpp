#pragma once
// Amiga IFF pictures: FORM ILBM (1 to 8 planes, HAM6, HAM8, Extra-Half-Brite, 24 and 32 planes) and
// FORM PBM are read; FORM ILBM is written. Pure functions over byte buffers.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/engine/color.hpp"
#include "core/engine/error.hpp"
#include "core/engine/screen.hpp"
#include "core/engine/surface.hpp"

namespace pixoria::iff {

// File rate of a CRNG chunk per colour-cycling step per second (16384 / 60 as a 32-bit float).
inline constexpr float kCrngRateFactor = 273.06668f;
// Display-mode bits of a CAMG word.
inline constexpr uint32_t kCamgHam = 0x800;
inline constexpr uint32_t kCamgEhb = 0x80;
inline constexpr uint32_t kCamgHires = 0x8000;
inline constexpr uint32_t kCamgSuperHires = 0x20;
inline constexpr uint32_t kCamgLace = 0x4;
inline constexpr uint32_t kCamgPalLores = 0x21000;

// The reader's failure; its text is shown to the user unchanged.
struct IffError {
  enum class Kind : uint8_t { NotIff, Truncated, UnsupportedDepth };
  Kind kind = Kind::NotIff;
  std::string detail;   // Truncated: what was found short or damaged
  uint32_t planes = 0;  // UnsupportedDepth: the plane count of the BMHD

  static IffError not_iff() { return {Kind::NotIff, {}, 0}; }
  static IffError truncated(std::string what) { return {Kind::Truncated, std::move(what), 0}; }
  static IffError unsupported_depth(uint32_t n) { return {Kind::UnsupportedDepth, {}, n}; }

  std::string text() const;
  CoreError to_core() const { return CoreError::iff(text()); }
  // Lets a CoreResult be built straight from the reader's result.
  operator CoreError() const { return to_core(); }
  bool operator==(const IffError&) const = default;
};

template <class T>
using IffResult = std::expected<T, IffError>;

// A picture as read: an indexed surface for 1 to 8 planes and PBM, an RGBA one for 24 and 32
// planes, HAM and EHB.
struct IffImage {
  Surface surface;
  std::vector<CycleRange> cycles;  // CRNG chunks, in file order
  uint32_t camg = 0;               // 0 when there is no CAMG chunk
  bool has_cmap = false;           // a CMAP with at least one whole entry was read
  Palette palette{};               // first 256 CMAP entries, the rest black
};

// Reads a whole FORM ILBM or FORM PBM file held in memory.
IffResult<IffImage> read_ilbm(std::span<const uint8_t> data);

// The most CRNG chunks written; ranges past them are left out.
inline constexpr size_t kMaxCrng = 16;

// A FORM ILBM of the surface, ByteRun1-compressed. An indexed surface gets the planes its highest
// register needs, counting the registers of the cycle ranges written, and at least `depth` (0
// counts as 1, above 8 as 8); an RGBA surface is written with 24 planes.
std::vector<uint8_t> write_ilbm(const Surface& surface, const Palette& palette,
                                std::span<const CycleRange> cycles, uint8_t depth);

// Exactly `expected` bytes unpacked from a ByteRun1 stream.
IffResult<std::vector<uint8_t>> unpack_byterun1(std::span<const uint8_t> packed, size_t expected);
// Appends the ByteRun1 packets of one row to `out`.
void pack_byterun1(std::span<const uint8_t> row, std::vector<uint8_t>& out);

// Big-endian reads; the caller checks that the bytes are there.
inline uint16_t be_u16(std::span<const uint8_t> d, size_t off) {
  return static_cast<uint16_t>(d[off] << 8 | d[off + 1]);
}
inline uint32_t be_u32(std::span<const uint8_t> d) {
  return uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
}

}  // namespace pixoria::iff

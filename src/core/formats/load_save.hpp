#pragma once
// Pictures to and from files: loading by content and name (IFF, Atari ST PI1, the common
// formats), saving by extension, the smooth resized export and the PNG shown to clients. The
// document's methods (document/files.cpp) call these on its page and palette.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/color.hpp"
#include "core/engine/error.hpp"
#include "core/engine/screen.hpp"
#include "core/engine/surface.hpp"

namespace pixoria::codec {
struct Workers;
}

namespace pixoria::load_save {

// `save_file` enlarges by at most this factor.
inline constexpr uint32_t kMaxSaveScale = 16;
// The screen view never enlarges more than this.
inline constexpr uint32_t kMaxViewScale = 8;

// What a picture file brings; absent parts leave the document's own.
struct Picture {
  Surface page;
  std::optional<Palette> palette;
  std::vector<CycleRange> cycles;  // none: the document keeps its own
  std::optional<ScreenMode> mode;
};

// A picture file's bytes read by content (an IFF "FORM"), else by the path's extension (".pi1"),
// else by the common formats' decoder; such a picture goes onto `palette` for an Amiga `mode`.
CoreResult<Picture> read_picture(std::span<const uint8_t> bytes, std::string_view path,
                                 ScreenMode mode, const Palette& palette);
// The page saved by the path's extension, enlarged `scale` times (at most kMaxSaveScale); an
// IFF keeps the cycle ranges, and `force_indexed` turns an RGBA page into registers for it.
CoreResult<void> save_picture(const std::string& path, const Surface& page, const Palette& palette,
                              std::span<const CycleRange> cycles, bool force_indexed,
                              uint32_t scale);
// The page resized smoothly (Lanczos) to width x height (each at most 16384) and saved.
CoreResult<void> export_scaled(const std::string& path, const Surface& page,
                               const Palette& palette, uint32_t width, uint32_t height);

// The extension of the path's file name in ASCII lower case ("" when it has none).
std::string lower_extension(std::string_view path);
// The extensions of the pictures `read_picture` opens (IFF, Atari ST, then the codec's), lower
// case, for file dialogs; `save_picture` writes all of them but the Atari one.
std::vector<std::string_view> readable_extensions();
// The surface enlarged `factor` times in both directions (nearest neighbour, each side clamped to
// 16384); a factor below 2 gives a copy.
Surface enlarged(const Surface& s, uint64_t factor);
// A paint colour made fit for a page of the given kind: a register becomes its RGBA colour on an
// RGBA page, an RGBA colour its nearest register on an indexed one.
Color adapt_color(Color c, bool rgba_page, const Palette& palette);

// The page as PNG for the screen of `mode`: each pixel drawn in the mode's pixel shape, the whole
// enlarged without blur by the largest whole factor (1 to 8) that keeps the longer side within
// `max_side` (1 when it is already longer), each side at most 16384; a large picture is encoded
// on the workers, when given. Empty only when memory runs out.
std::vector<uint8_t> encode_page_png(const Surface& page, const Palette& palette, ScreenMode mode,
                                     uint32_t max_side, const codec::Workers* workers = nullptr);
// The same into `png`, its content replaced and its memory reused.
void encode_page_png_into(std::vector<uint8_t>& png, const Surface& page, const Palette& palette,
                          ScreenMode mode, uint32_t max_side,
                          const codec::Workers* workers = nullptr);

}  // namespace pixoria::load_save

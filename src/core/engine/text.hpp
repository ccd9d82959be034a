#pragma once
// TrueType text: finding and reading a font, laying a text out into a coverage mask, and writing
// that mask onto a page. FreeType parses and rasterises; it stays behind this header.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/color.hpp"
#include "core/engine/error.hpp"
#include "core/engine/surface.hpp"

namespace pixoria::text {

// Font files above this size are refused unread.
inline constexpr uint64_t kMaxFontBytes = uint64_t{64} << 20;
// The letter size in pixels is kept within these bounds.
inline constexpr float kMinSize = 4.0f;
inline constexpr float kMaxSize = 4096.0f;

// A parsed scalable font (face 0 of its file); move-only.
class Font {
 public:
  // Nothing when the bytes are not a scalable font.
  static std::optional<Font> from_bytes(std::vector<uint8_t> bytes);
  Font(Font&&) noexcept;
  Font& operator=(Font&&) noexcept;
  ~Font();

  // Font units, as the horizontal header gives them: ascender above 0, descender below.
  int32_t ascender() const;
  int32_t descender() const;
  int32_t line_gap() const;
  // The glyph of a character; 0 (the missing-glyph shape) when the font has none.
  uint32_t glyph(char32_t c) const;
  // Horizontal advance and pair kerning in font units; 0 when the font gives none.
  int32_t advance(uint32_t glyph) const;
  int32_t kerning(uint32_t left, uint32_t right) const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  explicit Font(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A font candidate: a path read as it is, or a Windows name handed to the font resolver.
struct Candidate {
  std::string name;
  bool resolve = false;
  bool operator==(const Candidate&) const = default;
};

// The candidates for a font name, in the order they are tried; without a name only the fallbacks.
std::vector<Candidate> font_candidates(const std::optional<std::string>& name);

// The bytes of a font file: nothing unless it is a regular file of at most kMaxFontBytes (a FIFO
// or a device is never waited on).
std::optional<std::vector<uint8_t>> read_font_file(const std::string& path);

// The first candidate that reads and parses; else "police introuvable : <shown_name>".
CoreResult<Font> load_font_from(std::span<const Candidate> candidates, std::string_view shown_name);
// The font of a `text` operation: a name or path, or the fallbacks.
CoreResult<Font> load_font(const std::optional<std::string>& name);

// Coverage of a laid-out text, row by row from the top-left; 0 empty, about 1 fully inked.
struct TextMask {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<float> coverage;
  float at(uint32_t x, uint32_t y) const { return coverage[size_t(y) * width + x]; }
};

// Where the lines of a text fall, in mask pixels.
struct Layout {
  float scale = 0.0f;        // pixels per font unit
  float line_height = 0.0f;  // whole pixels
  float first_baseline = 0.0f;
  uint32_t lines = 0;
  uint32_t width = 0;  // of the whole mask
  uint32_t height = 0;
};

// A rectangle of the mask, in mask pixels.
struct MaskWindow {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = UINT32_MAX;
  uint32_t height = UINT32_MAX;
};

Layout layout(const Font& font, std::string_view text, float size);
// The part of the mask of `text` at `size` that lies inside `window` (cut to the whole mask): a
// mask of that part's size whose pixel (0, 0) is the window's corner.
TextMask draw_text(const Font& font, std::string_view text, float size, const MaskWindow& window);
// The whole mask, its sides cut to the largest page side.
TextMask draw_text(const Font& font, std::string_view text, float size);

// The `text` operation on a page once its colour is resolved: the font found, the text laid out
// with its top-left corner at (x, y), and only what lands on the page drawn and written.
CoreResult<void> paint_text(Surface& page, const Palette& palette, const Stencil* stencil,
                            float translucency, Color color, int32_t x, int32_t y,
                            std::string_view text, float size,
                            const std::optional<std::string>& font);
// Writing a mask whose pixel (0, 0) lands at page (x, y): anti-aliased on RGBA pages, where the
// strength reaches 0.5 on indexed ones.
void write_mask(Surface& page, const Palette& palette, const Stencil* stencil, float translucency,
                Color color, int64_t x, int64_t y, const TextMask& mask);

}  // namespace pixoria::text

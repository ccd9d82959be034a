#pragma once
// The window's textures on the GPU; the page view (page_view.hpp) decides what they show.
//
// An indexed page is kept on the GPU as 8-bit register numbers plus a 256x1 palette texture and
// looked up in a shader, so a colour-cycling tick uploads 768 bytes; pixels are uploaded by the
// Surface tiles whose version changed; a page larger than the driver's texture limit is split
// into several GL textures. Without a renderer (headless tests) the textures keep their keys and
// sizes only.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/document/document.hpp"
#include "core/engine/color.hpp"
#include "core/engine/surface.hpp"

struct ImDrawList;
struct ImVec2;

namespace pixoria::gui {

// One GL texture covering a rectangle of a window texture.
struct TexturePiece {
  uint32_t x = 0, y = 0, w = 0, h = 0;
  uint32_t gl_name = 0;
};

// A rectangle of a picture given as RGBA words (red in the low byte), row by row.
struct RgbaPatch {
  uint32_t x = 0, y = 0, w = 0, h = 0;
  std::span<const uint32_t> words;  // w * h
};

// A texture of the window. Move-only: it owns its GL textures.
class GuiTexture {
 public:
  GuiTexture() = default;
  explicit GuiTexture(std::string name) : name_(std::move(name)) {}
  GuiTexture(GuiTexture&& o) noexcept;
  GuiTexture& operator=(GuiTexture&& o) noexcept;
  GuiTexture(const GuiTexture&) = delete;
  GuiTexture& operator=(const GuiTexture&) = delete;
  ~GuiTexture();

  const std::string& name() const { return name_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool indexed() const { return indexed_; }
  // Bytes sent to the GPU by the last update (0 without a renderer).
  uint64_t last_upload_bytes() const { return last_upload_; }
  const std::vector<TexturePiece>& pieces() const { return pieces_; }

  // Shows `s` with `palette` (an indexed surface is looked up in it): sends only the tiles whose
  // version changed since they were last sent, and the palette when it changed. Changed tiles
  // wait in the order they were first seen changed; one update sends them, oldest first, while
  // one more tile as costly as the last one sent still fits in `budget` (at least one tile each
  // time), and leaves the rest to the next updates, which send what the surface given to them
  // holds. An indexed surface shown without the palette program is converted tile by tile, and a
  // new palette sends all its tiles again.
  void update(const Surface& s, const Palette& palette,
              std::chrono::nanoseconds budget = std::chrono::nanoseconds::max());
  // True while changed tiles wait for a later update: the texture is behind the surface.
  bool pending() const { return !waiting_.empty(); }
  // Shows an RGBA picture given as bytes R, G, B, A, row by row (width * height * 4 bytes), or as
  // RGBA words (red in the low byte), one per pixel.
  void update_rgba(uint32_t width, uint32_t height, std::span<const uint8_t> bytes);
  void update_rgba(uint32_t width, uint32_t height, std::span<const uint32_t> words);
  // Shows a picture of width x height that is transparent outside `patches`: each patch is a
  // piece of its own and nothing else is stored or uploaded, so a few changed tiles of a large
  // page cost only those tiles. Patches must lie inside the picture and not overlap.
  void update_rgba_patches(uint32_t width, uint32_t height, std::span<const RgbaPatch> patches);

 private:
  void release();
  void reshape(uint32_t width, uint32_t height, bool indexed);
  void send_tile(const Surface& s, const Palette& palette, uint32_t tx, uint32_t ty);
  friend void draw_texture(ImDrawList*, const GuiTexture&, const ImVec2&, const ImVec2&, uint32_t);

  std::string name_;
  uint32_t width_ = 0, height_ = 0;
  bool indexed_ = false;
  bool patched_ = false;  // the pieces are patches, not a grid over the whole picture
  std::vector<TexturePiece> pieces_;
  uint32_t palette_gl_ = 0;
  std::optional<Palette> palette_;
  bool converted_ = false;  // an indexed surface shown as RGBA through palette_
  std::vector<uint64_t> tile_versions_;  // of the surface tiles last uploaded
  std::deque<uint32_t> waiting_;         // changed tiles not sent yet, oldest first
  std::vector<uint8_t> queued_;          // per tile: in waiting_
  std::vector<uint32_t> scratch_;        // one converted tile
  uint64_t last_upload_ = 0;
};

// Draws a window texture into the rectangle p0..p1 (screen points), tinted by `tint`
// (IM_COL32 order, white leaves it as it is). The canvas draws "page", "table" and "fantome"
// with this: an indexed page needs the palette shader, which a plain ImGui image cannot do.
void draw_texture(ImDrawList* draw, const GuiTexture& texture, const ImVec2& p0, const ImVec2& p1,
                  uint32_t tint = 0xffffffffu);

// Loads the palette lookup program once the window's GL context and entry points exist; without
// it indexed textures are uploaded as RGBA. shutdown_gl forgets it before the context goes.
bool init_gl();
void shutdown_gl();
// Pretends the driver's texture limit is `side` pixels (pages split into pieces), for tests.
void set_max_texture_side_for_tests(int32_t side);
// Receives what the textures would send to the driver, in tests without one: each tile of a
// surface as it is sent (8-bit registers, or RGBA words with red in the low byte), and each
// palette sent for the lookup. With `lookup` false, indexed surfaces are shown as RGBA, as
// when the palette program is missing.
struct UploadSink {
  bool lookup = true;
  virtual ~UploadSink() = default;
  virtual void tile(const GuiTexture& texture, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                    bool indexed, const void* pixels) = 0;
  virtual void palette(const GuiTexture& texture, const Palette& palette) = 0;
};
void set_upload_sink_for_tests(UploadSink* sink);
// True when the palette program failed on first use: register textures can then only be shown
// once rebuilt as RGBA.
bool palette_program_failed();

}  // namespace pixoria::gui

#pragma once
// The open picture and everything that painting on it needs.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/brush.hpp"
#include "core/engine/color.hpp"
#include "core/engine/content_key.hpp"
#include "core/engine/error.hpp"
#include "core/engine/raster.hpp"
#include "core/engine/screen.hpp"
#include "core/engine/surface.hpp"
#include "core/engine/symmetry.hpp"

namespace pixoria::op {
struct Op;
}
namespace pixoria::era {
enum class Era : uint8_t;
struct EraAnalysis;
}  // namespace pixoria::era
namespace pixoria::cycling {
struct Zone;
}
namespace pixoria::paint {
struct Shape;
}
namespace pixoria::walk {
struct WalkSprite;
struct WalkLayout;
}  // namespace pixoria::walk

namespace pixoria::document {

using screen::CycleRange;
using screen::is_amiga;
using screen::mode_label;
using screen::screen_mode_size;
using screen::ScreenMode;
using symmetry::Symmetry;

// 256 registers: sixteen greys, then fifteen hue ramps of sixteen shades.
Palette default_palette();

// One undo or redo step.
struct Snapshot {
  Surface page;
  std::vector<CycleRange> cycles;
  std::optional<std::vector<Surface>> frames;  // only in snapshots taken with frames
  Palette palette{};
  uint64_t frame_index = 0;
  Color fg;
  Color bg;
  ScreenMode mode = ScreenMode::PalLores;
  // The pages put aside by open layers: a failed batch, an undo or a redo puts the stack back
  // with the page, so a layer that was open stays open and the picture under it is not lost.
  std::vector<Surface> layers;
  // Bytes of the tiles this step holds and the step above it on its stack does not: what
  // dropping it gives back. Left unset on the top of a stack, whose neighbour is the live state.
  size_t bytes = 0;
};

// Undo and redo steps, oldest first.
using UndoStack = std::deque<Snapshot>;

// The bytes that undo and redo together may hold in tiles the page does not share: 2 GiB, or a
// quarter of the physical memory when that is less.
size_t default_undo_budget();

// The result of a list of operations: the number applied on success, else the index of the
// failing one and its error.
struct BatchOutcome {
  uint64_t count = 0;
  std::optional<CoreError> error;
};

// The ghost layer: a proposed page shown over the real one until accepted or refused.
struct Suggestion {
  Surface page;
  std::vector<uint8_t> mask;  // one per page pixel, row by row: 1 where the proposal differs
  std::string note;
  uint64_t frame = 0;   // the frame that was current when it was proposed
  uint64_t serial = 0;  // 0 when new, one more each time it is replaced or accepted
};

// A round brush for accepting a suggestion: centre (x, y), radius r.
struct AcceptDisc {
  int32_t x = 0;
  int32_t y = 0;
  int32_t r = 0;
};

// A rectangle of page pixels handed to an outside image model and back.
struct ZoneRect {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t w = 0;
  uint32_t h = 0;
  bool operator==(const ZoneRect&) const = default;
};

// A rectangle of picture pixels to import instead of the automatic crop.
struct ImportCrop {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ImportCrop&) const = default;
};

// The era analysis of the page, valid only while `revision` still equals the stored value.
struct EraCache {
  std::shared_ptr<const era::EraAnalysis> analysis;
  uint64_t revision = 0;
};

// The open picture. Every field is read and written directly by the other subsystems while they
// hold the document lock.
class Document {
 public:
  Document(ScreenMode mode, uint32_t width, uint32_t height);

  // A register number, "p<n>", "fg", "bg", a decimal register or a hexadecimal colour, resolved
  // for the page's kind.
  CoreResult<Color> resolve_color(const ColorSpec& spec) const;

  // Kaleidoscope painting (painting.cpp): each copy is painted in transform order.
  std::vector<PointTransform> symmetry_transforms() const;
  void stamp_points(Color color, const Brush& stamp_brush, std::span<const raster::Point> points);
  void fill_spans(Color color, std::span<const raster::Span> spans);
  // The same for the part of a shape inside a clip, `whole` being the extent of the whole shape
  // (the fill styles take their positions from it).
  void fill_spans(Color color, std::span<const raster::Span> spans, const surface::Extent& whole);
  // The source pixels that some symmetry copy can bring within `reach` pixels of the page: the
  // clip for the raster streaming forms whose output goes to stamp_points or fill_spans.
  raster::Clip symmetry_clip(int64_t reach) const;
  // The paint settings of the drawing state for one operation.
  PaintContext paint_context(Color color, const Brush& with_brush) const;

  // Undo steps and page-level changes (undo.cpp). Snapshots share the tiles of the surfaces they
  // copy, so a step costs only the tiles that change after it.
  // At most 64 steps are kept, and beyond `undo_budget` the oldest go; the step just taken stays.
  Snapshot snapshot(bool with_frames);
  void push_undo(Snapshot snap);  // empties the redo stack
  void checkpoint();
  void checkpoint_frames();
  Snapshot restore(Snapshot snap);  // returns the state it replaced
  bool undo();
  bool redo();
  void swap_spare();
  void copy_to_spare();
  void convert_page(ScreenMode to, uint32_t width, uint32_t height);
  void new_page(ScreenMode to, uint32_t width, uint32_t height);

  // Animation frames and the colour-cycled palette at a time (frames.cpp).
  void store_frame();
  void goto_frame(uint64_t index);
  CoreResult<void> add_frames(uint32_t count, bool copy);
  void delete_frame();
  // Frames start..end-1, the current one being the live page.
  CoreResult<std::vector<std::reference_wrapper<const Surface>>> frame_list(uint64_t start,
                                                                            uint64_t end) const;
  // The pictures of the animation in order, the current frame being the live page; the page
  // alone when there are no frames.
  std::vector<std::reference_wrapper<const Surface>> animation() const;
  Palette palette_at(double t) const;

  // One operation (the executor); frame operations raise `revision`, others leave it to the
  // caller.
  CoreResult<void> apply(const op::Op& op);
  // A list of operations as one undo step (batch.cpp): the first refused one rolls the page
  // back and the list stops there.
  BatchOutcome apply_ops(std::span<const op::Op> ops);

  // The ghost layer (suggestion.cpp). A proposal is made from a list of operations that leaves
  // the page, frames, layers, palette and drawing state as they were, or given as a page; the
  // result is the number of pixels marked as changed. Accepting copies the marked pixels (all,
  // or those inside a disc) and returns their count; the caller records the undo step first.
  BatchOutcome apply_suggestion(std::span<const op::Op> ops, std::string note);
  uint64_t set_suggestion(Surface proposal, std::string note);
  uint64_t accept_suggestion(std::optional<AcceptDisc> disc = std::nullopt);
  // The proposed changes as opaque RGBA words over a transparent page, or nothing when there is
  // no suggestion for the current frame, size and kind.
  std::optional<std::vector<uint32_t>> compose_rgba() const;

  // Files (files.cpp). Loading takes one undo step (kept even when the picture then
  // fails to decode); saving and the exports leave the document as it is.
  CoreResult<void> load_file(const std::string& path);
  CoreResult<void> save_file(const std::string& path, bool force_indexed, uint32_t scale) const;
  // What closing would lose: the page, its frames and layers, palette, cycle ranges or mode
  // differ from what they were when the document was last saved or opened. The callers of
  // save_file mark a save that succeeded; a file opened marks itself. A file of the page alone
  // (`frames_kept` false) leaves the other frames of an animation unsaved.
  void mark_saved(bool frames_kept);
  bool has_unsaved_changes() const;
  CoreResult<void> export_scaled(const std::string& path, uint32_t width, uint32_t height) const;
  std::vector<uint8_t> encode_png(uint32_t max_side) const;
  CoreResult<void> export_gif(const std::string& path, uint32_t scale) const;
  CoreResult<void> export_cycling_gif(const std::string& path, float seconds, float fps,
                                      uint32_t scale) const;

  // Picture import (import.cpp): the picture cut to the mode's display aspect (or to `crop`,
  // clipped into the picture), resampled to the mode's page and dithered onto a median-cut
  // palette of at most `colors` (2..256) registers, as one undo step.
  CoreResult<void> import_image(std::span<const uint8_t> bytes, ScreenMode to,
                                std::optional<ImportCrop> crop, uint64_t colors, float dither);
  CoreResult<void> import_image(const std::string& path, ScreenMode to,
                                std::optional<ImportCrop> crop, uint64_t colors, float dither);

  // Page eras (era.cpp). The analysis is cached until the revision moves and shared with
  // the callers; a conversion keeps its source as the cache, so going down and back up without
  // painting is lossless. set_era refuses to go above the page's era.
  std::shared_ptr<const era::EraAnalysis> analyse_era();
  CoreResult<void> set_era(era::Era target, float strength);
  void convert_to_era(std::shared_ptr<const era::EraAnalysis> source, era::Era target,
                      float strength);

  // Picture import with colour cycling (import_cycling.cpp): the picture fitted to the mode's
  // page and animated in the given zones, as one undo step; the report has one line per zone.
  CoreResult<std::vector<std::string>> import_image_cycling(std::span<const uint8_t> bytes,
                                                            ScreenMode to,
                                                            std::span<const cycling::Zone> zones,
                                                            uint64_t colors, float dither);
  CoreResult<std::vector<std::string>> import_image_cycling(const std::string& path,
                                                            ScreenMode to,
                                                            std::span<const cycling::Zone> zones,
                                                            uint64_t colors, float dither);

  // The round trip of a zone through an outside image model (zone.cpp): the zone around a
  // shape, the zone written as a picture, and the model's answer pasted inside the shape as one
  // undo step.
  static ZoneRect shape_zone(const Surface& page, const paint::Shape& shape, float margin);
  static CoreResult<void> zone_png(const Surface& page, const Palette& palette,
                                   const std::string& path, int32_t x, int32_t y, uint32_t w,
                                   uint32_t h, uint32_t out_width, uint32_t out_height);
  CoreResult<void> paste_ai_edit(const std::string& path, const paint::Shape& shape,
                                 ZoneRect zone, float strength);

  // A walk cycle (walk_cycle.cpp): the frames of walk::walk_frames over `background` replace
  // the animation as one undo step, frame 0 shown and playing at 10 per second. Returns the
  // number of frames; no pose changes nothing.
  size_t insert_walk_cycle(const Surface& background, std::span<const walk::WalkSprite> poses,
                           const walk::WalkLayout& layout);

  Surface page;
  Surface spare;
  Brush brush;
  Palette palette{};
  ScreenMode mode = ScreenMode::PalLores;
  Color fg;
  Color bg;
  DrawMode draw_mode = DrawMode::Color;
  FillKind fill_kind = FillKind::Solid;
  uint8_t fill_dither = 2;
  uint8_t range_low = 16;
  uint8_t range_high = 31;
  std::vector<CycleRange> cycles;
  std::optional<Stencil> stencil;
  std::optional<Symmetry> symmetry;
  std::optional<std::pair<uint32_t, uint32_t>> grid;
  float translucency = 0.0f;
  float fps = 12.0f;
  std::vector<Surface> frames;
  uint64_t frame_index = 0;
  std::vector<Surface> layers;
  UndoStack undo_stack;
  UndoStack redo_stack;
  size_t undo_budget = default_undo_budget();
  std::optional<Suggestion> suggestion;
  // Raised by every set_suggestion and never lowered: tells two proposals apart when a refusal
  // between them brought the serial back to 0.
  uint64_t proposals = 0;
  std::optional<EraCache> era_cache;
  uint64_t revision = 0;
  // What the document held when it was last saved or opened (the start document counts as
  // opened), with the revision it had then.
  uint64_t saved_revision = 0;
  content_key::Key saved_key;
  bool play_cycling = false;
  bool play_animation = false;
};

}  // namespace pixoria::document

namespace pixoria {
using document::AcceptDisc;
using document::BatchOutcome;
using document::Document;
using document::EraCache;
using document::ImportCrop;
using document::Snapshot;
using document::Suggestion;
using document::ZoneRect;
}  // namespace pixoria

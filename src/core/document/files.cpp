// The document to and from files: loading by content and name, saving by extension, the
// smooth resized export, the PNG shown to clients and the animated GIF exports.
#include <utility>

#include "core/document/document.hpp"
#include "core/engine/file_io.hpp"
#include "core/formats/gif.hpp"
#include "core/formats/load_save.hpp"

namespace pixoria::document {

CoreResult<void> Document::load_file(const std::string& path) {
  auto data = file_io::read_whole(path);
  if (!data) return fail(data.error());
  // Taken before the content is examined: a picture that fails to decode still leaves this step.
  checkpoint_frames();

  auto loaded = load_save::read_picture(*data, path, mode, palette);
  if (!loaded) return fail(loaded.error());

  if (loaded->palette) palette = *loaded->palette;
  if (!loaded->cycles.empty()) cycles = std::move(loaded->cycles);
  if (loaded->mode) mode = *loaded->mode;
  page = std::move(loaded->page);
  spare = page;
  fg = load_save::adapt_color(fg, page.is_rgba(), palette);
  bg = load_save::adapt_color(bg, page.is_rgba(), palette);
  ++revision;
  mark_saved(false);  // the frames of before stay as they were
  return {};
}

CoreResult<void> Document::save_file(const std::string& path, bool force_indexed,
                                     uint32_t scale) const {
  return load_save::save_picture(path, page, palette, cycles, force_indexed, scale);
}

namespace {

content_key::Key key_of(const Document& doc) {
  std::vector<const Surface*> surfaces;
  // The frames with the live page in the current one's place: going from frame to frame
  // changes nothing.
  for (const Surface& s : doc.animation()) surfaces.push_back(&s);
  for (const Surface& s : doc.layers) surfaces.push_back(&s);
  return content_key::of(doc.mode, doc.palette, doc.cycles, surfaces);
}

}  // namespace

void Document::mark_saved(bool frames_kept) {
  saved_revision = revision;
  saved_key = key_of(*this);
  // No key is empty: the frames stay unsaved whatever the document does.
  if (!frames_kept && frames.size() > 1) saved_key.clear();
}

bool Document::has_unsaved_changes() const {
  return saved_key.empty() || (revision != saved_revision && key_of(*this) != saved_key);
}

CoreResult<void> Document::export_scaled(const std::string& path, uint32_t width,
                                         uint32_t height) const {
  return load_save::export_scaled(path, page, palette, width, height);
}

std::vector<uint8_t> Document::encode_png(uint32_t max_side) const {
  return load_save::encode_page_png(page, palette, mode, max_side);
}

CoreResult<void> Document::export_gif(const std::string& path, uint32_t scale) const {
  return gif::write_gif(path, [&](const gif::FrameSink& sink) {
    return gif::animation_frames(animation(), palette, fps, scale, sink);
  });
}

CoreResult<void> Document::export_cycling_gif(const std::string& path, float seconds, float fps,
                                              uint32_t scale) const {
  const gif::PaletteAt turned = [this](double t) { return palette_at(t); };
  return gif::write_gif(path, [&](const gif::FrameSink& sink) {
    return gif::cycling_frames(page, turned, seconds, fps, scale, sink);
  });
}

}  // namespace pixoria::document

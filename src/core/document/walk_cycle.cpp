/*
 * Replaces the document's frames with a walk cycle built from the poses over a background, as one
 * undo step, then shows the first frame and starts playback at ten frames per second.
 */
#include "core/anim/walk.hpp"
#include "core/document/document.hpp"
#include "core/document/zone.hpp"

namespace pixoria::document {

size_t Document::insert_walk_cycle(const Surface& background,
                                   std::span<const walk::WalkSprite> poses,
                                   const walk::WalkLayout& layout) {
  if (poses.empty()) return 0;
  std::vector<Surface> made =
      walk::walk_frames(background, palette, zone::allowed_registers(cycles), poses, layout);
  // The snapshot is taken with frames, so undo brings back the animation this replaces.
  checkpoint_frames();
  frames = std::move(made);
  frame_index = 0;
  page = frames[0];
  fps = 10.0f;
  suggestion.reset();
  ++revision;
  play_animation = true;
  return frames.size();
}

}  // namespace pixoria::document

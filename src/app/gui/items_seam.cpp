#include "app/gui/items_seam.hpp"

#if PIXORIA_TEST_SEAMS
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <span>

#include "core/engine/file_io.hpp"

namespace pixoria::gui {

std::string drawn_items_text(const std::vector<DrawnItem>& items) {
  std::string out;
  for (const DrawnItem& i : items) {
    out += fmt::format("{:.0f} {:.0f} {:.0f} {:.0f} {}{}\n", i.x0, i.y0, i.x1, i.y1,
                       i.enabled ? "" : "~", i.label);
  }
  return out;
}

void write_drawn_items() {
  static std::string written;
  const char* path = std::getenv("PIXORIA_TEST_ITEMS");
  if (path == nullptr || *path == '\0') return;
  std::string text = drawn_items_text(drawn_items());
  if (text == written) return;
  // Written whole and renamed, so that a test never reads half a list.
  const std::string part = std::string(path) + ".part";
  if (file_io::write_whole(part,
                           std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))) {
    std::rename(part.c_str(), path);
    written = std::move(text);
  }
}

}  // namespace pixoria::gui
#endif

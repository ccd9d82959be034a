#include "app/gui/items_seam.hpp"

#if PIXORIA_TEST_SEAMS
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "core/engine/file_io.hpp"

namespace pixoria::gui {

namespace {

std::string g_noted, g_written;

// Writes `text` to the seam's file when it differs from what was written last: whole and
// renamed, so that a test never reads half a list.
void write_list(const std::string& text) {
  const char* path = std::getenv("PIXORIA_TEST_ITEMS");
  if (path == nullptr || *path == '\0' || text == g_written) return;
  const std::string part = std::string(path) + ".part";
  if (file_io::write_whole(part,
                           std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))) {
    std::rename(part.c_str(), path);
    g_written = text;
  }
}

}  // namespace

std::string drawn_items_text(const std::vector<DrawnItem>& items) {
  std::string out;
  for (const DrawnItem& i : items) {
    std::string label = i.label;  // one line per item
    std::replace(label.begin(), label.end(), '\n', ' ');
    out += fmt::format("{:.0f} {:.0f} {:.0f} {:.0f} {}{}\n", i.x0, i.y0, i.x1, i.y1,
                       i.enabled ? "" : "~", label);
  }
  return out;
}

void write_drawn_items() { write_list(drawn_items_text(drawn_items())); }

void note_item(const char* label, ImVec2 a, ImVec2 b) {
  g_noted += fmt::format("{:.0f} {:.0f} {:.0f} {:.0f} {}\n", a.x, a.y, b.x, b.y, label);
}

void note_item(const char* label) {
  note_item(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

void write_items() {
  write_list(g_noted);
  g_noted.clear();
}

}  // namespace pixoria::gui
#endif

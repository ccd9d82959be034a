#include "app/gui/items_seam.hpp"

#if PIXORIA_TEST_SEAMS
#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "core/engine/file_io.hpp"

namespace pixoria::gui {

namespace {
std::string g_items, g_items_written;
}  // namespace

void note_item(const char* label, ImVec2 a, ImVec2 b) {
  g_items += fmt::format("{:.0f} {:.0f} {:.0f} {:.0f} {}\n", a.x, a.y, b.x, b.y, label);
}

void note_item(const char* label) {
  note_item(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

void write_items() {
  const char* path = std::getenv("PIXORIA_TEST_ITEMS");
  if (path != nullptr && g_items != g_items_written) {
    (void)file_io::write_whole(
        path, std::span(reinterpret_cast<const uint8_t*>(g_items.data()), g_items.size()));
    g_items_written = g_items;
  }
  g_items.clear();
}

}  // namespace pixoria::gui
#endif

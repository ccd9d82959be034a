// The bodies of the import, screen-format and perspective windows: each gathers its values and
// hands them to one document operation or one operation of the language.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <utility>

#include "app/gui/app.hpp"
#include "app/gui/menus.hpp"
#include "app/gui/theme.hpp"
#include "app/gui/windows/import_page.hpp"
#include "app/gui/windows/perspective.hpp"
#include "app/gui/windows/screen_format.hpp"
#include "core/engine/screen.hpp"
#include "core/ops/op.hpp"

namespace pixoria::gui {
namespace {

// These are all the modes the two windows offer, in display order. The import list shows only
// those that `is_amiga` accepts.
constexpr std::array<ScreenMode, 8> kModes{
    ScreenMode::PalLores,  ScreenMode::PalLoresLaced,  ScreenMode::PalHires,
    ScreenMode::PalHiresLaced, ScreenMode::NtscLores, ScreenMode::NtscHiresLaced,
    ScreenMode::SuperHires, ScreenMode::Pc};

std::string picture_file_name(const std::string& path) {
  // The cut is made at the last slash of either kind. For example, "C:\img\a.png" gives "a.png",
  // and a path with no separator is returned whole.
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// ---- Importer en page Amiga ----

std::vector<platform::dialogs::Filter> import_picture_filters() {
  return {{"Images", {"png", "jpg", "jpeg", "webp", "bmp", "gif", "tif"}}};
}

void choose_import_picture(ImportPageWindowState& state) {
  const platform::dialogs::Answer path = platform::dialogs::open_file(import_picture_filters());
  // Cancelling the dialog clears any picture chosen before, which greys out "Convertir".
  state.image = path ? std::optional(path->string()) : std::nullopt;
}

void convert_import(ImportPageWindowState& state, SharedState& shared, std::string& status,
                    bool& fit_pending) {
  // With no picture chosen this does nothing, and the status and zoom are left as they were.
  if (!state.image) return;
  const std::string path = *state.image;
  CoreResult<void> done;
  {
    auto doc = shared.document.lock();
    // The document stays locked for the whole import. The dithering is passed in, and the fourth
    // argument is left empty.
    done = doc->import_image(path, state.mode, std::nullopt, state.colors, state.dither);
  }
  // For example, 32 colours gives "page Amiga : 32 couleurs"; a failure shows the error's text.
  status = done ? "page Amiga : " + std::to_string(state.colors) + " couleurs"
                : done.error().text();
  // A zoom-to-fit is requested even when the import fails.
  fit_pending = true;
}

void window_import_amiga_page(App& app) {
  ImportPageWindowState& state = app.import_page;
  if (window_button("Choisir l'image…")) choose_import_picture(state);
  ImGui::SameLine();
  const std::string shown = state.image ? picture_file_name(*state.image) : "aucune";
  ImGui::TextUnformatted(shown.c_str());
  record_item(shown);
  if (ImGui::BeginCombo("##format", std::string(mode_label(state.mode)).c_str())) {
    for (const ScreenMode mode : kModes) {
      if (!is_amiga(mode)) continue;
      const std::string label(mode_label(mode));
      if (ImGui::Selectable(label.c_str(), state.mode == mode)) state.mode = mode;
      record_item(label);
    }
    ImGui::EndCombo();
  }
  ImGui::TextUnformatted("couleurs");
  for (const auto& [n, text] : kImportDepths) {
    ImGui::SameLine();
    // Each colour-depth choice is as wide as its text, so all of them share the row after
    // "couleurs".
    if (ImGui::Selectable(text, state.colors == n, 0, ImGui::CalcTextSize(text))) state.colors = n;
    record_item(text);
  }
  ImGui::SliderFloat("tramage", &state.dither, 0.0f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
  if (window_button("Convertir", state.image.has_value())) {
    convert_import(state, *app.shared, app.status, app.canvas.zoom_fit_pending);
  }
}

// ---- Format d'écran ----

void screen_format_apply(ScreenFormatWindowState& state, SharedState& shared, bool convert) {
  {
    auto doc = shared.document.lock();
    if (convert) {
      // Both calls take the mode, width and height, but width and height are edited only in the Pc
      // mode; in other modes the stored values are passed unchanged. No result is checked.
      doc->convert_page(state.mode, state.width, state.height);
    } else {
      doc->new_page(state.mode, state.width, state.height);
    }
  }
  // The window closes after either button, whether or not the page changed.
  state.open = false;
}

void window_screen_format(App& app) {
  ScreenFormatWindowState& state = app.screen_format;
  for (const ScreenMode mode : kModes) {
    const std::string label(mode_label(mode));
    if (ImGui::RadioButton(label.c_str(), state.mode == mode)) state.mode = mode;
    record_item(label);
  }
  if (state.mode == ScreenMode::Pc) {
    // The sliders work on `int` copies, and a value is written back only when it changes, clamped
    // again to 1 to 16384.
    int w = int(state.width), h = int(state.height);
    ImGui::SetNextItemWidth(90.0f);
    if (ImGui::DragInt("##largeur", &w, 0.25f, 1, 16384, "%d", ImGuiSliderFlags_AlwaysClamp)) {
      state.width = uint32_t(std::clamp(w, 1, 16384));
    }
    record_item("largeur");
    ImGui::SameLine();
    ImGui::TextUnformatted("×");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90.0f);
    if (ImGui::DragInt("##hauteur", &h, 0.25f, 1, 16384, "%d", ImGuiSliderFlags_AlwaysClamp)) {
      state.height = uint32_t(std::clamp(h, 1, 16384));
    }
    record_item("hauteur");
    for (size_t i = 0; i < kFormatPresets.size(); ++i) {
      const FormatPreset& p = kFormatPresets[i];
      // Every preset after the first tries to go on the same row. It wraps when its text width
      // plus both frame paddings would pass the right edge of the content region.
      if (i > 0) {
        ImGui::SameLine();
        const float need = ImGui::CalcTextSize(p.label).x + 2 * ImGui::GetStyle().FramePadding.x;
        if (ImGui::GetCursorPosX() + need > ImGui::GetWindowContentRegionMax().x) ImGui::NewLine();
      }
      if (window_button(p.label)) {
        state.width = p.width;
        state.height = p.height;
      }
    }
  }
  if (window_button("Nouvelle page")) {
    screen_format_apply(state, *app.shared, false);
    // The early return means "Convertir la page" is not drawn in the frame where a new page was
    // made.
    return;
  }
  ImGui::SameLine();
  if (window_button("Convertir la page")) screen_format_apply(state, *app.shared, true);
}

// ---- Perspective ----

std::vector<op::Op> brush_perspective_ops(const PerspectiveWindowState& s) {
  std::vector<op::Op> ops;
  ops.emplace_back(op::BrushPerspective{s.ax, s.ay, s.az});
  return ops;
}

std::vector<op::Op> perspective_floor_ops(const PerspectiveWindowState& s) {
  op::PerspectiveFloor floor;
  floor.horizon = s.horizon;
  floor.tile = s.tile;
  floor.angle = s.angle;
  std::vector<op::Op> ops;
  ops.emplace_back(std::move(floor));
  return ops;
}

void window_perspective(App& app) {
  PerspectiveWindowState& s = app.perspective;
  ImGui::TextUnformatted("Rotation 3D de la brosse");
  ImGui::SliderFloat("axe X (bascule)", &s.ax, -85.0f, 85.0f, "%.0f", ImGuiSliderFlags_AlwaysClamp);
  ImGui::SliderFloat("axe Y (pivot)", &s.ay, -85.0f, 85.0f, "%.0f", ImGuiSliderFlags_AlwaysClamp);
  ImGui::SliderFloat("axe Z (rotation)", &s.az, -180.0f, 180.0f, "%.0f",
                     ImGuiSliderFlags_AlwaysClamp);
  if (window_button("Appliquer à la brosse")) run_ops(app, brush_perspective_ops(s));
  ImGui::Separator();
  ImGui::TextUnformatted("Sol en perspective (brosse pavée jusqu'à l'horizon)");
  int32_t page_height = 0;
  {
    auto doc = app.shared->document.lock();
    // The lock is released once the page height is read, before any slider is drawn.
    page_height = int32_t(doc->page.height());
  }
  const std::string top = std::to_string(page_height);
  record_item("horizon max " + top);
  // A horizon kept from a taller page is pulled back in. For example, 300 on a page 256 rows high
  // becomes 256 before the slider shows it.
  s.horizon = std::clamp(s.horizon, 0, page_height);
  ImGui::SliderInt("horizon", &s.horizon, 0, page_height, "%d", ImGuiSliderFlags_AlwaysClamp);
  ImGui::SliderFloat("carreau", &s.tile, 4.0f, 400.0f, "%.0f",
                     ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp);
  ImGui::SliderFloat("angle", &s.angle, -90.0f, 90.0f, "%.0f", ImGuiSliderFlags_AlwaysClamp);
  if (window_button("Paver le sol")) run_ops(app, perspective_floor_ops(s));
  ImGui::TextDisabled("%s", "Brosse ponctuelle = damier 1er plan / fond ; brosse découpée = "
                            "motif pavé.");
}

}  // namespace pixoria::gui

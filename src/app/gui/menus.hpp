#pragma once
// The top bar of the drawing window: the menu bar (product name, workspace tabs, the seven menus)
// and, in the drawing workspace, the toolbar below it. The state change behind every item is a
// plain function over the shared document or the App's fields; the ImGui code only calls them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/state.hpp"
#include "core/engine/brush.hpp"
#include "core/engine/surface.hpp"
#include "platform/dialogs.hpp"

namespace pixoria::op {
struct Op;
}

namespace pixoria::gui {

struct App;
enum class Workspace : uint8_t;

// Windows and jobs whose own work has not landed yet: their items are drawn, disabled.
inline constexpr bool kFormatWindowReady = true;
inline constexpr bool kImportWindowReady = true;
inline constexpr bool kSendWindowReady = true;
inline constexpr bool kConvertWindowReady = true;
inline constexpr bool kPerspectiveWindowReady = true;

// ---- Image ----

// The open dialog's single filter and the save dialog's eight, in their order.
std::vector<platform::dialogs::Filter> open_picture_filters();
std::vector<platform::dialogs::Filter> save_picture_filters();
inline constexpr std::string_view kSaveProposedName = "dessin.iff";

// "Ouvrir…": the open dialog, then the picture loaded under the lock; `status` tells the path or
// the error. A cancelled dialog changes nothing.
void open_picture(SharedState& shared, std::string& status);
// "Enregistrer…": the save dialog, then the page saved (format from the extension).
void save_picture(SharedState& shared, std::string& status);
// "Copier vers la rechange".
void copy_page_to_spare(SharedState& shared);
// "Retourner horizontalement" / "verticalement": one undo step, the page mirrored, revision + 1.
void flip_page(SharedState& shared, bool horizontal);

// ---- Brosse ----

struct BrushTransformItem {
  const char* label;
  BrushTransform transform;
};
inline constexpr std::array<BrushTransformItem, 5> kBrushTransformItems{{
    {"Retourner X (x)", BrushTransform::FlipX},
    {"Retourner Y (y)", BrushTransform::FlipY},
    {"Rotation 90° (z)", BrushTransform::Rot90},
    {"Moitié (h)", BrushTransform::Half},
    {"Double (H)", BrushTransform::Double},
}};
inline constexpr std::array<uint32_t, 6> kBuiltinSizes{1, 2, 3, 5, 8, 12};
inline constexpr float kShearAmount = 0.5f;

// The one-operation lists of the brush items.
std::vector<op::Op> brush_transform_ops(BrushTransform transform);
std::vector<op::Op> brush_rotate_ops(float angle);
std::vector<op::Op> brush_shear_ops(float amount);
// The free rotation angle kept within -360..360 (NaN to 0).
float clamp_rotate_angle(float angle);
// "rond 5" / "carré 5".
std::string builtin_label(uint32_t size, bool round);
// A built-in brush replaces the document's, with no undo step and no revision change.
void set_builtin_brush(SharedState& shared, uint32_t size, bool round);

// ---- Mode, Remplissage, Couleurs ----

inline constexpr std::array<std::pair<const char*, DrawMode>, 7> kDrawModeItems{{
    {"Couleur (F1)", DrawMode::Color},
    {"Matte (F2)", DrawMode::Matte},
    {"Remplacer (F3)", DrawMode::Replace},
    {"Mélange (F4)", DrawMode::Blend},
    {"Ombre (F5)", DrawMode::Shade},
    {"Cycle (F6)", DrawMode::Cycle},
    {"Lissage (F7)", DrawMode::Smooth},
}};
inline constexpr uint8_t kMaxFillDither = 8;
// "gamme : registres 16 à 31".
std::string range_label(uint8_t low, uint8_t high);
// "Palette par défaut": one undo step, the 256 default registers, revision + 1.
void reset_default_palette(SharedState& shared);

// ---- ImGui bodies ----

void top_bar(App& app);
void menu_bar_contents(App& app);
// The height the top panel's content needs: the menu bar row, plus the toolbar row in the
// drawing workspace.
float top_bar_height(const App& app);

void menu_image(App& app);
void menu_brosse(App& app);
void menu_brosse_rotation(App& app);
void menu_brosse_shear(App& app);
void menu_brosse_builtin(uint32_t size, SharedState& shared);
void menu_mode(SharedState& shared);
void menu_remplissage(SharedState& shared);
void menu_couleurs(SharedState& shared, bool& cycling, bool& palette_open);
void menu_ia(App& app);
// The IA menu's dialogs, then the job started; a cancelled dialog starts nothing.
std::vector<platform::dialogs::Filter> reference_picture_filters();
void choose_paint_from_reference(App& app);
void choose_speedpaint(App& app);
void choose_auto_cycle(App& app);
void menu_commandes(App& app);

// Records the last ImGui item under `label` for the headless tests; nothing in a build without
// the test seams.
void record_item(std::string label, bool enabled = true);

#if PIXORIA_TEST_SEAMS
// What the last drawn bar and menus showed, item by item: the label, whether it could be
// clicked, its rectangle and its window.
struct DrawnItem {
  std::string label;
  bool enabled = true;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string window;  // the name of the top-level window it was drawn in
};
const std::vector<DrawnItem>& drawn_items();
void clear_drawn_items();
#endif

}  // namespace pixoria::gui

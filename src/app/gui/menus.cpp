/*
 * Draws the top bar of the drawing window each frame and carries out what its items ask. top_bar
 * opens a padless child window holding an ImGui menu bar, and menu_bar_contents lays out the
 * two-word title, the workspace tabs and, only in the drawing workspace, seven drop-down menus.
 * Their bodies call plain functions that lock SharedState::document, change it, and raise its
 * revision where the page or palette changes. Items that start longer work set App fields that
 * open windows, or run dialogs and then the worker starters. Every drawn item goes through
 * record_item; in test-seam builds top_bar clears the record at the start of each frame, so it
 * holds only the last frame's items.
 */
#include "app/gui/menus.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/gui/app.hpp"
#include "app/gui/colours.hpp"
#include "app/gui/shortcuts.hpp"
#include "app/gui/theme.hpp"
#include "app/gui/toolbar.hpp"
#include "app/gui/workers.hpp"
#include "core/formats/codec.hpp"
#include "core/formats/load_save.hpp"
#include "core/ops/op.hpp"

namespace pixoria::gui {
namespace {

#if PIXORIA_TEST_SEAMS
// Filled by record_item and emptied by top_bar at the start of each frame.
std::vector<DrawnItem> g_drawn;
#endif

constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kGreyBlue = IM_COL32(136, 144, 160, 255);

// A text in the bold family at `size` points, laid out as one item.
void gras_label(const char* text, float size, ImU32 colour) {
  ImFont* font = theme::gras_font(size);
  // A huge maximum width with a wrap width of 0 measures the text as one unwrapped line.
  const ImVec2 extent = font->CalcTextSizeA(size, 1e9f, 0.0f, text);
  const float h = ImGui::GetFrameHeight();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The reserved box is at least one frame high so the label sits on the tabs' row; the text is
  // then drawn by hand, centred in it. With a 24-point frame and 20-point text the offset is (24 -
  // 20) / 2 = 2.
  ImGui::Dummy(ImVec2(extent.x, std::max(h, extent.y)));
  ImGui::GetWindowDrawList()->AddText(
      font, size, ImVec2(pos.x, pos.y + (std::max(h, extent.y) - extent.y) / 2), colour, text);
  // Recorded after Dummy so the stored rectangle is the reserved box.
  record_item(text);
}

// A workspace tab: its label in the bold family at 14 points on a pill of radius 12.
bool tab_button(const char* label, bool selected) {
  constexpr float kSize = 14.0f;
  ImFont* font = theme::gras_font(kSize);
  const ImVec2 extent = font->CalcTextSizeA(kSize, 1e9f, 0.0f, label);
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  // Text plus padding on both sides, and never shorter than a frame, so the pill lines up with the
  // menu titles.
  const ImVec2 size(extent.x + 2 * pad.x, std::max(ImGui::GetFrameHeight(), extent.y + 2 * pad.y));
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // All tabs use the same "##onglet" id; scoping it under the label keeps the three buttons apart
  // for ImGui.
  ImGui::PushID(label);
  const bool clicked = ImGui::InvisibleButton("##onglet", size);
  ImGui::PopID();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 end(pos.x + size.x, pos.y + size.y);
  // Selected: solid orange pill with white text; hovered: the hover colour at 35% opacity;
  // otherwise only the grey-blue text is drawn.
  if (selected) {
    draw->AddRectFilled(pos, end, IM_COL32(150, 78, 30, 255), 12.0f);
  } else if (ImGui::IsItemHovered()) {
    draw->AddRectFilled(pos, end, ImGui::GetColorU32(ImGuiCol_ButtonHovered, 0.35f), 12.0f);
  }
  draw->AddText(font, kSize, ImVec2(pos.x + pad.x, pos.y + (size.y - extent.y) / 2),
                selected ? kWhite : kGreyBlue, label);
  record_item(label);
  return clicked;
}

// A plain item of a menu that closes it when clicked (ImGui's menu items close their popup).
bool item(const char* label, bool enabled = true, const char* hover = nullptr) {
  // No shortcut text and never checked; with `enabled` false ImGui greys the item and it never
  // reports a click.
  const bool clicked = ImGui::MenuItem(label, nullptr, false, enabled);
  record_item(label, enabled);
  // A disabled item is not hovered, so its hover text never shows.
  if (hover != nullptr && ImGui::IsItemHovered()) {
    record_item(std::string("hover:") + hover);
    ImGui::SetTooltip("%s", hover);
  }
  return clicked;
}

// A button that leaves its menu open.
bool button(const char* label) {
  const bool clicked = ImGui::Button(label);
  record_item(label);
  return clicked;
}

void separator() {
  ImGui::Separator();
  record_item("-");
}

void weak_label(const char* text, bool small = false) {
  if (small) ImGui::PushFont(theme::font(theme::TextStyle::Small));
  ImGui::TextDisabled("%s", text);
  if (small) ImGui::PopFont();
  record_item(text, false);
}

// A drop-down menu of the bar: `body` runs only while it is open.
template <class F>
void bar_menu(const char* label, F&& body) {
  // Recorded whether or not it is open, so each menu title shows up in every frame's record.
  const bool open = ImGui::BeginMenu(label);
  record_item(label);
  if (open) {
    body();
    // Without keyboard navigation the toolkit leaves Escape to us.
    const int escape = ImGui::GetKeyIndex(ImGuiKey_Escape);
    // Either the App's own Escape flag or the key itself, tested without repeat, closes the popup;
    // this must happen before EndMenu.
    if (escape_pressed_this_frame() || (escape >= 0 && ImGui::IsKeyPressed(escape, false))) {
      ImGui::CloseCurrentPopup();
    }
    // EndMenu is paired only with a BeginMenu that returned true, as ImGui requires.
    ImGui::EndMenu();
  }
}

}  // namespace

// ---- recording ----

#if PIXORIA_TEST_SEAMS
const std::vector<DrawnItem>& drawn_items() { return g_drawn; }
void clear_drawn_items() { g_drawn.clear(); }
void record_item(std::string label, bool enabled) {
  // Reads the last submitted item's rectangle, so each call must come right after the item it
  // names.
  const ImVec2 a = ImGui::GetItemRectMin();
  const ImVec2 b = ImGui::GetItemRectMax();
  // With no current window the name falls back to empty; otherwise the root window's name is kept,
  // so items in the child bar are filed under the window that holds it.
  const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
  g_drawn.push_back(
      {std::move(label), enabled, a.x, a.y, b.x, b.y, window ? window->RootWindow->Name : ""});
}
#else
// Builds without the seams still compute labels but keep nothing.
void record_item(std::string, bool) {}
#endif

// ---- Image ----

std::vector<platform::dialogs::Filter> open_picture_filters() {
  // One "Images" choice listing every extension the loader reads, so the dialog shows all readable
  // pictures at once.
  platform::dialogs::Filter images{"Images", {}};
  for (const std::string_view ext : load_save::readable_extensions())
    images.extensions.emplace_back(ext);
  return {images};
}

std::vector<platform::dialogs::Filter> save_picture_filters() {
  // One choice per format, under its first extension; TGA and ICO are written when named but
  // not offered.
  std::vector<platform::dialogs::Filter> out{{"IFF Amiga (Deluxe Paint)", {"iff"}}};
  // Formats are visited in the table's order; a format with several extensions gets one choice,
  // since a later entry whose name is already in `out` is skipped.
  for (const auto& entry : codec::format_extensions()) {
    if (entry.format == codec::Format::Tga || entry.format == codec::Format::Ico) continue;
    const std::string label(codec::format_name(entry.format));
    if (std::ranges::none_of(out, [&](const auto& f) { return f.name == label; }))
      out.push_back({label, {std::string(entry.extension)}});
  }
  return out;
}

void open_picture(SharedState& shared, std::string& status) {
  const platform::dialogs::Answer path = platform::dialogs::open_file(open_picture_filters());
  // A cancelled dialog returns here and leaves `status` as it was.
  if (!path) return;
  CoreResult<void> loaded;
  {
    auto doc = shared.document.lock();
    loaded = doc->load_file(path->string());
  }
  // The lock is already released when the status text is built.
  status = loaded ? "ouvert : " + path->string() : loaded.error().text();
}

void save_picture(SharedState& shared, std::string& status) {
  const platform::dialogs::Answer path =
      platform::dialogs::save_file(save_picture_filters(), std::string(kSaveProposedName));
  if (!path) return;
  CoreResult<void> saved;
  {
    auto doc = shared.document.lock();
    saved = doc->save_file(path->string(), false, 1);
    // Marked saved only when the write succeeded, still under the same lock.
    if (saved) doc->mark_saved(false);
  }
  status = saved ? "enregistré : " + path->string() : saved.error().text();
}

void copy_page_to_spare(SharedState& shared) { shared.document.lock()->copy_to_spare(); }

void flip_page(SharedState& shared, bool horizontal) {
  auto doc = shared.document.lock();
  // The checkpoint comes first so undo restores the unflipped page.
  doc->checkpoint();
  if (horizontal) {
    doc->page.flip_x();
  } else {
    doc->page.flip_y();
  }
  // The page texture is rebuilt when the revision it was built from no longer matches.
  ++doc->revision;
}

// ---- Brosse ----

std::vector<op::Op> brush_transform_ops(BrushTransform transform) {
  // Each builder returns a one-element list for run_ops.
  std::vector<op::Op> ops;
  ops.emplace_back(op::BrushTransform{transform});
  return ops;
}

std::vector<op::Op> brush_rotate_ops(float angle) {
  std::vector<op::Op> ops;
  ops.emplace_back(op::BrushRotate{angle});
  return ops;
}

std::vector<op::Op> brush_shear_ops(float amount) {
  std::vector<op::Op> ops;
  ops.emplace_back(op::BrushShear{amount});
  return ops;
}

float clamp_rotate_angle(float angle) {
  // A NaN would come through std::clamp unchanged, so it is caught first; then 400 becomes 360 and
  // -720 becomes -360.
  if (std::isnan(angle)) return 0.0f;
  return std::clamp(angle, -360.0f, 360.0f);
}

std::string builtin_label(uint32_t size, bool round) {
  return (round ? "rond " : "carré ") + std::to_string(size);
}

void set_builtin_brush(SharedState& shared, uint32_t size, bool round) {
  // Built before the lock is taken, so the lock covers only the swap.
  Brush old = Brush::builtin(size, round);
  {
    auto doc = shared.document.lock();
    std::swap(doc->brush, old);
  }
  // The old brush is released here, after the lock.
}

// ---- Mode, Remplissage, Couleurs ----

std::string range_label(uint8_t low, uint8_t high) {
  return "gamme : registres " + std::to_string(low) + " à " + std::to_string(high);
}

void reset_default_palette(SharedState& shared) {
  auto doc = shared.document.lock();
  // Checkpoint first, so one undo brings back the previous palette; the revision bump makes the
  // page texture rebuild.
  doc->checkpoint();
  doc->palette = document::default_palette();
  ++doc->revision;
}

// ---- ImGui bodies ----

void menu_image(App& app) {
  SharedState& shared = *app.shared;
  // The ready flag is the item's `enabled`; when false the item is greyed and cannot open its
  // window.
  if (item("Nouvelle page / format d'écran…", kFormatWindowReady)) app.screen_format.open = true;
  if (item("Ouvrir…")) open_picture(shared, app.status);  // the item has closed the menu
  if (item("Enregistrer…")) save_picture(shared, app.status);
  if (item("Importer en page Amiga…", kImportWindowReady)) app.import_page.open = true;
  separator();
  if (item("Page de rechange (J)")) swap_spare_page(shared);
  if (item("Copier vers la rechange")) copy_page_to_spare(shared);
  if (item("Retourner horizontalement")) flip_page(shared, true);
  if (item("Retourner verticalement")) flip_page(shared, false);
  separator();
  if (item("Envoyer vers l'Amiga (port série)…", kSendWindowReady)) app.send_amiga.open = true;
  if (item("Convertir des visuels pour un jeu Amiga…", kConvertWindowReady)) {
    app.game_convert.open = true;
  }
  // Switching to the music workspace stops these menus being drawn from the next frame on.
  if (item("Musique (tracker ProTracker)…")) app.workspace = Workspace::Musique;
}

void menu_brosse_rotation(App& app) {
  // Brought into range before drawing, so a value set elsewhere, NaN included, shows within
  // -360..360; AlwaysClamp keeps dragged and typed values inside too.
  app.brush.rotate_angle = clamp_rotate_angle(app.brush.rotate_angle);
  ImGui::SetNextItemWidth(70.0f);
  ImGui::DragFloat("##angle_rotation", &app.brush.rotate_angle, 1.0f, -360.0f, 360.0f, "%.1f°",
                   ImGuiSliderFlags_AlwaysClamp);
  // The drag's label is hidden, so it is recorded under "angle".
  record_item("angle");
  ImGui::SameLine(0.0f, 6.0f);
  // The rotation uses the angle as it stands this frame.
  if (button("Rotation libre")) run_ops(app, brush_rotate_ops(app.brush.rotate_angle));
}

void menu_brosse_shear(App& app) {
  // Shears by +0.5 or -0.5; these are buttons, so the menu stays open for several shears in a row.
  if (button("Cisailler ⟋")) run_ops(app, brush_shear_ops(kShearAmount));
  ImGui::SameLine(0.0f, 6.0f);
  if (button("Cisailler ⟍")) run_ops(app, brush_shear_ops(-kShearAmount));
}

void menu_brosse_builtin(uint32_t size, SharedState& shared) {
  // Scopes the row's widget IDs under its size.
  ImGui::PushID(int(size));
  for (const bool round : {true, false}) {
    if (!round) ImGui::SameLine(0.0f, 6.0f);
    if (button(builtin_label(size, round).c_str())) set_builtin_brush(shared, size, round);
  }
  ImGui::PopID();
}

void menu_brosse(App& app) {
  for (const BrushTransformItem& t : kBrushTransformItems) {
    if (item(t.label)) run_ops(app, brush_transform_ops(t.transform));
  }
  if (item("Perspective…", kPerspectiveWindowReady)) app.perspective.open = true;
  menu_brosse_rotation(app);
  menu_brosse_shear(app);
  separator();
  // One row of round and square buttons per size, six rows.
  for (const uint32_t n : kBuiltinSizes) menu_brosse_builtin(n, *app.shared);
}

void menu_mode(SharedState& shared) {
  // The lock is held for the whole body, so each radio button is drawn and written against the
  // same state.
  auto doc = shared.document.lock();
  for (const auto& [label, mode] : kDrawModeItems) {
    if (ImGui::RadioButton(label, doc->draw_mode == mode)) doc->draw_mode = mode;
    record_item(label);
  }
}

void menu_remplissage(SharedState& shared) {
  auto doc = shared.document.lock();
  for (const FillItem& fill : toolbox_fill_items()) {
    if (ImGui::RadioButton(fill.label, doc->fill_kind == fill.kind)) doc->fill_kind = fill.kind;
    record_item(fill.label);
  }
  // A stored value above the cap shows at the cap, e.g. 12 shows as 8; it is written back only
  // when the slider changes.
  int dither = std::min<int>(doc->fill_dither, kMaxFillDither);
  if (ImGui::SliderInt("tramage", &dither, 0, kMaxFillDither, "%d", ImGuiSliderFlags_AlwaysClamp)) {
    // Clamped again before narrowing to uint8_t.
    doc->fill_dither = uint8_t(std::clamp<int>(dither, 0, kMaxFillDither));
  }
  record_item("tramage");
  const std::string range = range_label(doc->range_low, doc->range_high);
  ImGui::TextUnformatted(range.c_str());
  record_item(range);
}

void menu_couleurs(SharedState& shared, bool& cycling, bool& palette_open) {
  if (item("Palette…")) palette_open = true;
  // `cycling` is the App's cycling switch that the page view reads; a checkbox does not close its
  // menu itself, so it is closed here.
  if (ImGui::Checkbox("Cycle de couleurs (Tab)", &cycling)) ImGui::CloseCurrentPopup();
  record_item("Cycle de couleurs (Tab)");
  if (item("Palette par défaut")) reset_default_palette(shared);
}

std::vector<platform::dialogs::Filter> reference_picture_filters() {
  return {{"Images", {"png", "jpg", "jpeg", "webp", "bmp"}}};
}

void choose_paint_from_reference(App& app) {
  const platform::dialogs::Answer picture =
      platform::dialogs::open_file(reference_picture_filters());
  if (picture) start_paint_from_reference(app, picture->string());
}

void choose_speedpaint(App& app) {
  const platform::dialogs::Answer picture = platform::dialogs::open_file(
      {{"Images", {"png", "jpg", "jpeg", "webp"}}}, std::string("Image à peindre en vidéo"));
  // Nothing starts if either the picture or the video dialog is cancelled.
  if (!picture) return;
  const platform::dialogs::Answer video =
      platform::dialogs::save_file({{"Vidéo MP4", {"mp4"}}}, std::string("speedpaint.mp4"));
  if (video) start_speedpaint(app, picture->string(), video->string());
}

void choose_auto_cycle(App& app) {
  const platform::dialogs::Answer picture =
      platform::dialogs::open_file(reference_picture_filters());
  if (picture) start_auto_cycle(app, picture->string());
}

void menu_ia(App& app) {
  // The App keeps one job slot; items that would start a job are disabled while it is taken.
  const bool job_free = !app.job.has_value();
  // Each item closes the menu before its dialogs show.
  weak_label("Peindre");
  // Disabled while a painting run is going.
  if (item("Peindre d'après une image…", !app.painterly.running)) choose_paint_from_reference(app);
  if (item("Remplissage génératif…", job_free, "repeint la zone de la dernière brosse découpée")) {
    app.generative_fill.open = true;
  }
  if (item("Speedpaint (vidéo de la peinture)…", job_free)) choose_speedpaint(app);
  separator();
  weak_label("Animer");
  if (item("Cycle de couleurs automatique…", job_free,
           "eau, feu et lumières détectés et animés en registres de couleur")) {
    choose_auto_cycle(app);
  }
  // Disabled while a walk-cycle worker exists.
  if (item("Cycle de marche…", !app.walk_cycle.worker.has_value())) app.walk_cycle.open = true;
  separator();
  weak_label("Retoucher");
  // Disabled while the corrector thread is set.
  if (item("Correcteur d'art (proposition de l'IA)", !app.corrector_thread)) {
    start_art_corrector(app);
  }
  weak_label("Remastériser : boutons ✨ du curseur d'époque");
  separator();
  weak_label("Les IA branchées en MCP ont les mêmes outils.", true);
}

void menu_commandes(App& app) {
  if (item("Console DPaint (ARexx)…")) app.arexx_console.open = true;
  // The item has closed the menu before the dialog shows.
  if (item("Charger une macro .dprx / .rexx…")) choose_macro(app.arexx_console);
}

void menu_bar_contents(App& app) {
  ImGuiStyle& style = ImGui::GetStyle();
  // ItemSpacing is global style; it is saved here and restored at the end so other windows keep
  // theirs.
  const ImVec2 spacing = style.ItemSpacing;
  style.ItemSpacing.x = 4.0f;
  gras_label("Orvanel", 16.0f, kWhite);
  ImGui::SameLine();
  gras_label("Studio", 16.0f, kGreyBlue);
  style.ItemSpacing.x = 6.0f;
  // 14 points between the title and the first tab.
  ImGui::SameLine(0.0f, 6.0f + 8.0f);
  constexpr std::array<std::pair<const char*, Workspace>, 3> kTabs{{
      {"Dessin", Workspace::Dessin},
      {"Musique", Workspace::Musique},
      {"Jeux", Workspace::Jeux},
  }};
  for (const auto& [label, value] : kTabs) {
    if (tab_button(label, app.workspace == value)) app.workspace = value;
    // Each tab, the last included, is followed by SameLine; the next SameLine call replaces the
    // spacing, so 24 points separate the last tab from the menus.
    ImGui::SameLine();
  }
  ImGui::SameLine(0.0f, 6.0f + 18.0f);
  // Only the drawing workspace has menus.
  if (app.workspace == Workspace::Dessin) {
    bar_menu("Image", [&] { menu_image(app); });
    bar_menu("Brosse", [&] { menu_brosse(app); });
    bar_menu("Mode", [&] { menu_mode(*app.shared); });
    bar_menu("Remplissage", [&] { menu_remplissage(*app.shared); });
    bar_menu("Couleurs",
             [&] { menu_couleurs(*app.shared, app.cycling.on, app.palette_window.open); });
    bar_menu("IA", [&] { menu_ia(app); });
    bar_menu("Commandes", [&] { menu_commandes(app); });
  }
  style.ItemSpacing = spacing;
}

float top_bar_height(const App& app) {
  const float row = ImGui::GetFrameHeight();
  // Outside the drawing workspace the bar is just the menu row.
  if (app.workspace != Workspace::Dessin) return row;
  // The toolbar's groups add their 3-point margins around a row of buttons; a narrow window
  // flows them onto more rows.
  const float rows = float(std::max(app.toolbar_flow.rows, 1));
  const float group = row + 2 * 3.0f;
  return row + ImGui::GetStyle().ItemSpacing.y + 2.0f + rows * group +
         (rows - 1.0f) * ImGui::GetStyle().ItemSpacing.y;
}

void top_bar(App& app) {
#if PIXORIA_TEST_SEAMS
  // Cleared first so the record holds only this frame's items.
  clear_drawn_items();
#endif
  const float row = ImGui::GetFrameHeight();
  constexpr ImGuiWindowFlags kBarFlags = ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoScrollWithMouse |
                                         ImGuiWindowFlags_NoBackground;
  // Kept to place the toolbar below the bar.
  const float top = ImGui::GetCursorPosY();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_MenuBarBg, ImVec4(0, 0, 0, 0));
  // One frame tall, with no background and a transparent menu-bar colour so the parent window's
  // background shows through.
  const bool shown = ImGui::BeginChild("##barre_menus", ImVec2(0, row), false, kBarFlags);
  // The bar keeps no padding; its drop-down menus, begun inside it, take the theme's.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  // The menu bar is drawn only when the child is visible; EndChild is called either way, as
  // BeginChild requires.
  if (shown && ImGui::BeginMenuBar()) {
    menu_bar_contents(app);
    ImGui::EndMenuBar();
  }
  ImGui::EndChild();
  if (app.workspace == Workspace::Dessin) {
    // The same offset top_bar_height counts before the toolbar rows: bar row, item spacing and 2
    // points.
    ImGui::SetCursorPosY(top + row + ImGui::GetStyle().ItemSpacing.y + 2.0f);
    toolbar(app);
  }
}

}  // namespace pixoria::gui

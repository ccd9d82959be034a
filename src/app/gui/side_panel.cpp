/*
 * Draws the right panel of the drawing workspace. It has a palette card (current colours, a
 * clickable register grid, cycling controls), a document card and an Amiga card. side_facts copies
 * what the cards need under one short document lock, so drawing reads only that copy. A grid click
 * is held until the palette card closes, then applied under a second lock. Sizing and text rules
 * are pure functions that the ImGui code calls.
 */
#include "app/gui/side_panel.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "app/amiga/serie.hpp"
#include "app/gui/app.hpp"
#include "app/gui/menus.hpp"
#include "app/gui/theme.hpp"
#include "core/engine/numeric.hpp"

namespace pixoria::gui {
namespace {

// Colours packed as 0xRRGGBB, turned into ImGui colours by vec4 and u32.
constexpr uint32_t kGrey = 0x8890a0;
constexpr uint32_t kOrange = 0xf08a3c;
constexpr uint32_t kBlue = 0x5ca2ff;

// Splits the packed value into red, green and blue floats in 0..1 with the given alpha.
ImVec4 vec4(uint32_t rgb, float alpha = 1.0f) {
  return ImVec4(float((rgb >> 16) & 255) / 255.0f, float((rgb >> 8) & 255) / 255.0f,
                float(rgb & 255) / 255.0f, alpha);
}
// The same split into a packed ImU32, with alpha in 0..255.
ImU32 u32(uint32_t rgb, uint32_t alpha = 255) {
  return IM_COL32((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255, alpha);
}

}  // namespace

// Only an indexed page in an Amiga mode with no register above 31 gets 32 cells; a page in any
// other mode, an RGBA page or one using high registers gets 256.
uint32_t grid_register_count(ScreenMode mode, bool indexed, bool high_registers) {
  return document::is_amiga(mode) && indexed && !high_registers ? 32 : 256;
}

uint8_t depth_class(ScreenMode mode, bool indexed, bool high_registers) {
  // An RGBA page is class 2 in any mode; an indexed page follows the grid size: 32 cells give 0
  // and 256 give 1.
  if (!indexed) return 2;
  return grid_register_count(mode, indexed, high_registers) == 32 ? 0 : 1;
}

const char* depth_name(uint8_t depth) {
  switch (depth) {
    case 0:
      return "OCS · 32";
    case 1:
      return "AGA · 256";
    default:
      return "2026 · libre";
  }
}

std::string color_label(const Palette& palette, Color c) {
  // An RGBA colour shows only its value. A register is looked up in the palette passed in, which
  // is the cycled one while cycling runs.
  if (c.is_rgba()) return color::to_hex(c.word());
  return fmt::format("n° {}  {}", c.reg(), color::to_hex(color::register_rgba(palette, c.reg())));
}

std::string register_tooltip(const Palette& palette, uint8_t reg) {
  // The palette holds three bytes per register in red, green, blue order: register 12 reads bytes
  // 36 to 38.
  return fmt::format("registre {} · {:02X}{:02X}{:02X}", reg, palette[3 * reg],
                     palette[3 * reg + 1], palette[3 * reg + 2]);
}

float palette_cell_size(float available_width) {
  // Sixteen cells with 15 one-point gaps between them. Width 271 gives floor(256 / 16) = 16, and
  // width 100 gives 5, raised to 8. A NaN width needs its own test, because std::max(NaN, 8)
  // returns NaN.
  const float c = std::floor((available_width - 15.0f) / 16.0f);
  return std::isnan(c) ? 8.0f : std::max(c, 8.0f);
}

std::pair<float, float> palette_grid_size(float cell, uint32_t count) {
  // Rows round up: 32 registers make 2 rows and 256 make 16. With cell 16 and 32 registers the
  // grid is 271 × 34.
  const uint32_t rows = (count + 15) / 16;
  return {16.0f * cell + 15.0f, float(rows) * (cell + 1.0f)};
}

void apply_register_choice(Document& doc, uint8_t reg, bool background) {
  // On an RGBA page the colour comes from the document's own palette, not the cycled one the grid
  // shows.
  const Color c = doc.page.is_rgba() ? Color::from_rgba(color::register_rgba(doc.palette, reg))
                                     : Color::index(reg);
  (background ? doc.bg : doc.fg) = c;
}

std::string size_text(uint32_t width, uint32_t height) {
  return fmt::format("{} × {}", width, height);
}

std::string zoom_text(float zoom) {
  // A zoom of 1.5 gives "150 %".
  return fmt::format("{} %", numeric::round_to<int64_t>(double(zoom) * 100.0));
}

std::string frame_text(uint64_t index, uint64_t count) {
  // The index is zero-based, so index 0 of 3 frames reads "1 / 3".
  return fmt::format("{} / {}", index + 1, count);
}

std::string cycles_text(size_t active) {
  return active == 0 ? std::string("aucun") : fmt::format("{} plage(s)", active);
}

std::string pointer_text(const std::optional<std::pair<int32_t, int32_t>>& pixel) {
  return pixel ? fmt::format("{}, {}", pixel->first, pixel->second) : std::string("—");
}

SideFacts side_facts(App& app) {
  const PageFacts scan = page_facts(app);
  // Seconds since the cycling clock started; palette_at uses them to cycle the colours.
  const double t = std::chrono::duration<double>(Clock::now() - app.cycling.clock).count();
  SideFacts f;
  auto doc = app.shared->document.lock();
  f.shown = app.cycling.on ? doc->palette_at(t) : doc->palette;
  f.indexed = doc->page.is_indexed();
  f.width = doc->page.width();
  f.height = doc->page.height();
  f.fg = doc->fg;
  f.bg = doc->bg;
  // The scan belongs to the revision read a moment ago; an RGBA page needs none.
  const bool high = f.indexed && scan.indexed && scan.high_registers;
  f.registers = grid_register_count(doc->mode, f.indexed, high);
  f.depth = depth_class(doc->mode, f.indexed, high);
  f.active_cycles = size_t(std::count_if(doc->cycles.begin(), doc->cycles.end(),
                                         [](const auto& r) { return r.active; }));
  // A document with no frames counts as one, so the total never reads 0.
  f.frames = std::max<uint64_t>(doc->frames.size(), 1);
  f.frame_index = doc->frame_index;
  f.mode = doc->mode;
  return f;
}

void info_label(const char* name, const std::string& value) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::TextColored(vec4(kGrey), "%s", name);
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(value.c_str());
}

void fg_bg_labels(const SideFacts& facts) {
  // ImGui allows EndTable only after BeginTable returned true, so a false return skips the whole
  // table.
  if (!ImGui::BeginTable("couleurs_courantes", 2)) return;
  ImFont* mono = theme::font(theme::TextStyle::Monospace);
  const auto row = [&](const char* name, Color c) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(name);
    ImGui::TableNextColumn();
    // Without the monospace font the text is drawn in the current font.
    if (mono != nullptr) ImGui::PushFont(mono);
    ImGui::TextUnformatted(color_label(facts.shown, c).c_str());
    if (mono != nullptr) ImGui::PopFont();
  };
  row("1er plan", facts.fg);
  row("fond", facts.bg);
  ImGui::EndTable();
}

std::optional<std::pair<uint8_t, bool>> palette_grid(App& app, const SideFacts& facts,
                                                     float width) {
  // Later clicks in the loop overwrite earlier ones; on a single cell a right click wins over a
  // left click.
  std::optional<std::pair<uint8_t, bool>> chosen;
  const float c = palette_cell_size(width);
  const auto [gw, gh] = palette_grid_size(c, facts.registers);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (uint32_t i = 0; i < facts.registers; ++i) {
    const uint8_t reg = uint8_t(i);
    // Sixteen cells per row with one-point gaps: register 17 sits in column 1 of row 1.
    const ImVec2 lo(origin.x + float(i % 16) * (c + 1.0f), origin.y + float(i / 16) * (c + 1.0f));
    const ImVec2 hi(lo.x + c, lo.y + c);
    ImGui::SetCursorScreenPos(lo);
    // The ID keeps the buttons distinct, since every one of them has the label "reg".
    ImGui::PushID(int(i));
    ImGui::InvisibleButton("reg", ImVec2(c, c),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    const uint32_t w = color::register_rgba(facts.shown, reg);
    dl->AddRectFilled(lo, hi, IM_COL32(color::red(w), color::green(w), color::blue(w), 255), 2.0f);
    // Only a colour that is this very register gets an outline. The foreground's white outline is
    // drawn last, so it covers the blue one when both colours are the same register.
    if (facts.bg == Color::index(reg)) dl->AddRect(lo, hi, u32(kBlue), 2.0f, 0, 2.0f);
    if (facts.fg == Color::index(reg)) dl->AddRect(lo, hi, IM_COL32_WHITE, 2.0f, 0, 2.0f);
    if (hovered) {
      dl->AddRect(ImVec2(lo.x - 1, lo.y - 1), ImVec2(hi.x + 1, hi.y + 1), u32(kOrange), 2.0f, 0,
                  1.0f);
      ImGui::SetTooltip("%s", register_tooltip(facts.shown, reg).c_str());
      // A double click opens the palette editor on this register; its first click has already
      // chosen the register as the foreground.
      if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        app.palette_window.register_index = reg;
        app.palette_window.open = true;
      }
    }
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) chosen = std::pair{reg, false};
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) chosen = std::pair{reg, true};
    ImGui::PopID();
  }
  // The cells were placed at absolute positions, so the cursor goes back and a Dummy the size of
  // the whole grid reserves its place in the layout.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(gw, gh));
  return chosen;
}

void cycle_buttons(App& app) {
  if (ImGui::Button("Éditer…")) app.palette_window.open = true;
  ImGui::SameLine();
  const char* label = app.cycling.on ? "■ Cycle" : "▶ Cycle";
  // The push and the pop test the same flag, and the flag only changes after both, so they always
  // pair up.
  if (app.cycling.on)
    ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
  const bool clicked = ImGui::Button(label);
  if (app.cycling.on) ImGui::PopStyleColor();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "cycle de couleurs [Tab]");
  // The toggle comes after drawing, so this frame's label and colour match the state they were
  // drawn with.
  if (clicked) app.cycling.on = !app.cycling.on;
}

void document_info(App& app, const SideFacts& facts) {
  if (!ImGui::BeginTable("infos_document", 2)) return;
  info_label("Taille", size_text(facts.width, facts.height));
  info_label("Loupe", zoom_text(app.canvas.zoom));
  info_label("Image", frame_text(facts.frame_index, facts.frames));
  info_label("Cycles", cycles_text(facts.active_cycles));
  info_label("Pointeur", pointer_text(app.canvas.hover_pixel));
  ImGui::EndTable();
}

void document_section(App& app, const SideFacts& facts) {
  card("Document", [&](float) {
    chip(std::string(mode_label(facts.mode)).c_str(), kOrange);
    ImGui::SameLine();
    chip(depth_name(facts.depth), kBlue);
    document_info(app, facts);
  });
}

bool amiga_link_state(App& app) {
  // A link that ended on an error stays in the slot until it is stopped: it is not live.
  const auto stats = serie::live_status(*app.shared);
  // An absent status and a stopped link both show as offline.
  const bool live = stats && stats->running;
  const char* text = live ? "● en direct" : "○ hors ligne";
  ImGui::TextColored(vec4(live ? 0x78dc96 : kGrey), "%s", text);
  record_item(text);
  return live;
}

void amiga_buttons(App& app) {
  if (ImGui::Button("Envoyer…")) app.send_amiga.open = true;
  ImGui::SameLine();
  if (ImGui::Button("Jeu…")) app.game_convert.open = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "convertir des visuels pour un jeu Amiga");
  ImGui::SameLine();
  if (ImGui::Button("Musique…")) app.workspace = Workspace::Musique;
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("%s", "tracker ProTracker : le module que compose l'IA");
  }
}

void amiga_section(App& app) {
  card("Amiga", [&](float) {
    amiga_link_state(app);
    amiga_buttons(app);
  });
}

void side_panel(App& app) {
  const SideFacts facts = side_facts(app);
  std::optional<std::pair<uint8_t, bool>> chosen;
  card("Palette", [&](float inner) {
    fg_bg_labels(facts);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    chosen = palette_grid(app, facts, inner);
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    fitted_text("clic : 1er plan · droit : fond · double : éditer", inner, kGrey, TextFit::Wrap);
    cycle_buttons(app);
  });
  // The choice is applied after the card is drawn and under its own lock, so this frame's facts
  // still show the old colours.
  if (chosen) {
    auto doc = app.shared->document.lock();
    apply_register_choice(*doc, chosen->first, chosen->second);
  }
  document_section(app, facts);
  amiga_section(app);
}

void right_panel(App& app) {
  // ImGui requires EndChild whatever BeginChild returned.
  if (ImGui::BeginChild("panneau_droit_defilant", ImVec2(0.0f, 0.0f), false)) side_panel(app);
  ImGui::EndChild();
}

}  // namespace pixoria::gui

/*
 * Draws the games workshop, one frame at a time, starting from `atelier_frame`. A tab bar lists
 * the engines and holds the project popup. Below it, three columns show the current engine's
 * steps, the panel that engine draws for the chosen step, and the game column with preview, play
 * and build buttons, status and log. `Atelier` carries the engines, the current engine index, one
 * chosen step per engine and the preview cache. Each frame polls every engine and plays a build
 * that was started with a play request. The widgets after the frame code (cards, tiles, sliders,
 * thumbnails with a green-key background) are shared with the engines' panels.
 */
#include "app/gui/jeux/atelier.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/gui/items_seam.hpp"
#include "app/gui/jeux/combat.hpp"
#include "app/gui/jeux/shmup.hpp"
#include "app/gui/menus.hpp"
#include "app/gui/theme.hpp"
#include "app/settings.hpp"
#include "core/engine/utf8.hpp"
#include "core/formats/codec.hpp"
#include "platform/dialogs.hpp"

namespace pixoria::jeux {

namespace {

// The workshop's colours.
constexpr uint32_t kFond = 0x0E1015, kPanneau = 0x191C23, kLigne = 0x2E333F, kChoisi = 0x20242D,
                   kSurvol = 0x2A303A, kAccent = 0xF08A3C, kOrangeSombre = 0x964E1E,
                   kOccupe = 0x2A2F3A, kClair = 0xDEE2EA, kGris = 0x8890A0, kVert = 0x78DC96;

// Packs 0xRRGGBB with an alpha into an `ImU32`; alpha 0.5 gives lround(127.5) = 128.
ImU32 col(uint32_t rgb, float alpha = 1.0f) {
  return IM_COL32((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255,
                  static_cast<int>(std::lround(alpha * 255.0f)));
}
ImVec4 col4(uint32_t rgb) { return ImGui::ColorConvertU32ToFloat4(col(rgb)); }

// The panels are fixed in place and untitled. With `NoBringToFrontOnFocus`, clicking one does not
// reorder the workshop's windows.
constexpr ImGuiWindowFlags kFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;

template <class F>
void panneau(const char* id, ImVec2 pos, ImVec2 size, uint32_t fond, ImVec2 marge, F&& body,
             ImGuiWindowFlags extra = 0) {
  // The pushes here and the pops after `End` must stay balanced: three style vars and one colour.
  // `End` is called whatever `Begin` returned, as ImGui requires.
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, col4(fond));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, marge);
  if (ImGui::Begin(id, nullptr, kFlags | extra)) body();
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
}

void texte(ImDrawList* dl, ImFont* font, float size, ImVec2 left_centre, uint32_t rgb, float alpha,
           const char* text) {
  // Subtracts half the measured height so the text is vertically centred on left_centre.y.
  const ImVec2 ext = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
  dl->AddText(font, size, ImVec2(left_centre.x, left_centre.y - ext.y * 0.5f), col(rgb, alpha),
              text);
}

ImFont* proportionnelle() { return ImGui::GetFont(); }

void avis_atelier(const std::string& message) {
  // Wraps the notice 640 points to the right of the cursor.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640.0f);
  if (ImFont* gras = theme::gras_font(22)) ImGui::PushFont(gras);
  ImGui::TextUnformatted("Jeux : l'atelier complet est nécessaire");
  // This pops only when a bold font was pushed. It relies on `gras_font(22)` giving the same null
  // or non-null answer on both calls.
  if (theme::gras_font(22)) ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::TextWrapped("%s", message.c_str());
  ImGui::Dummy(ImVec2(0, 8));
  note(
      "Les moteurs de jeux construisent les disquettes avec des outils Python sous WSL, "
      "dessinent avec une IA d'images locale (ComfyUI) et lancent WinUAE. Le dessin, la musique "
      "et la conversion fonctionnent sans eux.");
  ImGui::PopTextWrapPos();
}

// One tab: a click when enabled.
bool onglets_widget(const char* titre, const char* sous_titre, bool choisi, bool actif) {
  ImFont* gras = theme::gras_font(16);
  ImFont* prop = proportionnelle();
  if (!gras) gras = prop;
  const float wt = gras->CalcTextSizeA(16, FLT_MAX, 0, titre).x;
  const float ws = prop->CalcTextSizeA(11, FLT_MAX, 0, sous_titre).x;
  // The tab is as wide as the wider of its title (16 pt) and subtitle (11 pt), plus 28 points of
  // margin, and always 44 points high.
  const ImVec2 size(std::max(wt, ws) + 28.0f, 44.0f);
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  ImGui::PushID(titre);
  // An inactive tab still takes its room and the mouse, but never reports a click or shows hover.
  const bool clicked = ImGui::InvisibleButton("##onglet", size) && actif;
  gui::note_item(("onglet:" + std::string(titre)).c_str());
  const bool hovered = actif && ImGui::IsItemHovered();
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p1(p0.x + size.x, p0.y + size.y);
  uint32_t titre_c = kGris, sous_c = kGris;
  // Inactive tabs draw their text at half opacity.
  float alpha = actif ? 1.0f : 0.5f;
  if (choisi) {
    dl->AddRectFilled(p0, p1, col(kChoisi), 8.0f);
    dl->AddRectFilled(ImVec2(p0.x + 10, p1.y - 3), ImVec2(p1.x - 10, p1.y), col(kAccent), 2.0f);
    titre_c = kClair;
    sous_c = kAccent;
  } else if (hovered) {
    dl->AddRectFilled(p0, p1, col(kSurvol, 0.5f), 8.0f);
  }
  texte(dl, gras, 16, ImVec2(p0.x + 14, p0.y + 15), titre_c, alpha, titre);
  texte(dl, prop, 11, ImVec2(p0.x + 14, p0.y + 32), sous_c, alpha, sous_titre);
  return clicked;
}

void menu_projet(Projet& projet, const std::filesystem::path& dossier,
                 std::optional<std::string>& message) {
  const std::vector<platform::dialogs::Filter> filtre = {{"Projet", {"json"}}};
  ImGui::PushItemWidth(260);
  // The title field is shown only when the project exposes an editable title.
  if (std::string* titre = projet.titre_mut()) {
    ImGui::TextColored(col4(kGris), "Titre du jeu");
    ImGui::InputText("##titre", titre);
    ImGui::Separator();
  }
  ImGui::PopItemWidth();
  if (ImGui::Selectable("Ouvrir un projet…", false, 0, ImVec2(260, 0))) {
    platform::dialogs::Request r;
    r.filters = filtre;
    r.folder = dossier;
    if (auto chosen = platform::dialogs::ask(std::move(r))) {
      projet.ouvrir(*chosen);
      // The panels keep showing the previous project: say that this one failed.
      if (!projet.erreur().empty()) message = projet.erreur();
    }
  }
  // Turns a save result into the status line: a fixed message on success, the error text
  // otherwise.
  auto dire = [&](const Fait& ok) { message = ok ? std::string("projet enregistré") : ok.error(); };
  if (ImGui::Selectable("Enregistrer", false, 0, ImVec2(260, 0))) dire(projet.enregistrer());
  if (ImGui::Selectable("Enregistrer sous…", false, 0, ImVec2(260, 0))) {
    platform::dialogs::Request r;
    r.kind = platform::dialogs::Kind::Save;
    r.filters = filtre;
    r.folder = dossier;
    if (auto chosen = platform::dialogs::ask(std::move(r))) dire(projet.enregistrer_sous(*chosen));
  }
}

void bouton_projet(Moteur& m) {
  Projet& projet = m.projet();
  const std::string* titre = projet.titre_mut();
  const std::string label =
      "Projet : " + (titre && !titre->empty() ? *titre : std::string("sans titre")) + "###projet";
  if (ImGui::Button(label.c_str())) ImGui::OpenPopup("menu_projet");
  gui::note_item("projet");
  std::optional<std::string> message;
  if (ImGui::BeginPopup("menu_projet")) {
    // The open and save dialogs start in the folder of the current project file.
    menu_projet(projet, projet.chemin().parent_path(), message);
    ImGui::EndPopup();
  }
  // The status is overwritten only when a menu action produced a message; otherwise the previous
  // status stays.
  if (message) m.etat().statut = *message;
}

void onglets_moteurs(Atelier& a) {
  for (size_t i = 0; i < a.moteurs.size(); ++i) {
    Moteur& m = *a.moteurs[i];
    // Each engine gets its tab hook every frame, before its tab is drawn.
    m.tab_hook();
    const std::string nom(m.nom());
    if (onglets_widget(nom.c_str(), "Amiga", a.courant == i, true)) a.courant = i;
    ImGui::SameLine();
  }
  // This placeholder tab is always inactive and never selected.
  onglets_widget("Beat'em up", "bientôt", false, false);
  ImGui::SameLine();
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 10);
  // The project button acts on the current engine, so `a.courant` must be a valid index into
  // `a.moteurs`.
  bouton_projet(*a.moteurs[a.courant]);
}

void ligne_etape(const Etape& e, size_t k, bool choisi, float width) {
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  // The step index disambiguates the rows' identical invisible-button IDs.
  ImGui::PushID(static_cast<int>(k));
  ImGui::InvisibleButton("##etape", ImVec2(width, 52));
  gui::note_item(("étape:" + std::string(e.titre)).c_str());
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p1(p0.x + width, p0.y + 52);
  const float mid = p0.y + 26;
  if (choisi) {
    dl->AddRectFilled(p0, p1, col(kChoisi), 8.0f);
    dl->AddRectFilled(ImVec2(p0.x, p0.y + 10), ImVec2(p0.x + 3, p1.y - 10), col(kAccent), 2.0f);
  } else if (hovered) {
    dl->AddRectFilled(p0, p1, col(kSurvol, 0.5f), 8.0f);
  }
  ImFont* gras13 = theme::gras_font(13);
  ImFont* gras15 = theme::gras_font(15);
  if (!gras13) gras13 = proportionnelle();
  if (!gras15) gras15 = proportionnelle();
  const ImVec2 c(p0.x + 24, mid);
  // A finished step shows a green disc with a tick. Otherwise the step shows its 1-based number in
  // a grey ring.
  if (e.faite) {
    dl->AddCircleFilled(c, 11, col(kVert, 0.85f));
    dl->AddLine(ImVec2(c.x - 5, c.y), ImVec2(c.x - 1.5f, c.y + 3.5f), col(kFond), 2.2f);
    dl->AddLine(ImVec2(c.x - 1.5f, c.y + 3.5f), ImVec2(c.x + 5, c.y - 4), col(kFond), 2.2f);
  } else {
    dl->AddCircle(c, 10.5f, col(kGris), 0, 1.5f);
    const std::string n = std::to_string(k + 1);
    const ImVec2 ext = gras13->CalcTextSizeA(13, FLT_MAX, 0, n.c_str());
    dl->AddText(gras13, 13, ImVec2(c.x - ext.x / 2, c.y - ext.y / 2), col(kClair), n.c_str());
  }
  const std::string titre(e.titre), detail(e.detail);
  texte(dl, gras15, 15, ImVec2(p0.x + 44, mid - 9), choisi ? kClair : kGris, 1, titre.c_str());
  texte(dl, proportionnelle(), 12, ImVec2(p0.x + 44, mid + 10), kGris, 1, detail.c_str());
}

void spinner() {
  // The arc's radius is 0.4 of a line height. It covers 4.2 radians and turns at 6 radians per
  // second of UI time.
  const float r = ImGui::GetTextLineHeight() * 0.4f;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(2 * r + 4, ImGui::GetTextLineHeight()));
  const ImVec2 c(p.x + r + 2, p.y + ImGui::GetTextLineHeight() / 2);
  const float t = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(c, r, t, t + 4.2f, 16);
  dl->PathStroke(col(kVert), 0, 2.0f);
}

void apercu_jeu(Atelier& a, Moteur& m, float width) {
  const auto ap = m.apercu();
  if (!ap) return;
  const std::string path = ap->chemin.string();
  const auto date = date_modif(ap->chemin);
  // The cached texture is reused only while the path and modification date match, so a rebuilt
  // preview is reloaded on the next frame.
  if (!reutilisable(a.apercu, path, date)) a.apercu = CacheApercu{path, date, image_texture(path)};
  const std::string legende(ap->legende);
  if (const auto& tex = a.apercu->texture; tex && tex->width() > 0) {
    // The height fits the column width at the image's aspect, capped at 55% of the remaining
    // height. The width is then recomputed from the height, so the cap keeps the aspect. For
    // example, a 320 by 200 image in a 400-point column gives h = 250; with 400 points left below,
    // the cap gives h = 220 and w = 352.
    const float h =
        std::min(width * static_cast<float>(tex->height()) / static_cast<float>(tex->width()),
                 0.55f * ImGui::GetContentRegionAvail().y);
    const float w = h * static_cast<float>(tex->width()) / static_cast<float>(tex->height());
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(w, h));
    gui::draw_texture(ImGui::GetWindowDrawList(), *tex, p0, ImVec2(p0.x + w, p0.y + h), 0xFFFFFFFF);
    ImGui::TextColored(col4(kGris), "%s", legende.c_str());
  } else {
    ImGui::TextColored(col4(kGris), "Pas encore construit : Jouer le construira.");
  }
}

bool bouton_jouer(const char* label, bool occupe, float width) {
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  // While a job runs the button still takes the mouse but never reports a click.
  const bool clicked = ImGui::InvisibleButton("##jouer", ImVec2(width, 52)) && !occupe;
  gui::note_item("jouer");
  const bool hovered = ImGui::IsItemHovered();
  // The background is grey while busy, the accent when hovered, and dark orange otherwise.
  const uint32_t fond = occupe ? kOccupe : hovered ? kAccent : kOrangeSombre;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p0, ImVec2(p0.x + width, p0.y + 52), col(fond), 10.0f);
  const float mid = p0.y + 26;
  dl->AddTriangleFilled(ImVec2(p0.x + 23, mid - 10), ImVec2(p0.x + 40, mid),
                        ImVec2(p0.x + 23, mid + 10), IM_COL32_WHITE);
  ImFont* gras = theme::gras_font(19);
  texte(dl, gras ? gras : proportionnelle(), 19, ImVec2(p0.x + 52, mid), 0xFFFFFF, 1, label);
  return clicked;
}

void colonne_jeu(Atelier& a, Moteur& m, float width) {
  EtatTravail& etat = m.etat();
  const bool occupe = etat.travail.has_value();
  const bool a_jour = m.est_a_jour();
  gui::section_heading("Le jeu");
  apercu_jeu(a, m, width);
  ImGui::Dummy(ImVec2(0, 10));
  const char* label = occupe && etat.jouer_apres ? "Construction…"
                      : a_jour                   ? "Jouer"
                                                 : "Construire et jouer";
  if (bouton_jouer(label, occupe, std::min(width, 420.0f))) {
    // The project is saved before any play or build; a failed save stops there and shows its
    // error.
    if (auto ok = m.projet().enregistrer(); !ok) {
      etat.statut = ok.error();
    } else if (a_jour) {
      if (auto played = m.jouer(); !played) etat.statut = played.error();
    } else {
      // Without an up-to-date build, this only starts the build and marks it. `atelier_frame`
      // launches the game when the build ends.
      etat.jouer_apres = true;
      m.construire();
    }
  }
  ImGui::Dummy(ImVec2(0, 6));
  if (occupe) {
    spinner();
    ImGui::SameLine();
  }
  // An explicit status wins; otherwise the line says whether the last build still matches the
  // project.
  const std::string statut = !etat.statut.empty() ? etat.statut
                             : a_jour             ? "Le jeu est à jour."
                                      : "Le projet a changé depuis la dernière construction.";
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(col4(occupe ? kVert : kGris), "%s", statut.c_str());
  gui::note_item("statut");
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::BeginDisabled(occupe);
  if (ImGui::Button("Reconstruire")) {
    if (auto ok = m.projet().enregistrer(); ok) {
      m.construire();
    } else {
      etat.statut = ok.error();
    }
  }
  gui::note_item("Reconstruire");
  ImGui::EndDisabled();
  ImGui::SameLine();
  // Writing a disk needs an idle engine and an up-to-date build.
  ImGui::BeginDisabled(occupe || !a_jour);
  if (ImGui::Button("Disquette .adf…")) {
    auto written = m.disquette();
    // An error goes to the status. A success with no path leaves the status unchanged.
    if (!written) {
      etat.statut = written.error();
    } else if (*written) {
      etat.statut = "disquette écrite : " + (*written)->string();
    }
  }
  gui::note_item("Disquette .adf…");
  ImGui::EndDisabled();
  // Checked after `EndDisabled`, this still refers to the disk button. The flag lets the tooltip
  // show while the button is disabled.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("une disquette qui démarre directement sur le jeu");
  }
  gui::section_heading("Commandes");
  note(std::string(m.description()));
  if (!etat.journal.empty() && ImGui::CollapsingHeader("Journal technique###journal")) {
    // The log's child window takes all the height left, so long logs scroll inside it.
    ImGui::BeginChild("##journal_texte", ImVec2(0, ImGui::GetContentRegionAvail().y));
    ImGui::PushStyleColor(ImGuiCol_Text, col4(kGris));
    ImGui::TextUnformatted(etat.journal.c_str());
    ImGui::PopStyleColor();
    ImGui::EndChild();
  }
}

void fenetre_atelier(Atelier& a) {
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float x0 = p0.x, y0 = p0.y, x1 = p0.x + avail.x, y1 = p0.y + avail.y;
  // The steps column is fixed at 230 points. The middle column takes what remains, clamped to
  // 420..660: a 1200-point region gives 970, clamped to 660, so the game column starts 890 points
  // in.
  const float milieu = std::clamp(x1 - x0 - 230.0f, 420.0f, 660.0f);
  const float l1 = x0 + 230.0f, l2 = l1 + milieu;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(x0, y0), ImVec2(l1, y1), col(kPanneau));
  dl->AddLine(ImVec2(l1, y0), ImVec2(l1, y1), col(kLigne), 1.0f);
  dl->AddLine(ImVec2(l2, y0), ImVec2(l2, y1), col(kLigne), 1.0f);

  Moteur& m = *a.moteurs[a.courant];
  // A reference, so a click on a step updates the engine's entry in `a.etapes` directly.
  size_t& etape = a.etapes[a.courant];

  // Steps.
  ImGui::SetCursorScreenPos(ImVec2(x0 + 10, y0 + 14));
  // The height is kept at least 1, because ImGui reads a size of 0 as filling the remaining room.
  ImGui::BeginChild("##etapes", ImVec2(210, std::max(y1 - y0 - 28, 1.0f)));
  gui::section_heading("Étapes");
  ImGui::Dummy(ImVec2(0, 4));
  const auto etapes = m.etapes();
  for (size_t k = 0; k < etapes.size(); ++k) {
    ligne_etape(etapes[k], k, k == etape, ImGui::GetContentRegionAvail().x);
    // This tests the row's invisible button, the last item `ligne_etape` submits.
    if (ImGui::IsItemClicked()) etape = k;
    ImGui::Dummy(ImVec2(0, 2));
  }
  ImGui::EndChild();

  // The step's panel, each step of each engine with its own scroll position.
  ImGui::SetCursorScreenPos(ImVec2(l1 + 16, y0 + 14));
  ImGui::PushID(static_cast<int>(a.courant));
  // The engine and step IDs give each engine–step pair its own child window and scroll position.
  // The step index is clamped so it fits the int ID.
  ImGui::PushID(static_cast<int>(std::min<size_t>(etape, INT32_MAX)));
  ImGui::BeginChild("##panneau_etape", ImVec2(milieu - 32, std::max(y1 - y0 - 28, 1.0f)));
  // Items leave 160 points for their labels but are never narrower than 120.
  ImGui::PushItemWidth(std::max(milieu - 32 - 160, 120.0f));
  m.ui_etape(etape);
  ImGui::PopItemWidth();
  ImGui::EndChild();
  ImGui::PopID();
  ImGui::PopID();

  // The game.
  const float w = std::max(x1 - 16 - (l2 + 16), 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(l2 + 16, y0 + 14));
  ImGui::BeginChild("##colonne_jeu", ImVec2(w, std::max(y1 - y0 - 28, 1.0f)));
  colonne_jeu(a, m, w);
  ImGui::EndChild();
}

}  // namespace

bool atelier_frame(Atelier& a, ImVec2 pos, ImVec2 size) {
  auto dir = settings::atelier_dir();
  // Without a workshop folder only the notice is drawn; engines are not polled and the frame
  // reports idle.
  if (!dir) {
    panneau("##jeux_avis", pos, size, kFond, ImVec2(40, 40), [&] { avis_atelier(dir.error()); });
    gui::write_items();
    return false;
  }
  for (auto& m : a.moteurs) {
    const auto ended = m->poll();
    // The game is launched only when `poll` reports an ended job with a true result and a play was
    // requested. The request is cleared first, so it fires once.
    if (ended && *ended && m->etat().jouer_apres) {
      m->etat().jouer_apres = false;
      if (auto ok = m->jouer(); !ok) m->etat().statut = ok.error();
    }
  }
  // This is computed after polling, so a job that ended this frame no longer counts as busy.
  const bool occupe = std::any_of(a.moteurs.begin(), a.moteurs.end(),
                                  [](const auto& m) { return m->etat().travail.has_value(); });
  // The bar is 44 points of tab plus 8 points of padding above and below.
  const float haut = 44.0f + 16.0f;
  // The project button sits lower than the tabs: without the flag the bar would show a scroll bar.
  panneau(
      "##jeux_onglets", pos, ImVec2(size.x, haut), kPanneau, ImVec2(14, 8),
      [&] { onglets_moteurs(a); },
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  panneau(
      "##jeux_atelier", ImVec2(pos.x, pos.y + haut), ImVec2(size.x, size.y - haut), kFond,
      ImVec2(0, 0), [&] { fenetre_atelier(a); },
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  // Writes the seam file after both panels, so the list covers every control noted this frame.
  gui::write_items();
  return occupe;
}

// ---- widgets ----

void cle_verte(std::span<uint8_t> rgba) {
  const auto vert = [](const uint8_t* p) {
    const float r = p[0], g = p[1], b = p[2];
    // A pixel counts as green when g exceeds 140 and is more than 1.35 times both r and b.
    return g > 140.0f && g > 1.35f * r && g > 1.35f * b;
  };
  // The first pixel decides: only when it is green is green taken as the background and cleared to
  // transparent. A buffer shorter than one pixel is left alone, and a trailing partial pixel is
  // never touched.
  if (rgba.size() < 4 || !vert(rgba.data())) return;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    if (vert(&rgba[i])) rgba[i + 3] = 0;
  }
}

float facteur(uint32_t w, uint32_t h, float max_w, float max_h) {
  // Takes the smaller of the two scales so the image fits both limits. The max with 1 avoids
  // dividing by zero. For example, 200 by 100 in a 150 by 150 box gives min(0.75, 1.5) = 0.75.
  return std::min(max_w / static_cast<float>(std::max(w, 1u)),
                  max_h / static_cast<float>(std::max(h, 1u)));
}

std::optional<gui::GuiTexture> image_texture(const std::string& path) {
  // A decode failure gives no texture. Otherwise the image is converted to RGBA, keyed, and
  // uploaded.
  auto image = codec::decode_file(path);
  if (!image) return std::nullopt;
  codec::Image rgba =
      codec::to_rgba(codec::ImageView(image->width, image->height, image->channels, image->pixels));
  cle_verte(rgba.pixels);
  gui::GuiTexture texture(path);
  texture.update_rgba(rgba.width, rgba.height, std::span<const uint8_t>(rgba.pixels));
  return texture;
}

void cache_images(Vignettes& cache, const std::string& path, float max_w, float max_h) {
  auto it = cache.find(path);
  // Failed loads are cached too, as empty entries, so a missing file is not decoded again every
  // frame.
  if (it == cache.end()) it = cache.emplace(path, image_texture(path)).first;
  if (!it->second) {
    ImGui::TextColored(col4(kGris), "image introuvable");
    gui::record_item("image introuvable:" + path);
    gui::note_item(("image introuvable:" + path).c_str());
    return;
  }
  const gui::GuiTexture& tex = *it->second;
  const float f = facteur(tex.width(), tex.height(), max_w, max_h);
  const ImVec2 size(static_cast<float>(tex.width()) * f, static_cast<float>(tex.height()) * f);
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  ImGui::Dummy(size);
  gui::record_item("vignette:" + path);
  gui::note_item(("vignette:" + path).c_str());
  gui::draw_texture(ImGui::GetWindowDrawList(), tex, p0, ImVec2(p0.x + size.x, p0.y + size.y),
                    0xFFFFFFFF);
}

std::string chemin_texte(const std::filesystem::path& path) {
  // Only the file name is shown, with invalid UTF-8 replaced.
  return utf8::lossy(path.filename().string());
}

void choisir_module(std::string& module) {
  ImGui::PushID("module");
  ImGui::AlignTextToFramePadding();
  // An empty module path means the game has no music.
  ImGui::TextUnformatted(module.empty() ? "sans musique" : chemin_texte(module).c_str());
  ImGui::SameLine();
  if (ImGui::Button("Choisir un module…")) {
    platform::dialogs::Request r;
    r.filters = {{"Module ProTracker", {"mod"}}};
    r.folder = settings::atelier_or_exe_dir() / "work" / "musique";
    if (auto chosen = platform::dialogs::ask(std::move(r))) module = chosen->string();
  }
  if (!module.empty()) {
    ImGui::SameLine();
    if (ImGui::Button("Retirer")) module.clear();
  }
  ImGui::PopID();
}

void carte(const char* titre, const std::function<void()>& body) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  // The body draws on channel 1 first. The background goes on channel 0 once the body's height is
  // known, and the merge puts it behind. This uses the draw list's own splitter, so it must not
  // run inside another split of that list.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(p0.x + 10, p0.y + 10));
  // The body's room ends at the inner margin on the right too: fields as wide as the room (a
  // description, a grid) stop there, not at the border.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float region = window->ContentRegionRect.Max.x, work = window->WorkRect.Max.x;
  window->ContentRegionRect.Max.x = window->WorkRect.Max.x = p0.x + w - 10;
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w - 20);
  gui::section_heading(titre);
  body();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  // Restores the window's right limits that were narrowed before the body; layout after the card
  // would otherwise stay narrowed.
  window->ContentRegionRect.Max.x = region;
  window->WorkRect.Max.x = work;
  const ImVec2 p1(p0.x + w, ImGui::GetItemRectMax().y + 10);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(p0, p1, col(kChoisi), 8.0f);
  dl->AddRect(p0, p1, col(kLigne), 8.0f, 0, 1.0f);
  dl->ChannelsMerge();
  // Rewinds the cursor and submits one item the card's full size, so the layout moves past the
  // card as a whole.
  ImGui::SetCursorScreenPos(p0);
  ImGui::Dummy(ImVec2(w, p1.y - p0.y));
  ImGui::Dummy(ImVec2(0, 6));
}

void tuile(float marge, float largeur, const std::function<void()>& body) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  // A splitter of its own: the tile may stand in a card, which splits the list already.
  ImDrawListSplitter couches;
  couches.Split(dl, 2);
  couches.SetCurrentChannel(dl, 1);
  // The whole tile is one group, laid out as one item of its row: the row then takes the height
  // of its tallest tile, whatever the order of the tiles in it.
  ImGui::BeginGroup();
  ImGui::SetCursorScreenPos(ImVec2(p0.x + marge, p0.y + marge));
  ImGui::BeginGroup();
  // With a positive width the tile is fixed and wraps inside its margins. Otherwise it grows to
  // its content plus the margin.
  if (largeur > 0) {
    ImGui::PushItemWidth(largeur - 2 * marge);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + largeur - 2 * marge);
  }
  body();
  if (largeur > 0) {
    ImGui::PopTextWrapPos();
    ImGui::PopItemWidth();
  }
  ImGui::EndGroup();
  const ImVec2 fin = ImGui::GetItemRectMax();
  const ImVec2 p1(largeur > 0 ? p0.x + largeur : fin.x + marge, fin.y + marge);
  couches.SetCurrentChannel(dl, 0);
  dl->AddRectFilled(p0, p1, col(kOccupe), 6.0f);
  couches.Merge(dl);
  ImGui::SetCursorScreenPos(p0);
  ImGui::Dummy(ImVec2(p1.x - p0.x, p1.y - p0.y));
  ImGui::EndGroup();
  gui::record_item("tuile");
}

void libelle(const std::string& text) {
  ImGui::TextUnformatted(text.c_str());
  gui::record_item(text);
}

bool curseur_court(const char* id, uint32_t& v, uint32_t lo, uint32_t hi, std::string_view unite) {
  const auto texte = [&](uint32_t n) { return std::to_string(n) + std::string(unite); };
  const float ecart = ImGui::GetStyle().ItemInnerSpacing.x;
  // Room for the widest value, so that the slider keeps its width as the value changes.
  const float place = ImGui::CalcTextSize(texte(hi).c_str()).x + ecart;
  ImGui::SetNextItemWidth(std::max(ImGui::CalcItemWidth() - place, 40.0f));
  // The format is empty, so the value is drawn as text beside the slider instead. `AlwaysClamp`
  // keeps v within lo..hi, and `NoInput` turns off typed entry.
  const bool change = ImGui::SliderScalar(id, ImGuiDataType_U32, &v, &lo, &hi, "",
                                          ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput);
  ImGui::SameLine(0, ecart);
  ImGui::TextUnformatted(texte(v).c_str());
  return change;
}

bool bouton_actif(const char* label, bool actif) {
  ImGui::BeginDisabled(!actif);
  const bool clicked = ImGui::Button(label);
  gui::record_item(label, actif);
  // The "~" prefix on a disabled button matches the seam file's marking of disabled controls.
  gui::note_item((actif ? std::string(label) : "~" + std::string(label)).c_str());
  ImGui::EndDisabled();
  return clicked;
}

void note(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, col4(kGris));
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

void texte_indice(const char* id, const char* hint, std::string& text, int lignes) {
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  ImGui::InputTextMultiline(id, &text,
                            ImVec2(-1, ImGui::GetTextLineHeight() * static_cast<float>(lignes) + 8));
  gui::note_item(id);
  // The hint is painted over the empty field only while it is not being edited.
  if (text.empty() && !ImGui::IsItemActive()) {
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    ImGui::GetWindowDrawList()->AddText(ImVec2(p0.x + pad.x, p0.y + pad.y), col(kGris), hint);
  }
}

std::optional<std::filesystem::path> choisir_image(std::vector<std::string> extensions,
                                                   const std::filesystem::path& folder) {
  platform::dialogs::Request r;
  r.filters = {{"Image", std::move(extensions)}};
  r.folder = folder;
  return platform::dialogs::ask(std::move(r));
}

Atelier moteurs(const std::function<void()>& reveil) {
  Atelier a;
  auto c = std::make_unique<combat::Combat>();
  auto s = std::make_unique<shmup::Shmup>();
  // The wake callback is shared by both engines' states and emulators.
  c->etat_.reveil = s->etat_.reveil = reveil;
  c->emulateur.reveil(reveil);
  s->emulateur.reveil(reveil);
  a.moteurs.push_back(std::move(c));
  // The combat engine takes index 0 and the shmup index 1; `a.etapes` holds one step per engine in
  // that order.
  a.moteurs.push_back(std::move(s));
  const Selection choix = selection(std::getenv("ORV_JEUX_MODULE"), std::getenv("ORV_JEUX_ETAPE"));
  a.courant = choix.moteur;
  a.etapes = {0, 0};
  // The step read from the environment applies only to the selected engine; the other starts at
  // step 0.
  a.etapes[a.courant] = choix.etape;
  return a;
}

}  // namespace pixoria::jeux

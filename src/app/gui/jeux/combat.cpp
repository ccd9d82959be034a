/*
 * Edits and builds a looping fight scene for the Amiga from a JSON project: the free functions
 * read and write the choreography steps (durations in frames at 60 per second, poses, positions),
 * and Combat ties them to the workspace. Combat keeps the loaded project in projet_, the running
 * job in etat_ and the thumbnail cache in vignettes, which is emptied whenever the pictures on
 * disk may have changed. Jobs (the python build, the AI pose) are started through lancer_travail,
 * and poll reloads the project once one ends. The panels edit projet_.donnees in place, one per
 * step of etapes, and the AI pose card saves the project before its job starts.
 */
#include "app/gui/jeux/combat.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/gui/items_seam.hpp"
#include "app/gui/menus.hpp"
#include "app/settings.hpp"
#include "core/engine/utf8.hpp"

namespace pixoria::jeux::combat {

namespace {

// The place used when a step names no place for a fighter, or has one lire_place cannot read: pose
// "garde", standing at 100 from the step's start to its end.
const Place kPlaceParDefaut{{"garde"}, {100, 100}};

}  // namespace

// ---- choreography pieces ----

std::optional<uint32_t> lire_duree(std::string_view text) {
  while (!text.empty() && text.back() == 's') text.remove_suffix(1);
  // Trailing 's' characters go before the trim, so "1,5 s" becomes "1,5", then "1.5" once the
  // comma is replaced.
  std::string t(utf8::trim(text));
  std::replace(t.begin(), t.end(), ',', '.');
  std::string_view digits = t;
  // std::from_chars takes no leading '+', so it is skipped here; a '-' is kept and its value
  // clamped below.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // Only text read whole is accepted ("1.5x" stops early and fails), and infinities and NaN are
  // refused.
  if (digits.empty() || r.ec != std::errc{} || r.ptr != digits.data() + digits.size() ||
      !std::isfinite(v)) {
    return std::nullopt;
  }
  // Seconds to frames, truncated and held to 1..600: "1,5 s" gives 90, "0" gives 1, "20" gives
  // 600.
  return static_cast<uint32_t>(std::clamp(v * 60.0, 1.0, 600.0));
}

// Frames of a step: 10 when "images" is missing or not an integer; signed values come back as they
// are, negatives included, and unsigned ones are capped at INT64_MAX.
int64_t duree_images(const json::Value& step) {
  const auto it = step.find("images");
  if (it == step.end()) return 10;
  // Unsigned numbers also count as integers, so they are excluded here and read as uint64_t below,
  // where a value above INT64_MAX cannot wrap.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_number_unsigned()) {
    return static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), INT64_MAX));
  }
  return 10;
}

Place place_de(const json::Value& step, const std::string& nom) {
  const auto it = step.find(nom);
  // A fighter missing from the step, or a place that does not parse, falls back to the default
  // place.
  if (it == step.end()) return kPlaceParDefaut;
  return lire_place(*it).value_or(kPlaceParDefaut);
}

// The text of the pose field: a single pose as it is, a list joined by ", " so that decouper_poses
// reads it back.
std::string texte_poses(const Poses& poses) {
  if (const auto* one = std::get_if<Poses::Une>(&poses.valeur)) return *one;
  std::string out;
  for (const auto& name : std::get<Poses::Liste>(poses.valeur)) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

Poses decouper_poses(std::string_view text) {
  Poses::Liste names;
  // The bound is inclusive so the piece after the last comma is read too; empty text gives one
  // empty piece, which is dropped.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = utf8::trim(text.substr(start, end - start));
    if (!piece.empty()) names.emplace_back(piece);
    start = end + 1;
  }
  // No name left (blank text or only commas) means the guard pose; "marche1, , marche2" gives a
  // list of two, "coup," a single pose.
  if (names.empty()) return {Poses::Une("garde")};
  if (names.size() == 1) return {Poses::Une(names.front())};
  return {std::move(names)};
}

// The caption under the grid: step count and total length. Steps without an integer "images" add
// nothing here, although duree_images counts them as 10.
std::string resume(const std::vector<json::Value>& sequence) {
  double images = 0;
  for (const auto& step : sequence) {
    const auto it = step.find("images");
    if (it == step.end()) continue;
    if (it->is_number_unsigned()) {
      images += static_cast<double>(it->get<uint64_t>());
    } else if (it->is_number_integer()) {
      images += static_cast<double>(it->get<int64_t>());
    }
  }
  // Frames over 60 give seconds: steps of 90 and 30 frames read "2 étapes · 2.0 s au total".
  return fmt::format("{} étapes · {:.1f} s au total, joué en boucle", sequence.size(),
                     images / 60.0);
}

const std::string& nom_affiche(const Personnage& p) { return p.titre.empty() ? p.nom : p.titre; }

// One line per project: each fighter's shown name, then its pose names in the order of its poses
// map.
std::string poses_disponibles(const std::vector<Personnage>& personnages) {
  std::string out = "Poses disponibles — ";
  for (size_t i = 0; i < personnages.size(); ++i) {
    if (i > 0) out += " · ";
    out += nom_affiche(personnages[i]) + " : ";
    bool first = true;
    for (const auto& [name, pose] : personnages[i].poses) {
      if (!first) out += ", ";
      out += name;
      first = false;
    }
  }
  return out;
}

void ajouter_texte(std::vector<json::Value>& sequence, int64_t numero) {
  // numero counts from 1; out of range, or a step that is not an object or already has a text,
  // leaves the sequence unchanged.
  if (numero < 1 || static_cast<uint64_t>(numero) > sequence.size()) return;
  json::Value& step = sequence[static_cast<size_t>(numero - 1)];
  if (step.is_object() && !step.contains("texte")) step["texte"] = "COMBAT !";
}

// The file name of a generated pose, "nom-pose.png", with separators and control characters turned
// into '-'.
std::string fichier_pose(std::string_view nom, std::string_view pose) {
  const auto sain = [](std::string_view part) {
    std::string out;
    for (size_t i = 0; i < part.size(); ++i) {
      const auto c = static_cast<unsigned char>(part[i]);
      const auto next = i + 1 < part.size() ? static_cast<unsigned char>(part[i + 1]) : 0;
      // Slashes, backslashes, ASCII controls and DEL become '-': "gob/lin" and "coup\n" give
      // "gob-lin-coup-.png".
      if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) {
        out += '-';
      } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080..U+009F
        out += '-';
        ++i;
      } else {
        out += part[i];
      }
    }
    return out;
  };
  return sain(nom) + "-" + sain(pose) + ".png";
}

// The pose names for the source combo, in map order; `source` is reset to the first of them when
// it names none, or emptied when there are no poses.
std::vector<std::string> noms_source(const Personnage& perso, std::string& source) {
  std::vector<std::string> noms;
  for (const auto& [nom, pose] : perso.poses) noms.push_back(nom);
  if (std::find(noms.begin(), noms.end(), source) == noms.end()) {
    source = noms.empty() ? std::string() : noms.front();
  }
  return noms;
}

// ---- engine ----

Combat::Combat() : Combat(settings::atelier_or_exe_dir()) {}

// The project opened at start is gobelin-squelette.json in the engine's projets folder under
// `racine`.
Combat::Combat(std::filesystem::path racine)
    : projet_(racine / "amiga" / "moteur-combat" / "projets" / "gobelin-squelette.json"),
      racine_(std::move(racine)) {}

std::filesystem::path Combat::dossier() const { return racine_ / "amiga" / "moteur-combat"; }

// The four steps and whether each is done; no project loaded leaves every step undone.
std::vector<Etape> Combat::etapes() {
  const auto& d = projet_.donnees;
  // Fighters count as done only with at least two of them, each with at least one pose, and every
  // pose picture on disk.
  bool persos = d && d->personnages.size() >= 2;
  for (size_t i = 0; persos && i < d->personnages.size(); ++i) {
    const auto& poses = d->personnages[i].poses;
    persos = !poses.empty() && std::all_of(poses.begin(), poses.end(),
                                           [](const auto& p) { return existe(p.second.image); });
  }
  return {{"Décor", "image, sol, piliers", d && existe(d->decor.image)},
          {"Personnages", "poses, l'IA en crée", persos},
          {"Chorégraphie", "qui fait quoi, et quand", d && !d->sequence.empty()},
          {"Habillage et son", "barres de vie, textes, musique", d.has_value()}};
}

// Always a preview: the picture the build writes under aga/stage, with its caption.
std::optional<Apercu> Combat::apercu() {
  return Apercu{dossier() / "aga" / "stage" / "apercu.png",
                "Six instants du combat, tels que le 68020 les affiche."};
}

std::optional<bool> Combat::poll() {
  // A start that waited for the emulator before it failed.
  if (auto e = emulateur.erreur()) etat_.statut = *e;
  auto r = poll_travail(etat_);
  if (!r) return std::nullopt;
  // The tools or the AI may have rewritten the project: show what is on disk.
  projet_.recharger();
  // Emptied so cache_images reads the pictures again, as the job may have rewritten them.
  vignettes.clear();
  return r->has_value();
}

// Up to date only when both files exist and the built program is no older than the project; a
// missing file means a build is due.
bool Combat::est_a_jour() {
  const auto program = date_modif(dossier() / "disque" / "ORVCombat");
  const auto project = date_modif(projet_.chemin());
  return program && project && *program >= *project;
}

void Combat::construire() {
  // set -e stops the script at the first failing command, so the build scripts never run after
  // orv_scene.py fails; both paths are quoted for the shell.
  const std::string script = "set -e; cd " + citer_sh(chemin_script(dossier() / "tools")) +
                             "; python3 orv_scene.py " + citer_sh(chemin_script(projet_.chemin())) +
                             "; python3 build_a1200.py; python3 build_a1200_demo.py";
  lancer_travail(etat_, "construction (environ 1 min)", ScriptConstruction{script}, ws);
}

// Runs the built program ORVCombat from the disque folder in WinUAE with its A1200 configuration.
Fait Combat::jouer() {
  return amiga::lancer_winuae(emulateur, "ORV-Combat-A1200.uae", dossier() / "disque", "ORVCombat",
                              lieux());
}

std::expected<std::optional<std::filesystem::path>, std::string> Combat::disquette() {
  const auto& d = projet_.donnees;
  // The disk takes the project's title, or "Combat" without a project or with an empty title.
  const std::string titre = d && !d->titre.empty() ? d->titre : "Combat";
  return amiga::ecrire_disquette(titre, "ORV-Combat", dossier() / "disque", {"ORVCombat"});
}

std::filesystem::path Combat::dossier_poses() const { return dossier() / "projets" / "poses"; }

// Builds the new pose and the job's parameters from the panel's fields: the trimmed name, a height
// of 100 by default, and the source pose's picture and height when ia_source names one of the
// fighter's poses.
Combat::DemandePose Combat::demande_pose(const Personnage& perso) const {
  DemandePose d{std::string(utf8::trim(nouvelle_pose)), {{}, 100}, {}};
  if (const auto it = perso.poses.find(ia_source); it != perso.poses.end()) {
    d.params.source = it->second.image;
    d.pose.hauteur = it->second.hauteur;
  }
  // The picture goes to the poses folder under a name from fichier_pose, and the job writes to
  // that same path.
  d.pose.image = (dossier_poses() / fichier_pose(perso.nom, d.nom)).string();
  d.params.path = d.pose.image;
  d.params.prompt = utf8::trim(description_ia);
  d.params.strong_key = perso.detourage_fort;
  return d;
}

void Combat::demander_pose(Personnage& perso) {
  DemandePose d = demande_pose(perso);
  std::error_code ignored;  // the job then fails to write its picture, and says so
  std::filesystem::create_directories(dossier_poses(), ignored);
  // The pose enters the project before the job starts, so the grid lists it at once; a pose of the
  // same name is replaced.
  perso.poses[d.nom] = d.pose;
  lancer_travail(etat_, "pose générée par l'IA", std::move(d.params), ws);
  vignettes.clear();
}

std::string_view Combat::description() const {
  return "Amiga 1200 de série (68020 14 MHz, 2 Mo de Chip, sans Fast). Le combat se joue tout "
         "seul, en boucle, avec sa musique et ses bruitages. Bouton droit de la souris : quitter.";
}

// ---- panels ----

namespace {

// The duration cell: a drag field in seconds; double-click or Ctrl+click types it, read by
// lire_duree (the drag field's own parser would take "1,5 s" otherwise).
struct SaisieDuree {
  // The ImGui id of the duration cell being typed into; 0 while every cell shows its drag field.
  ImGuiID id = 0;
  std::string texte;
  // Set when typing starts, so keyboard focus moves to the text field on its first frame only.
  bool focus = false;
};
// One state for the whole grid: a single duration cell is typed into at a time.
SaisieDuree g_saisie;

// The width of a field that shows `modele` whole, each "0" of it standing for the font's widest
// digit, with the frame's padding on both sides and a point for the text cursor.
float largeur_champ(std::string_view modele) {
  // The widest digit of the current font, so a field sized on "0" never clips another digit.
  float chiffre = 0;
  for (char c = '0'; c <= '9'; ++c) {
    const char s[2] = {c, 0};
    chiffre = std::max(chiffre, ImGui::CalcTextSize(s).x);
  }
  float w = 0;
  for (size_t i = 0; i < modele.size();) {
    if (modele[i] == '0') {
      w += chiffre;
      ++i;
      continue;
    }
    // The text between two '0's is measured in one piece: "00.0 s" is two digits, ".", one digit
    // and " s".
    const size_t j = std::min(modele.find('0', i), modele.size());
    w += ImGui::CalcTextSize(modele.data() + i, modele.data() + j).x;
    i = j;
  }
  return std::ceil(w + 2 * ImGui::GetStyle().FramePadding.x + 1);
}

// The last item for the window tests, under a label made only in builds that have them.
template <class... A>
void noter(fmt::format_string<A...> label, A&&... parts) {
#if PIXORIA_TEST_SEAMS
  // The label is formatted only in test builds; other builds ignore their arguments.
  gui::record_item(fmt::format(label, std::forward<A>(parts)...));
#else
  ((void)parts, ...);
  (void)label;
#endif
}

// The widest texts of the grid's fields: a duration up to 10.0 s, a position up to 1200.
constexpr std::string_view kDureeMax = "00.0 s", kPositionMax = "0000";

// The duration cell, edited in frames but shown in seconds; true when `images` changed.
bool champ_duree(int64_t& images) {
  // Taken inside the row's PushID, so each row's cell has its own id.
  const ImGuiID id = ImGui::GetID("##duree");
  const float largeur = largeur_champ(kDureeMax);
  if (g_saisie.id == id) {
    if (g_saisie.focus) ImGui::SetKeyboardFocusHere();
    g_saisie.focus = false;
    ImGui::SetNextItemWidth(largeur);
    const bool entered =
        ImGui::InputText("##duree_texte", &g_saisie.texte, ImGuiInputTextFlags_EnterReturnsTrue);
    // Typing ends on Enter or when the field loses focus; text lire_duree refuses, or the same
    // value, leaves `images` as it was.
    if (entered || ImGui::IsItemDeactivated()) {
      g_saisie.id = 0;
      if (auto v = lire_duree(g_saisie.texte); v && *v != images) {
        images = *v;
        return true;
      }
    }
    return false;
  }
  float secondes = static_cast<float>(images) / 60.0f;
  ImGui::SetNextItemWidth(largeur);
  // 0.25 frame per pixel of drag, from one frame to 10 s; NoInput turns off the field's own
  // typing, replaced below.
  const bool changed = ImGui::DragFloat(
      "##duree", &secondes, 0.25f / 60.0f, 1.0f / 60.0f, 10.0f, "%.1f s",
      ImGuiSliderFlags_NoInput | ImGuiSliderFlags_NoRoundToFormat | ImGuiSliderFlags_AlwaysClamp);
  const ImGuiIO& io = ImGui::GetIO();
  if (ImGui::IsItemHovered() &&
      (ImGui::IsMouseDoubleClicked(0) || (io.KeyCtrl && ImGui::IsMouseClicked(0)))) {
    // Double-click or Ctrl+click switches to typing, starting from the value with one decimal: 90
    // frames give "1.5".
    g_saisie = {id, fmt::format("{:.1f}", static_cast<double>(images) / 60.0), true};
  }
  if (!changed) return false;
  // Back to frames, truncated and held to 1..600: 1.5 s gives 90.
  images = static_cast<int64_t>(std::clamp(secondes * 60.0f, 1.0f, 600.0f));
  return true;
}

// Integer drag field held to lo..hi, typed values included.
bool drag_i32(const char* id, int32_t& v, int32_t lo, int32_t hi, float speed) {
  return ImGui::DragScalar(id, ImGuiDataType_S32, &v, speed, &lo, &hi, "%d",
                           ImGuiSliderFlags_AlwaysClamp);
}

bool drag_f32(const char* id, float& v, float lo, float hi, float speed) {
  return ImGui::DragFloat(id, &v, speed, lo, hi, "%.2f", ImGuiSliderFlags_AlwaysClamp);
}

}  // namespace

// Without a project, each step shows the load error; step indices past 2 show the dressing panel.
void Combat::ui_etape(size_t etape) {
  if (!projet_.donnees) {
    note(projet_.erreur());
    return;
  }
  Donnees& d = *projet_.donnees;
  switch (etape) {
    case 0:
      return ui_decor(d);
    case 1:
      return ui_personnages(d);
    case 2:
      return ui_choregraphie(d);
    default:
      return ui_habillage(d);
  }
}

void Combat::ui_decor(Donnees& d) {
  carte("Image du décor", [&] {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(chemin_texte(d.decor.image).c_str());
    ImGui::SameLine();
    if (ImGui::Button("Choisir…")) {
      // The dialog opens with no folder given; a cancel keeps the current picture.
      if (auto p = choisir_image({"png", "jpg", "jpeg", "webp"}, {})) d.decor.image = p->string();
    }
    ImGui::Checkbox("Doubler l'image en miroir (pour que la caméra puisse voyager)",
                    &d.decor.miroir);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Le sol commence à");
    ImGui::SameLine();
    // The ground line as a fraction of the picture's height, 0.40 to 0.95.
    ImGui::SliderFloat("##ligne_sol", &d.decor.ligne_sol, 0.40f, 0.95f, "%.2f");
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("hauteur du sol dans l'image (0,74 = aux trois quarts)");
    }
    ImGui::Checkbox("Piliers au premier plan (effet de profondeur)", &d.piliers);
  });
  if (ImGui::CollapsingHeader("Réglages avancés")) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5, 3));
    if (ImGui::BeginTable("avances", 2)) {
      const auto row = [](const char* label, auto&& field) {
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(label);
        ImGui::TableNextColumn();
        field();
      };
      row("Horizon (ligne de l'écran)", [&] { drag_i32("##horizon", d.horizon, 40, 210, 0.25f); });
      row("Ligne des pieds", [&] { drag_i32("##pieds", d.pieds, 100, 223, 0.25f); });
      // Only the second entry of vitesse_sol is edited here.
      row("Vitesse du sol au premier plan",
          [&] { drag_f32("##sol", d.vitesse_sol[1], 1.0f, 3.0f, 0.01f); });
      row("Vitesse des piliers",
          [&] { drag_f32("##piliers", d.vitesse_avant, 1.0f, 3.0f, 0.01f); });
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
  }
}

void Combat::ui_personnages(Donnees& d) {
  if (d.personnages.empty()) {
    ImGui::TextUnformatted("aucun personnage dans ce projet");
    return;
  }
  // The project may have been reloaded with fewer fighters, so the chosen index is brought back
  // into range.
  perso_choisi = std::min(perso_choisi, d.personnages.size() - 1);
  for (size_t i = 0; i < d.personnages.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    if (i > 0) ImGui::SameLine();
    const std::string& label = nom_affiche(d.personnages[i]);
    // Sized to its text so the fighters sit on one row as tabs.
    if (ImGui::Selectable(label.c_str(), perso_choisi == i, 0,
                          ImGui::CalcTextSize(label.c_str()))) {
      perso_choisi = i;
    }
    ImGui::PopID();
  }
  Personnage& perso = d.personnages[perso_choisi];
  std::optional<std::string> remplacer;
  carte("Poses", [&] {
    note("Chaque pose : son image et sa hauteur à l'écran (l'écran fait 224 lignes).");
    size_t k = 0;
    for (auto& [name, pose] : perso.poses) {
      ImGui::PushID(name.c_str());
      // Four thumbnails to a row: every fourth card starts a new line.
      if (k % 4 != 0) ImGui::SameLine();
      tuile(6, 104, [&] {
        cache_images(vignettes, pose.image, 92, 72);
        libelle(name);
        const uint32_t lo = 16, hi = 200;
        ImGui::SetNextItemWidth(92);
        ImGui::DragScalar("##hauteur", ImGuiDataType_U32, &pose.hauteur, 0.25f, &lo, &hi,
                          "%u px", ImGuiSliderFlags_AlwaysClamp);
        // Only the name is kept here; the dialog opens after the card is drawn.
        if (ImGui::SmallButton("Remplacer…")) remplacer = name;
      });
      ImGui::PopID();
      ++k;
    }
    ImGui::Checkbox(
        "Retirer aussi les ombres vertes (personnage sans vert : squelette, chevalier…)",
        &perso.detourage_fort);
    gui::record_item("Retirer aussi les ombres vertes");
  });
  if (remplacer) {
    if (auto p = choisir_image({"png"}, {})) {
      // The pose is looked up again and skipped when it no longer exists; the cache is emptied so
      // the new picture shows.
      if (auto it = perso.poses.find(*remplacer); it != perso.poses.end()) {
        it->second.image = p->string();
        vignettes.clear();
      }
    }
  }
  // The reload after the job reads the new pose from the file; a failed save is the user's next
  // save to mend.
  if (carte_pose_ia(perso, etat_.travail.has_value())) (void)projet_.enregistrer();
}

// The AI pose card; true when a generation was started, so the caller saves the project.
bool Combat::carte_pose_ia(Personnage& perso, bool occupe) {
  bool changee = false;
  carte("Ajouter une pose avec l'IA", [&] {
    // Taken each frame, as it may reset ia_source when its pose is gone.
    const std::vector<std::string> noms = noms_source(perso, ia_source);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5, 3));
    if (ImGui::BeginTable("pose_ia", 2, ImGuiTableFlags_SizingFixedFit)) {
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted("Nom de la pose");
      ImGui::TableNextColumn();
      ImGui::SetNextItemWidth(140);
      ImGui::InputText("##nouvelle_pose", &nouvelle_pose);
      gui::note_item("##nouvelle_pose");
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted("En partant de");
      ImGui::TableNextColumn();
      ImGui::SetNextItemWidth(140);
      // Noted from its place: once open, the last item is the combo's list.
      const ImVec2 face = ImGui::GetCursorScreenPos();
      // The field's rectangle is noted before the combo opens, because later the last item is the
      // list.
      gui::note_item("##ia_source", face, ImVec2(face.x + 140, face.y + ImGui::GetFrameHeight()));
      const bool ouvert = ImGui::BeginCombo("##ia_source", ia_source.c_str());
      if (ouvert) {
        for (const auto& nom : noms) {
          if (ImGui::Selectable(nom.c_str(), nom == ia_source)) ia_source = nom;
          gui::note_item(("source:" + nom).c_str());
        }
        ImGui::EndCombo();
      }
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    texte_indice("##description_ia",
                 "Ce que fait le personnage, en anglais de préférence. Ex. : jumps high, knees "
                 "bent, facing right",
                 description_ia, 2);
    // Disabled while a job runs, or while the description or the name is blank.
    const bool pret =
        !occupe && !utf8::trim(description_ia).empty() && !utf8::trim(nouvelle_pose).empty();
    if (bouton_actif("Générer la pose (environ 20 s)", pret)) {
      demander_pose(perso);
      changee = true;
    }
  });
  return changee;
}

void Combat::ui_choregraphie(Donnees& d) {
  carte("Étapes du combat", [&] {
    note(
        "Chaque ligne : sa durée, et pour chaque personnage sa pose et sa position (de → à). "
        "Plusieurs poses séparées par des virgules = elles s'enchaînent (marche).");
    std::optional<size_t> dupliquer, retirer;
    // A duration column, one per fighter, and one for the row buttons.
    const int columns = static_cast<int>(d.personnages.size()) + 2;
    const ImVec2 cellule(3, 2);
    // Fields tighter than elsewhere, so that two fighters fit the card without scrolling.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(4, ImGui::GetStyle().FramePadding.y));
    const float rangee = ImGui::GetFrameHeight() + 2 * cellule.y;
    const float position = largeur_champ(kPositionMax);
    // Each column as wide as what it shows; wider than the card (many fighters, a narrow
    // window), the grid scrolls sideways. Its height holds the rows and, when the grid scrolled on
    // the last frame, the scroll bar.
    ImGuiStorage* memoire = ImGui::GetStateStorage();
    const ImGuiID barre = ImGui::GetID("etapes_barre");
    // One header row plus a row per step: three steps give four rows, with room for the scroll bar
    // when last frame's grid scrolled sideways.
    const float hauteur = rangee * static_cast<float>(d.sequence.size() + 1) +
                          (memoire->GetBool(barre) ? ImGui::GetStyle().ScrollbarSize : 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, cellule);
    if (ImGui::BeginTable(
            "etapes", columns,
            ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_ScrollX,
            ImVec2(0, hauteur))) {
      // Read only after the table exists, so it sets the height of the next frame.
      memoire->SetBool(barre, ImGui::GetCurrentTable()->InnerWindow->ScrollMax.x > 0);
      ImGui::TableNextRow(ImGuiTableRowFlags_None, rangee);
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(ImVec4(0x88 / 255.0f, 0x90 / 255.0f, 0xA0 / 255.0f, 1), "durée");
      for (const auto& p : d.personnages) {
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(nom_affiche(p).c_str());
      }
      ImGui::TableNextColumn();
      for (size_t i = 0; i < d.sequence.size(); ++i) {
        json::Value& step = d.sequence[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow(ImGuiTableRowFlags_None, rangee);
        ImGui::TableNextColumn();
        // Shown held to 1..600, but written back to the step only when the field changes it.
        int64_t images = std::clamp<int64_t>(duree_images(step), 1, 600);
        if (champ_duree(images)) step["images"] = images;
        noter("durée:{}", i);
        for (const auto& p : d.personnages) {
          ImGui::TableNextColumn();
          ImGui::PushID(p.nom.c_str());
          // A fighter missing from the step shows the default place, and is written into the step
          // only once edited.
          Place place = place_de(step, p.nom);
          std::string text = texte_poses(place.pose);
          ImGui::SetNextItemWidth(122);
          bool changed = ImGui::InputText("##pose", &text);
          noter("pose:{}:{}", i, p.nom);
          ImGui::SameLine();
          ImGui::SetNextItemWidth(position);
          changed |= drag_i32("##de", place.x[0], 0, 1200, 0.25f);
          noter("de:{}:{}", i, p.nom);
          ImGui::SameLine();
          ImGui::TextUnformatted("→");
          ImGui::SameLine();
          ImGui::SetNextItemWidth(position);
          changed |= drag_i32("##a", place.x[1], 0, 1200, 0.25f);
          noter("à:{}:{}", i, p.nom);
          if (changed) {
            // The pose text is split again, so blank text saves "garde".
            place.pose = decouper_poses(text);
            step[p.nom] = json::write(place);
          }
          ImGui::PopID();
        }
        ImGui::TableNextColumn();
        if (ImGui::SmallButton("+")) dupliquer = i;
        noter("dupliquer:{}", i);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Dupliquer cette étape");
        ImGui::SameLine();
        if (ImGui::SmallButton("×")) retirer = i;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Retirer cette étape");
        noter("retirer:{}", i);
        ImGui::PopID();
      }
      ImGui::EndTable();
      gui::record_item("grille:etapes");
    }
    ImGui::PopStyleVar(2);
    if (dupliquer) {
      // Copied first, as the insert may reallocate the vector the step lives in.
      const json::Value copy = d.sequence[*dupliquer];
      d.sequence.insert(d.sequence.begin() + static_cast<ptrdiff_t>(*dupliquer) + 1, copy);
    } else if (retirer && d.sequence.size() > 1) {
      d.sequence.erase(d.sequence.begin() + static_cast<ptrdiff_t>(*retirer));
    }
    note(resume(d.sequence));
  });
  note(poses_disponibles(d.personnages));
}

void Combat::ui_habillage(Donnees& d) {
  carte("À l'écran", [&] {
    ImGui::Checkbox("Noms et barres de vie des combattants", &d.habillage);
    // Lives and their note are greyed while names and life bars are off.
    ImGui::BeginDisabled(!d.habillage);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Vies");
    ImGui::SameLine();
    curseur_court("##vies", d.vies, 1, 6);
    note(
        "Chaque pose « touche » ou « chute » retire une vie ; la barre fond en un quart de "
        "seconde.");
    ImGui::EndDisabled();
  });
  carte("Textes", [&] {
    note(
        "Affichés en grand au-dessus du combat, pendant toute l'étape. Majuscules et accents "
        "simples conseillés (police Impact).");
    std::optional<size_t> retirer;
    for (size_t i = 0; i < d.sequence.size(); ++i) {
      auto it = d.sequence[i].find("texte");
      // Only string texts are listed; a step with another kind of "texte" shows nothing here.
      if (it == d.sequence[i].end() || !it->is_string()) continue;
      ImGui::PushID(static_cast<int>(i));
      const std::string label = fmt::format("étape {}", i + 1);
      const float x = ImGui::GetCursorPosX();
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(ImVec4(0x88 / 255.0f, 0x90 / 255.0f, 0xA0 / 255.0f, 1), "%s",
                         label.c_str());
      ImGui::SameLine(x + 58);
      std::string copy = it->get<std::string>();
      ImGui::SetNextItemWidth(300);
      ImGui::InputText("##texte", &copy);
      // Written back only when changed, so untouched texts stay as they are.
      if (copy != it->get_ref<const std::string&>()) *it = copy;
      ImGui::SameLine();
      if (ImGui::SmallButton("×")) retirer = i;
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("Retirer ce texte");
      ImGui::PopID();
    }
    // Removed after the loop so the iterators over the steps stay valid.
    if (retirer) d.sequence[*retirer].erase("texte");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Ajouter un texte à l'étape");
    ImGui::SameLine();
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID id = ImGui::GetID("nouveau_texte");
    // The step number is kept in ImGui's state storage between frames, 1 at first.
    int numero = memory->GetInt(id, 1);
    ImGui::SetNextItemWidth(60);
    ImGui::DragInt("##nouveau_texte", &numero, 0.25f, 1,
                   std::max(static_cast<int>(std::min<size_t>(d.sequence.size(), INT32_MAX)), 1));
    memory->SetInt(id, numero);
    ImGui::SameLine();
    if (ImGui::Button("Ajouter")) ajouter_texte(d.sequence, numero);
  });
  carte("Musique", [&] {
    // The module is picked from the Musique tab's modules through choisir_module.
    choisir_module(d.module);
    note(
        "Un module de l'onglet Musique, joué par ptplayer. Bruitages tirés de la chorégraphie : "
        "la lame siffle à chaque attaque, le coup claque, les os s'éparpillent.");
  });
}

}  // namespace pixoria::jeux::combat

/*
 * Runs the shoot-'em-up engine. Its three step panels edit the loaded project's `Donnees`
 * (panoramas, sky, ship, enemies, boss, rules, music). Each AI button starts a picture job and
 * records in `attendue` which slot the picture fills and where it will be written; `poll` files
 * that picture into the project when the job succeeds, then saves and drops the thumbnails.
 * `construire` runs shmup_data.py from the tools folder on the project file, `est_a_jour` compares
 * the data file's time with the project's, and `jouer` and `disquette` hand the "disque" folder to
 * the Amiga helpers. Free helpers convert sky colours between hex text and bytes and build prompts
 * and file names.
 */
#include "app/gui/jeux/shmup.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "app/gui/items_seam.hpp"
#include "app/gui/menus.hpp"
#include "app/settings.hpp"
#include "core/engine/utf8.hpp"

namespace pixoria::jeux::shmup {

namespace {

// The engine subfolder that holds the default project caverne.json and the AI sprites.
constexpr const char* kProjets = "projets";

// An empty list counts as all present, so callers that need at least one picture test emptiness
// themselves.
bool tous_existent(const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    if (!existe(p)) return false;
  }
  return true;
}

// A remove request, carried out after its list is drawn.
void retirer(std::vector<std::string>& list, std::optional<size_t> index) {
  // An absent or out-of-range index leaves the list unchanged.
  if (index && *index < list.size()) list.erase(list.begin() + static_cast<ptrdiff_t>(*index));
}

// The sprite targets, in the order of their buttons.
struct CibleSprite {
  // `vue` and `sujet` go into the prompt, `mot` into the file name, and `attendue` tells `poll`
  // which slot receives the finished picture.
  Cible cible;
  const char* bouton;
  const char* vue;
  const char* sujet;
  const char* mot;
  Attendue attendue;
};
// The table's order is the order of the buttons in `ui_sprite`, and its first entry is the
// fallback of `cible_de`.
constexpr CibleSprite kCibles[] = {
    {Cible::Ennemi, "un ennemi", "side view facing LEFT", "enemy", "ennemi", Attendue::Ennemi},
    {Cible::Vaisseau, "le vaisseau", "side view facing RIGHT", "player spaceship", "vaisseau",
     Attendue::Vaisseau},
    {Cible::Boss, "le boss", "side view facing LEFT",
     "huge end-of-level boss, compact rounded silhouette", "boss", Attendue::Boss},
};

const CibleSprite& cible_de(Cible cible) {
  for (const auto& c : kCibles) {
    if (c.cible == cible) return c;
  }
  // Only reached for a `Cible` value outside the table; the enemy entry then serves.
  return kCibles[0];
}

void slider_u32(const char* id, uint32_t& v, uint32_t lo, uint32_t hi, const char* format) {
  // Beside a thumbnail the panel's item width would run past the card's inner margin.
  ImGui::SetNextItemWidth(std::min(ImGui::CalcItemWidth(), ImGui::GetContentRegionAvail().x));
  // SliderScalar takes its bounds by pointer, which is why `lo` and `hi` are passed by address.
  ImGui::SliderScalar(id, ImGuiDataType_U32, &v, &lo, &hi, format);
  gui::record_item(id);
}

}  // namespace

// Example: "#ff8000" reads "ff" at 1, "80" at 3 and "00" at 5, giving 255, 128, 0. With "#ff" only
// red is read, because the pair at 3 would need 5 bytes. The first byte is never looked at.
std::array<uint8_t, 3> couleur_hex(std::string_view text) {
  std::array<uint8_t, 3> out{};
  const auto coupe = [&](size_t i) {
    // Tests for a UTF-8 continuation byte: a pair that starts on one, or whose next byte is one,
    // would cut a multi-byte character, so that component stays 0.
    return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  for (size_t k = 0; k < 3; ++k) {
    const size_t at = 1 + 2 * k;
    if (at + 2 > text.size() || coupe(at) || coupe(at + 2)) continue;
    std::string_view pair = text.substr(at, 2);
    // from_chars refuses a sign, so one leading "+" is dropped first: "+f" reads as 15. "0g" stops
    // before the end and leaves 0.
    if (pair.front() == '+') pair.remove_prefix(1);
    uint8_t v = 0;
    const auto r = std::from_chars(pair.data(), pair.data() + pair.size(), v, 16);
    if (!pair.empty() && pair.front() != '-' && r.ec == std::errc{} &&
        r.ptr == pair.data() + pair.size()) {
      out[k] = v;
    }
  }
  return out;
}

std::string hex_couleur(const std::array<uint8_t, 3>& rgb) {
  // Lowercase two-digit pairs after "#", the layout `couleur_hex` reads back at offsets 1, 3 and
  // 5.
  return fmt::format("#{:02x}{:02x}{:02x}", rgb[0], rgb[1], rgb[2]);
}

// The drop-down's four values 0, 60, 100 and 160 map back to their own labels. Other values fall
// into the bracket above them, so 90 shows "normaux" and 200 shows "rares".
std::string_view face_cadence(uint32_t cadence) {
  if (cadence == 0) return "jamais";
  if (cadence <= 70) return "fréquents";
  if (cadence <= 120) return "normaux";
  return "rares";
}

Shmup::Shmup() : Shmup(settings::atelier_or_exe_dir()) {}

// `projet_` is declared before `racine_`, so it is built from `racine` before the move empties it.
Shmup::Shmup(std::filesystem::path racine)
    : projet_(racine / "amiga" / "moteur-shmup" / kProjets / "caverne.json"),
      racine_(std::move(racine)) {}

std::filesystem::path Shmup::dossier() const { return racine_ / "amiga" / "moteur-shmup"; }

std::vector<Etape> Shmup::etapes() {
  const auto& d = projet_.donnees;
  // The level is done with at least one panorama whose files all exist. The sprites need the ship,
  // at least one enemy, every enemy file and, when a boss is set, its file. The game step is done
  // as soon as the project loaded.
  const bool niveau = d && !d->niveau.empty() && tous_existent(d->niveau);
  const bool sprites = d && existe(d->vaisseau) && !d->ennemis.empty() &&
                       tous_existent(d->ennemis) && (d->boss.empty() || existe(d->boss));
  return {{"Niveau", "panoramas, ciel, défilement", niveau},
          {"Vaisseau et ennemis", "sprites et boss dessinés par l'IA", sprites},
          {"Partie", "vies, tirs, vagues, musique", d.has_value()}};
}

std::optional<Apercu> Shmup::apercu() {
  // The path is offered whether or not the preview has been built yet.
  return Apercu{dossier() / "disque" / "apercu.png", "Le début du niveau, en couleurs Amiga."};
}

std::optional<bool> Shmup::poll() {
  // A start that waited for the emulator before it failed.
  if (auto e = emulateur.erreur()) etat_.statut = *e;
  auto r = poll_travail(etat_);
  if (!r) return std::nullopt;
  // Cleared when any job ends, success or failure, so a later job cannot file a stale picture.
  const auto awaited = std::exchange(attendue, std::nullopt);
  // A failed job returns before saving, and the thumbnails stay as they were.
  if (!*r) return false;
  // The picture is filed only when its file really exists.
  if (auto& d = projet_.donnees; d && awaited && existe(awaited->second)) {
    const std::string path = awaited->second.string();
    switch (awaited->first) {
      case Attendue::Panorama:
        d->niveau.push_back(path);
        break;
      case Attendue::Vaisseau:
        d->vaisseau = path;
        break;
      case Attendue::Ennemi:
        d->ennemis.push_back(path);
        break;
      case Attendue::Boss:
        d->boss = path;
        break;
    }
  }
  (void)projet_.enregistrer();
  // Emptied so the panels reload pictures that may have changed on disk.
  vignettes.clear();
  return true;
}

bool Shmup::est_a_jour() {
  const auto disque = dossier() / "disque";
  const auto data = date_modif(disque / "shmup.dat");
  const auto project = date_modif(projet_.chemin());
  // Not up to date while the data file, the project or the executable ORVShmup has no readable
  // time.
  if (!data || !project || !date_modif(disque / "ORVShmup")) return false;
  // Equal times count as up to date.
  return *data >= *project;
}

void Shmup::construire() {
  // Both paths are quoted for the shell, so folders with spaces or quotes survive the "cd" and the
  // script argument.
  const std::string script = "cd " + citer_sh(chemin_script(dossier() / "tools")) +
                             " && python3 shmup_data.py " +
                             citer_sh(chemin_script(projet_.chemin()));
  // A build produces no picture, so `poll` must not file one when it ends.
  attendue.reset();
  lancer_travail(etat_, "construction", ScriptConstruction{script}, ws);
}

Fait Shmup::jouer() {
  return amiga::lancer_winuae(emulateur, "ORV-Shmup-A1200.uae", dossier() / "disque", "ORVShmup",
                              lieux());
}

std::expected<std::optional<std::filesystem::path>, std::string> Shmup::disquette() {
  const auto& d = projet_.donnees;
  // An empty or unloaded title falls back to "Shoot'em up".
  const std::string titre = d && !d->titre.empty() ? d->titre : "Shoot'em up";
  // The floppy gets exactly the executable and its data file from the "disque" folder.
  return amiga::ecrire_disquette(titre, "ORV-Shmup", dossier() / "disque",
                                 {"ORVShmup", "shmup.dat"});
}

std::string_view Shmup::description() const {
  return "Amiga 1200 de série. Joystick port 2 (WinUAE : flèches + Ctrl droit). Sans commande "
         "pendant 4 s, le pilote automatique fait la démo. Bouton droit de la souris : quitter.";
}

std::string prompt_panorama(std::string_view description) {
  return "16-bit pixel art side-scrolling shoot'em up level, Amiga game style like Project-X or "
         "Apidya, " +
         std::string(utf8::trim(description)) +
         " seen from the side: jagged ceiling along the top edge and ground along the bottom "
         "edge, the large middle area is empty pure black open space, horizontal panorama, crisp "
         "pixels, limited palette, no text, no spaceship";
}

std::string horodatage() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock before 1970 gives "0".
  return std::to_string(s < 0 ? 0 : s);
}

void Shmup::generer_panorama() {
  const std::string stem = "niveau-shmup-" + horodatage();
  // `poll` expects the job's first picture as "<stem>-0.png" in the workshop's references folder.
  attendue = {Attendue::Panorama, racine_ / "references" / (stem + "-0.png")};
  lancer_travail(etat_, "panorama dessiné par l'IA",
                 DemandeReference{prompt_panorama(description_panorama), stem}, ws);
}

std::string prompt_sprite(Cible cible, std::string_view description) {
  const CibleSprite& c = cible_de(cible);
  return fmt::format(
      "{} for a horizontal shoot'em up, {}, {}, bold simple chunky shape, bright colors, thick "
      "readable silhouette for a small Amiga sprite",
      utf8::trim(description), c.sujet, c.vue);
}

std::string fichier_sprite(Cible cible, std::string_view stamp) {
  return fmt::format("{}-{}.png", cible_de(cible).mot, stamp);
}

void Shmup::generer_sprite() {
  // Example: an enemy at second 1700000000 is written as projets/ennemi-1700000000.png.
  const std::filesystem::path file =
      dossier() / kProjets / fichier_sprite(cible_sprite, horodatage());
  jobs::SpritePoseParams p;
  p.path = file.string();
  p.prompt = prompt_sprite(cible_sprite, description_sprite);
  p.strong_key = true;
  // The target's `Attendue` decides the filing: the ship and boss replace their picture, an enemy
  // is appended.
  attendue = {cible_de(cible_sprite).attendue, file};
  lancer_travail(etat_, "sprite dessiné par l'IA", std::move(p), ws);
}

// ---- panels ----

namespace {

// A description field and its generate button, enabled while no job runs and the description
// holds more than white space; true on a click.
bool demande_ia(const char* id, const char* hint, std::string& description, const char* bouton,
                bool occupe) {
  texte_indice(id, hint, description);
  return bouton_actif(bouton, !occupe && !utf8::trim(description).empty());
}

}  // namespace

void Shmup::ui_panorama() {
  if (demande_ia("##panorama",
                 "Le lieu, en anglais de préférence. Ex. : frozen ice cavern with blue crystals",
                 description_panorama, "Générer le panorama (environ 30 s)",
                 etat_.travail.has_value())) {
    generer_panorama();
  }
}

void Shmup::ui_sprite() {
  for (const auto& c : kCibles) {
    // Every button after the first stays on the same row.
    if (c.cible != kCibles[0].cible) ImGui::SameLine();
    // Sized to its text, so one Selectable does not take the whole row.
    if (ImGui::Selectable(c.bouton, cible_sprite == c.cible, 0, ImGui::CalcTextSize(c.bouton))) {
      cible_sprite = c.cible;
    }
    gui::record_item(c.bouton);
    gui::note_item(c.bouton);
    // The chosen target is also recorded under "choisi:" plus its label, so the current choice can
    // be found among the recorded items.
    if (cible_sprite == c.cible) {
      gui::record_item(std::string("choisi:") + c.bouton);
      gui::note_item((std::string("choisi:") + c.bouton).c_str());
    }
  }
  if (demande_ia("##sprite",
                 "À quoi il ressemble, en anglais de préférence. Ex. : a tiny alien wasp drone, "
                 "bright cyan body, orange wings",
                 description_sprite, "Générer le sprite (environ 20 s)",
                 etat_.travail.has_value())) {
    generer_sprite();
  }
}

void Shmup::ui_etape(size_t etape) {
  // Without data, the panel shows only the project's error.
  if (!projet_.donnees) {
    note(projet_.erreur());
    return;
  }
  Donnees& d = *projet_.donnees;
  // Step 0 is the level, 1 the sprites and any other index the game rules, in the order of
  // `etapes`.
  if (etape == 0) {
    ui_niveau(d);
  } else if (etape == 1) {
    ui_vaisseau(d);
  } else {
    ui_partie(d);
  }
}

void Shmup::ui_niveau(Donnees& d) {
  carte("Panoramas du niveau", [&] {
    note(
        "Mis bout à bout, de gauche à droite. Le noir devient le ciel ; plafond et sol "
        "deviennent des tuiles 16 couleurs.");
    std::optional<size_t> gone;
    for (size_t i = 0; i < d.niveau.size(); ++i) {
      // Each row gets its own ID, so the repeated "Retirer" buttons stay distinct.
      ImGui::PushID(static_cast<int>(i));
      cache_images(vignettes, d.niveau[i], 420, 105);
      ImGui::SameLine();
      ImGui::BeginGroup();
      libelle(fmt::format("{}.", i + 1));
      if (ImGui::SmallButton("Retirer")) gone = i;
      ImGui::EndGroup();
      ImGui::PopID();
    }
    retirer(d.niveau, gone);
    if (ImGui::Button("Ajouter une image…")) {
      // The picker opens in the workshop's references folder, where AI panoramas are written.
      if (auto p = choisir_image({"png", "jpg", "jpeg", "webp"},
                                 settings::atelier_or_exe_dir() / "references")) {
        d.niveau.push_back(p->string());
      }
    }
  });
  carte("Dessiner un panorama avec l'IA", [&] { ui_panorama(); });
  carte("Ciel et défilement", [&] {
    const char* labels[2] = {"Ciel : près des roches", "au milieu"};
    for (size_t k = 0; k < 2; ++k) {
      ImGui::PushID(static_cast<int>(k));
      if (k > 0) ImGui::SameLine();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(labels[k]);
      ImGui::SameLine();
      // Read from the text each frame: an unreadable pair shows as 0 until the picker writes a
      // clean value back.
      const auto rgb = couleur_hex(d.ciel[k]);
      float c[3] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
      if (ImGui::ColorEdit3("##ciel", c, ImGuiColorEditFlags_NoInputs)) {
        std::array<uint8_t, 3> out{};
        for (size_t j = 0; j < 3; ++j) {
          // Rounds to nearest: 0.5 × 255 + 0.5 = 128.
          out[j] = static_cast<uint8_t>(std::clamp(c[j], 0.0f, 1.0f) * 255.0f + 0.5f);
        }
        d.ciel[k] = hex_couleur(out);
      }
      ImGui::PopID();
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Vitesse");
    ImGui::SameLine();
    curseur_court("##vitesse", d.vitesse, 1, 3, " px par image");
  });
}

void Shmup::ui_vaisseau(Donnees& d) {
  const auto projets = dossier() / kProjets;
  carte("Vaisseau du joueur", [&] {
    tuile(8, 0, [&] { cache_images(vignettes, d.vaisseau, 170, 70); });
    ImGui::SameLine();
    ImGui::BeginGroup();
    if (ImGui::Button("Remplacer…")) {
      if (auto p = choisir_image({"png"}, projets)) d.vaisseau = p->string();
    }
    // The box mirrors whether a height is set; ticking it starts at 14 lines, unticking clears it.
    bool epais = d.hauteur_vaisseau.has_value();
    if (ImGui::Checkbox("Épaissir (image très allongée)", &epais)) {
      d.hauteur_vaisseau = epais ? std::optional<uint32_t>(14) : std::nullopt;
    }
    // The slider exists only while a height is set, with a range of 8 to 24 lines.
    if (d.hauteur_vaisseau) slider_u32("##hauteur", *d.hauteur_vaisseau, 8, 24, "%u lignes");
    ImGui::EndGroup();
    note("32 pixels de large à l'écran, 15 couleurs (sprites matériels).");
  });
  carte("Ennemis", [&] {
    note(
        "16 x 16 pixels à l'écran ; les vagues alternent les types. Deux types gardent le plus "
        "de couleurs.");
    std::optional<size_t> gone;
    // The cells wrap onto a new line where the next one would pass the card's inner edge (the
    // end of the card's room).
    const float bord = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    for (size_t i = 0; i < d.ennemis.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      // Each cell is 96 wide. It goes on a new line when the previous item's right edge plus
      // spacing plus 96 passes `bord`: an edge of 400, spacing 8 and `bord` 500 give 504, so the
      // cell wraps.
      if (i > 0 && ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + 96 <= bord) {
        ImGui::SameLine();
      }
      tuile(6, 96, [&] {
        cache_images(vignettes, d.ennemis[i], 80, 64);
        libelle(fmt::format("type {}", i + 1));
        if (ImGui::SmallButton("Retirer")) gone = i;
      });
      ImGui::PopID();
    }
    retirer(d.ennemis, gone);
    if (ImGui::Button("Ajouter une image…")) {
      if (auto p = choisir_image({"png"}, projets)) d.ennemis.push_back(p->string());
    }
  });
  carte("Boss de fin de niveau", [&] {
    // The thumbnail and the life slider appear only once a boss is chosen.
    if (!d.boss.empty()) {
      tuile(8, 0, [&] { cache_images(vignettes, d.boss, 170, 110); });
      ImGui::SameLine();
    }
    ImGui::BeginGroup();
    if (ImGui::Button(d.boss.empty() ? "Choisir une image…" : "Remplacer…")) {
      if (auto p = choisir_image({"png"}, projets)) d.boss = p->string();
    }
    if (!d.boss.empty()) {
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted("Vie");
      ImGui::SameLine();
      slider_u32("##vie", d.boss_vie, 20, 150, "%u tirs");
      // Clearing the path removes the boss, and `etapes` then counts the sprites as done without
      // it.
      if (ImGui::SmallButton("Sans boss")) d.boss.clear();
    }
    ImGui::EndGroup();
    note(
        "Au bout de la carte, le décor s'arrête et le boss arrive (76 x 76 pixels au plus, "
        "dessiné dans le décor au blitter, 4 couleurs réservées). Vaincu, le niveau repart.");
  });
  carte("Créer un sprite avec l'IA", [&] { ui_sprite(); });
}

void Shmup::ui_partie(Donnees& d) {
  carte("Règles", [&] {
    if (ImGui::BeginTable("regles", 2)) {
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted("Vies");
      ImGui::TableNextColumn();
      curseur_court("##vies", d.vies, 1, 5);
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted("Tirs des ennemis");
      ImGui::TableNextColumn();
      // Copied so it can give `c_str` and be compared with each label.
      const std::string face(face_cadence(d.cadence_tir));
      if (ImGui::BeginCombo("##cadence", face.c_str())) {
        const std::pair<const char*, uint32_t> entries[] = {
            {"jamais", 0}, {"rares", 160}, {"normaux", 100}, {"fréquents", 60}};
        for (const auto& [label, value] : entries) {
          // The highlighted entry is the one whose label equals the closed face.
          if (ImGui::Selectable(label, face == label)) d.cadence_tir = value;
        }
        ImGui::EndCombo();
      }
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted("Écart entre les vagues");
      ImGui::TableNextColumn();
      // The gap between waves ranges from 80 to 300 pixels.
      slider_u32("##vagues", d.intervalle_vagues, 80, 300, "%u px");
      ImGui::EndTable();
    }
    note(
        "Tous les 8 ennemis abattus, une capsule P vient vers le vaisseau : l'arme monte d'un "
        "cran (un tir, éventail, éventail rapide) et redescend quand le vaisseau est touché.");
  });
  carte("Musique", [&] {
    // The module is picked from those of the Music tab and stored in `d.module`.
    choisir_module(d.module);
    note(
        "Un module de l'onglet Musique. Les bruitages prennent une voie le temps d'un tir ou "
        "d'une explosion.");
  });
}

}  // namespace pixoria::jeux::shmup

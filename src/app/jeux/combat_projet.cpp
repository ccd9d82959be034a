/*
 * Reads and writes the fighting game's project with the shared `Lecteur` and `Ecrivain`. Each
 * record has a table of `Champ` entries (the key, whether it is required, and a reader) that
 * `lire_record` works through. Plain fields go through `champ`, which reads into a member pointer,
 * while the nested lists and the pose map have their own readers. The writers emit every field in
 * a fixed order and append the top-level `autres` last. `lire_place` and `lire_poses` convert one
 * step's JSON value through the header's json descriptions and keep only the error message.
 */
#include "app/jeux/combat_projet.hpp"

namespace pixoria::jeux::combat {

namespace {

// M is a pointer to a member of T, so `champ<Decor, &Decor::image>` reads straight into `d.image`
// with the `Lecteur` overload for that member's type.
template <class T, auto M>
Lu champ(Lecteur& in, T& r) {
  return in.lire(r.*M);
}

// `element` yields false at the closing bracket, and `fermer` then consumes it. Each entry is read
// in place into a new back element.
Lu lire_retouches(Lecteur& in, Decor& d) {
  if (auto r = in.ouvrir('[', "a sequence"); !r) return r;
  while (true) {
    auto more = in.element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return in.fermer();
    if (auto r = in.lire(d.retouches.emplace_back()); !r) return r;
  }
}

// The second column marks the keys that must appear; for a background that is only "image".
const std::array<Champ<Decor>, 4> kDecor = {{
    {"image", true, champ<Decor, &Decor::image>},
    {"miroir", false, champ<Decor, &Decor::miroir>},
    {"ligne_sol", false, champ<Decor, &Decor::ligne_sol>},
    {"retouches", false, lire_retouches},
}};

const std::array<Champ<Pose>, 2> kPose = {{
    {"image", true, champ<Pose, &Pose::image>},
    {"hauteur", true, champ<Pose, &Pose::hauteur>},
}};

Lu lire_table_poses(Lecteur& in, Personnage& p) {
  if (auto r = in.ouvrir('{', "a map"); !r) return r;
  while (true) {
    auto key = in.cle();
    if (!key) return std::unexpected(key.error());
    if (!*key) return in.fermer();
    if (auto r = in.deux_points(); !r) return r;
    Pose pose;  // a name given twice keeps its last pose
    if (auto r = lire_record(in, pose, kPose, "struct Pose", true, nullptr); !r) return r;
    // operator[] then assignment, so a repeated name overwrites the earlier pose.
    p.poses[std::move(**key)] = std::move(pose);
  }
}

const std::array<Champ<Personnage>, 4> kPersonnage = {{
    {"nom", true, champ<Personnage, &Personnage::nom>},
    {"titre", false, champ<Personnage, &Personnage::titre>},
    {"detourage_fort", false, champ<Personnage, &Personnage::detourage_fort>},
    {"poses", true, lire_table_poses},
}};

Lu lire_personnages(Lecteur& in, Donnees& d) {
  if (auto r = in.ouvrir('[', "a sequence"); !r) return r;
  while (true) {
    auto more = in.element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return in.fermer();
    if (auto r = lire_record(in, d.personnages.emplace_back(), kPersonnage, "struct Personnage",
                             true, nullptr);
        !r) {
      return r;
    }
  }
}

Lu lire_sequence(Lecteur& in, Donnees& d) {
  if (auto r = in.ouvrir('[', "a sequence"); !r) return r;
  while (true) {
    auto more = in.element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return in.fermer();
    // Only objects are accepted as steps. Each step is kept whole as a json value, unchecked, and
    // `lire_place` reads it later.
    if (in.suivant() != '{') return in.mauvais_type("a map");
    auto step = in.valeur();
    if (!step) return std::unexpected(step.error());
    d.sequence.push_back(std::move(*step));
  }
}

Lu lire_decor(Lecteur& in, Donnees& d) {
  return lire_record(in, d.decor, kDecor, "struct Decor", true, nullptr);
}

const std::array<Champ<Donnees>, 12> kDonnees = {{
    {"titre", false, champ<Donnees, &Donnees::titre>},
    {"decor", true, lire_decor},
    {"horizon", false, champ<Donnees, &Donnees::horizon>},
    {"pieds", false, champ<Donnees, &Donnees::pieds>},
    {"vitesse_sol", false, champ<Donnees, &Donnees::vitesse_sol>},
    {"vitesse_avant", false, champ<Donnees, &Donnees::vitesse_avant>},
    {"piliers", false, champ<Donnees, &Donnees::piliers>},
    {"personnages", true, lire_personnages},
    {"sequence", true, lire_sequence},
    {"habillage", false, champ<Donnees, &Donnees::habillage>},
    {"vies", false, champ<Donnees, &Donnees::vies>},
    {"module", false, champ<Donnees, &Donnees::module>},
}};

void ecrire_decor(const Decor& d, Ecrivain& w) {
  w.objet();
  w.cle("image");
  w.chaine(d.image);
  w.cle("miroir");
  w.booleen(d.miroir);
  w.cle("ligne_sol");
  w.flottant(d.ligne_sol);
  w.cle("retouches");
  w.tableau();
  // Each retouche is written as a nested array of its six integers.
  for (const auto& entry : d.retouches) {
    w.tableau();
    for (const int32_t v : entry) w.entier(v);
    w.fin();
  }
  w.fin();
  w.fin();
}

void ecrire_pose(const Pose& p, Ecrivain& w) {
  w.objet();
  w.cle("image");
  w.chaine(p.image);
  w.cle("hauteur");
  w.naturel(p.hauteur);
  w.fin();
}

void ecrire_personnage(const Personnage& p, Ecrivain& w) {
  w.objet();
  w.cle("nom");
  w.chaine(p.nom);
  w.cle("titre");
  w.chaine(p.titre);
  w.cle("detourage_fort");
  w.booleen(p.detourage_fort);
  w.cle("poses");
  w.objet();
  // std::map iterates by key, so the poses come out sorted by name, whatever order they were read
  // in.
  for (const auto& [name, pose] : p.poses) {
    w.cle(name);
    ecrire_pose(pose, w);
  }
  w.fin();
  w.fin();
}

}  // namespace

LuT<Donnees> donnees_from_str(std::string_view text) {
  return lire_projet<Donnees>(text, [](Lecteur& in, Donnees& d) {
    // Only this top-level call passes `&d.autres`; the record readers above pass nullptr.
    return lire_record(in, d, kDonnees, "struct Donnees", false, &d.autres);
  });
}

void ecrire_donnees(const Donnees& d, Ecrivain& w) {
  w.objet();
  w.cle("titre");
  w.chaine(d.titre);
  w.cle("decor");
  ecrire_decor(d.decor, w);
  w.cle("horizon");
  w.entier(d.horizon);
  w.cle("pieds");
  w.entier(d.pieds);
  w.cle("vitesse_sol");
  w.tableau();
  for (const float v : d.vitesse_sol) w.flottant(v);
  w.fin();
  w.cle("vitesse_avant");
  w.flottant(d.vitesse_avant);
  w.cle("piliers");
  w.booleen(d.piliers);
  w.cle("personnages");
  w.tableau();
  for (const auto& p : d.personnages) ecrire_personnage(p, w);
  w.fin();
  w.cle("sequence");
  w.tableau();
  for (const auto& step : d.sequence) w.valeur(step);
  w.fin();
  w.cle("habillage");
  w.booleen(d.habillage);
  w.cle("vies");
  w.naturel(d.vies);
  w.cle("module");
  w.chaine(d.module);
  // The kept unknown keys go after all declared keys, before the object is closed.
  ecrire_autres(d.autres, w);
  w.fin();
}

LuT<Place> lire_place(const json::Value& v) {
  auto r = json::read<Place>(v);
  // Only the message of the json error is kept.
  if (!r) return std::unexpected(std::move(r.error().message));
  return std::move(*r);
}

LuT<Poses> lire_poses(const json::Value& v) {
  auto r = json::read<Poses>(v);
  if (!r) return std::unexpected(std::move(r.error().message));
  return std::move(*r);
}

}  // namespace pixoria::jeux::combat

#pragma once
// The "Jeux" workspace drawn each frame: the notice without a workshop, the engines' job polls
// and play-after-build, the tabs with the project menu, and the three columns (steps, the step's
// panel, the game). Also the widgets the engines' panels share.
#include <imgui.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/gui/jeux/moteur.hpp"
#include "app/gui/textures.hpp"

namespace pixoria::jeux {

// Pictures of a panel by path; none for a file that could not be loaded.
using Vignettes = std::map<std::string, std::optional<gui::GuiTexture>>;

// One frame of the workspace in the area at `pos` of `size`; true while a job runs (the window
// then repaints after 250 ms).
bool atelier_frame(Atelier& atelier, ImVec2 pos, ImVec2 size);

// The picture through the cache, scaled by one factor to fit max_w x max_h (enlarged too).
void cache_images(Vignettes& cache, const std::string& path, float max_w, float max_h);
// The picture file as a texture, its green key made transparent; none when it cannot be read.
std::optional<gui::GuiTexture> image_texture(const std::string& path);
// RGBA pixels keyed: when the top-left pixel is green, every green pixel gets alpha 0.
void cle_verte(std::span<uint8_t> rgba);
// The scale that fits w x h into max_w x max_h.
float facteur(uint32_t w, uint32_t h, float max_w, float max_h);
// The module picker row on a project's module path.
void choisir_module(std::string& module);
// The last component of a path as text, empty when it has none.
std::string chemin_texte(const std::filesystem::path& path);

// Panel pieces shared by the engines: a card around `body`, and a note in the grey text colour.
void carte(const char* titre, const std::function<void()>& body);
// The small card of a thumbnail (#2A2F3A, no border) with an inner margin; `largeur` 0 fits the
// content, else the card has that width.
void tuile(float marge, float largeur, const std::function<void()>& body);
// A label the headless tests can find.
void libelle(const std::string& text);
// A slider over a few whole values, its value and `unite` written after it: the handle of such a
// slider is as wide as one value and would cover a value written in its middle. True on a change.
bool curseur_court(const char* id, uint32_t& v, uint32_t lo, uint32_t hi,
                   std::string_view unite = "");
// A button drawn disabled unless `actif`; true on a click.
bool bouton_actif(const char* label, bool actif);
void note(const std::string& text);
// A multi-line text field, `lignes` high, showing `hint` while it is empty.
void texte_indice(const char* id, const char* hint, std::string& text, int lignes = 4);
// An open-file dialog with one "Image" filter, opened on `folder`.
std::optional<std::filesystem::path> choisir_image(std::vector<std::string> extensions,
                                                   const std::filesystem::path& folder);

}  // namespace pixoria::jeux

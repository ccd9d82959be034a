/*
 * Builds the tool catalogue at compile time and serves it at run time. Each entry of kTools pairs
 * a name and description with a call routine and a schema source, and both are derived from the
 * tool body's function-pointer type through BodyRecord. tool_router walks kTools once, asks each
 * spec for its input schema, and stores a Route that points back into the static array. Dispatch
 * later looks a Route up by name and calls its routine. That routine reads the parameter record
 * from the arguments, either parsed JSON or raw text, before the body runs. tools_array_json
 * renders the catalogue as the name-sorted tools/list array.
 */
#include "app/mcp/catalogue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <type_traits>

#include "app/crash.hpp"
#include "app/mcp/params/params.hpp"
#include "app/mcp/server.hpp"
#include "app/mcp/tools/amiga.hpp"
#include "app/mcp/tools/dpaint.hpp"
#include "app/mcp/tools/drawing.hpp"
#include "app/mcp/tools/intro.hpp"
#include "app/mcp/tools/jobs.hpp"
#include "app/mcp/tools/mod_amiga.hpp"
#include "app/mcp/tools/music.hpp"
#include "app/mcp/tools/page.hpp"
#include "app/mcp/tools/retro.hpp"
#include "app/mcp/tools/scene.hpp"
#include "app/mcp/tools/serie.hpp"
#include "app/mcp/tools/suggestion.hpp"

namespace pixoria::mcp {

namespace {

// The tool's record read from the call's arguments, or the invalid-parameters error ("failed to
// deserialize parameters: ...") that dispatch turns into an error result.
template <class P>
std::expected<P, ErrorRecord> read_record(const CallContext& ctx) {
  // The raw text takes priority. When the framing fast path kept the arguments object unparsed,
  // `ctx.arguments` is null, so reading the parsed value would find no arguments at all.
  auto record = ctx.arguments_text.empty() ? params::read<P>(ctx.arguments)
                                            : params::read_text<P>(ctx.arguments_text);
  // No error data is attached. Dispatch checks the kInvalidParams code together with the message's
  // prefix to decide whether the caller gets a tool error result or a protocol error.
  if (!record) return std::unexpected(ErrorRecord{kInvalidParams, record.error(), std::nullopt});
  return std::move(*record);
}

// The record a tool body takes after the shared state: `ToolResult draw(SharedState&,
// DrawParams)` takes DrawParams, `ToolResult undo(SharedState&)` none (void).
// A body that takes the server (`ToolResult intro_disk_body(McpServer&, IntroDiskParams)`) gets
// the whole server: its bridge folder or the interpreter state as well as the shared state.
template <class Body>
struct BodyRecord;
// Only these four signatures are accepted. A body of any other shape, such as one taking a const
// shared state or a third parameter, names the undefined primary template, and the build fails.
template <>
struct BodyRecord<ToolResult (*)(SharedState&)> {
  using type = void;
  // `server` tells run_body whether to pass the whole McpServer or only the shared state it holds.
  static constexpr bool server = false;
};
template <>
struct BodyRecord<ToolResult (*)(McpServer&)> {
  using type = void;
  static constexpr bool server = true;
};
// remove_cvref_t turns `const P&` into P. The reader therefore builds a plain P, which is then
// moved into the body whether the body takes it by value or by reference.
template <class P>
struct BodyRecord<ToolResult (*)(SharedState&, P)> {
  using type = std::remove_cvref_t<P>;
  static constexpr bool server = false;
};
template <class P>
struct BodyRecord<ToolResult (*)(McpServer&, P)> {
  using type = std::remove_cvref_t<P>;
  static constexpr bool server = true;
};

// The call routine of a built tool: its record is read first (a tool without one never looks at
// the arguments), then the body runs on the server's shared state.
template <auto Body>
ToolOutcome run_body(const CallContext& ctx) {
  using P = typename BodyRecord<decltype(Body)>::type;
  // This is bound before the branch, even for bodies that never use it. Because `ctx.server.state`
  // is dereferenced on every call, the server's state must always be set.
  SharedState& state = *ctx.server.state;
  // The branch is chosen at compile time. Each instantiation contains a single call, and a
  // record-less body never touches the arguments.
  if constexpr (std::is_void_v<P> && BodyRecord<decltype(Body)>::server) {
    return Body(ctx.server);
  } else if constexpr (std::is_void_v<P>) {
    return Body(state);
  } else {
    // The record is read before the body is entered. A call whose arguments fail to read returns
    // here, and the body never runs for it.
    auto record = read_record<P>(ctx);
    // The error is moved out unchanged, so it keeps the invalid-parameters code and message prefix
    // that dispatch tests for.
    if (!record) return std::unexpected(std::move(record.error()));
    if constexpr (BodyRecord<decltype(Body)>::server) {
      return Body(ctx.server, std::move(*record));
    } else {
      return Body(state, std::move(*record));
    }
  }
}

// The call routine of a tool whose work is not in this build yet: its record is read as the real
// body will read it, then the call answers that the tool is not available.
template <class P>
ToolOutcome pending_body(const CallContext& ctx) {
  // A pending tool that has a record still rejects malformed arguments with the invalid-parameters
  // error. Only well-formed calls reach the not-available answer.
  if constexpr (!std::is_void_v<P>) {
    if (auto record = read_record<P>(ctx); !record) {
      return std::unexpected(std::move(record.error()));
    }
  }
  // The answer is a tool error result, not a protocol error, and it is built from the name in the
  // context. For example, a pending `foo` answers `foo : pas encore disponible`.
  return error_result(fmt::format("{} : pas encore disponible", ctx.name));
}

// This is a plain function so that its address fits SchemaSource, like the per-record schema
// sources.
schemas::Outcome no_record_schema() { return schemas::empty_object_schema(); }

// Builds one spec in a constant expression. The record's type id becomes params_type, which
// tool_router prints if the schema fails its check; record-less tools leave it empty.
template <class P>
constexpr ToolSpec entry(std::string_view name, std::string_view description, CallRoutine call) {
  if constexpr (std::is_void_v<P>) {
    return ToolSpec{name, description, "", &no_record_schema, call};
  } else {
    return ToolSpec{name, description, json::Record<P>::id, &schemas::record_input_schema<P>, call};
  }
}

// A built tool, its record taken from its body's signature.
template <auto Body>
constexpr ToolSpec built(std::string_view name, std::string_view description) {
  // The record type, the schema and the call routine all come from the body's pointer type. As a
  // result, a tool cannot be published with a schema that disagrees with the record its body
  // reads.
  return entry<typename BodyRecord<decltype(Body)>::type>(name, description, &run_body<Body>);
}

// A tool still to come, reading record P (void: none).
template <class P = void>
constexpr ToolSpec pending(std::string_view name, std::string_view description) {
  // The record is named explicitly by the caller, because there is no body to deduce it from.
  return entry<P>(name, description, &pending_body<P>);
}

// Names and descriptions are string_views into string literals. The catalogue's map keys view
// these same bytes, so the keys stay valid for the whole program. Array order is the registration
// order, but tools/list sorts by name and does not follow it.
constexpr std::array kTools = {
    built<&draw>(
        "draw",
        "Dessine sur la page : liste d'opérations (pixel, line, polyline, rect, ellipse, circle, "
        "polygon, curve, fill, gradient, airbrush, clear, set_palette, stamp, cut_brush, "
        "builtin_brush, brush_transform, set_draw_mode, set_fill, set_range, set_colors, "
        "set_cycles, paint, set_symmetry, set_stencil, set_translucency, set_grid, text, "
        "brush_rotate, brush_shear, add_frames, goto_frame, delete_frame, set_fps, layer_begin, "
        "layer_end, blur, noise). `paint` = peinture HD anticrénelée : formes "
        "rect/ellipse/polygon/path (trait épais), dégradés linéaires orientés ou radiaux avec "
        "alpha, fusion add (lumière) / multiply (ombre). Coordonnées en pixels, origine en haut à "
        "gauche. En mode Amiga, les couleurs #rrggbb prennent le registre le plus proche. Le lot "
        "entier s'annule en une fois."),
    built<&paint_from_reference_body>(
        "paint_from_reference",
        "Peint la page d'après une image de référence, en touches de pinceau courbes du plus gros "
        "au plus fin (comme un peintre) : la fenêtre montre la peinture se construire passe après "
        "passe. Fonctionne en mode PC (couleurs libres) ; la référence est mise à l'échelle de la "
        "page."),
    built<&era_tool>("era",
                     "Curseur d'époque : passe la page en OCS 1985 (32 couleurs, palette 12 bits), "
                     "AGA 1993 (256 couleurs) ou peinture 2026, à partir de la meilleure version "
                     "connue de l'image (allers-retours sans perte). Descendre est un calcul "
                     "instantané ; pour monter au-dessus de la source, utiliser remaster."),
    built<&remaster_tool>(
        "remaster",
        "Remastérise la page vers une époque plus récente avec l'IA locale (Qwen-Image) "
        ": sprite OCS 32 couleurs -> AGA 256 couleurs (mêmes formes, mêmes dimensions, "
        "les registres d'origine gardent leur numéro : compatible avec le code d'un jeu "
        "ECS), ou image Amiga -> peinture 2026. ~40 s."),
    built<&walk_cycle_tool>(
        "walk_cycle",
        "Cycle de marche à partir d'un seul personnage : l'IA locale efface le personnage du décor "
        "(sauf fond uni), génère ses poses de marche de profil, puis chaque pose devient une image "
        "de l'animation, calée sur la ligne des pieds, à la même échelle, dans la palette de la "
        "page. Remplace l'animation en cours. ~1 à 2 min."),
    built<&suggest>(
        "suggest",
        "Correcteur d'art : propose des corrections sans toucher au dessin. Les opérations sont "
        "jouées sur un calque fantôme affiché par-dessus la page ; l'artiste accepte tout, refuse, "
        "ou accepte par endroits au pinceau. Donnez une `note` claire (ce qui ne va pas, ce que la "
        "correction apporte)."),
    built<&suggest_ai_tool>(
        "suggest_ai",
        "Correcteur d'art par l'IA locale : Qwen-Image repeint toute la page « en mieux » "
        "(lumière, volumes, anatomie, lisibilité) en gardant sujet, composition et style ; le "
        "résultat devient un calque fantôme (verrouillé sur la palette en mode Amiga). ~40 s."),
    built<&accept_suggestion>(
        "accept_suggestion",
        "Accepte la suggestion du calque fantôme : en entier, ou seulement dans un disque."),
    built<&reject_suggestion>("reject_suggestion",
                              "Refuse (efface) la suggestion du calque fantôme."),
    built<&speedpaint_body>(
        "speedpaint",
        "Speedpaint rétroactif : fabrique la vidéo crédible de la peinture d'une image (esquisse "
        "au graphite le long des contours, grandes masses, détails, image finale), en MP4 1280x720 "
        "via ffmpeg. La fenêtre montre la peinture en direct."),
    built<&generative_fill_tool>(
        "generative_fill",
        "Remplissage génératif verrouillé sur la palette : la zone est repeinte en "
        "local par Qwen-Image (mode édition, avec le contexte autour) selon `prompt`, "
        "puis recollée seulement dans la zone. En mode Amiga, la nouveauté est "
        "convertie dans les registres existants (tramage confiné) : elle s'intègre au "
        "pixel près au reste de l'image. ~30-60 s (démarrage du modèle compris)."),
    built<&auto_cycle>(
        "auto_cycle",
        "Cycle de couleurs automatique : convertit une image en page Amiga dont l'eau "
        "coule, le feu monte, les étoiles scintillent et les lumières pulsent par la "
        "seule rotation de la palette. Regardez l'image (view) puis décrivez les zones "
        "avec des formes, ou laissez la détection automatique. Exporte un GIF animé si "
        "`gif` est donné ; l'IFF garde les cycles (CRNG) pour le vrai DeluxePaint."),
    built<&amiga_import>(
        "amiga_import",
        "Convertit une image en page Amiga pixel art : recadrage au format, palette optimale "
        "(median cut) de 256 registres AGA (ou 64/32/16...), tramage Floyd-Steinberg dosable. "
        "Ensuite `amiga_push` peut la redessiner dans le vrai DeluxePaint."),
    built<&view>("view",
                 "Regarde la toile : renvoie l'image PNG (agrandie sans flou pour le pixel art)."),
    built<&new_canvas>("new_canvas",
                       "Nouvelle page de taille libre (ex. 320x256 Amiga, 1920x1080, "
                       "3840x2160, 1080x1350 Instagram). Annulable."),
    built<&dpaint>(
        "dpaint",
        "Exécute des commandes Deluxe Paint V (langage ARexx d'origine) sur la page, en natif : "
        "des milliers de commandes par milliseconde. Renvoie RESULT ou rc par commande en erreur."),
    built<&get_palette>("get_palette",
                        "Lit la palette de 256 registres (format #rrggbb, index = registre)."),
    built<&set_palette>(
        "set_palette",
        "Écrit des registres de palette à partir de `start` (comme SETRGB sur Amiga AGA)."),
    built<&undo>("undo", "Annule la dernière étape."),
    built<&redo>("redo", "Rétablit l'étape annulée."),
    built<&save>(
        "save",
        "Enregistre la toile. Formats modernes (PNG, JPEG, WebP, BMP, GIF, TIFF, QOI, TGA, ICO) ou "
        "IFF ILBM Amiga (DeluxePaint). Une animation de plusieurs images enregistrée en .gif "
        "devient un GIF animé (cadence set_fps)."),
    built<&load>("load",
                 "Ouvre une image (formats modernes ou IFF ILBM/PBM Amiga, HAM/EHB "
                 "compris) ; la palette IFF remplace la palette courante."),
    built<&amiga_send>(
        "amiga_send",
        "Envoie la page à un Amiga par le port série (vrai Amiga sur câble null-modem, ou WinUAE "
        "en TCP) : le récepteur C:VUVezi l'affiche en plein écran, cycles de couleurs animés par "
        "le chipset, et l'enregistre dans RAM:IA.iff (à ouvrir dans DeluxePaint). Une page PC part "
        "en AGA 256 couleurs. ~2 s sous WinUAE, ~20 s à 38400 bauds."),
    built<&amiga_live>(
        "amiga_live",
        "Amiga en direct : l'Amiga (C:VUVezi, port série ou WinUAE) suit la page pendant que vous "
        "peignez. L'image part entière une fois, puis seules les zones modifiées voyagent (tuiles "
        "16x16 en ByteRun1, registres de palette changés). Une page PC est réduite à la taille "
        "Amiga en AGA 256 couleurs (palette calculée sur la référence de paint_from_reference ou "
        "speedpaint). action \"stop\" envoie l'image finale entière (RAM:IA.iff) et rend le "
        "bilan."),
    built<&game_convert_tool>(
        "game_convert",
        "Conversion pour un jeu Amiga : des visuels récents (décors, sprites, objets) "
        "passent ensemble à la même échelle dans UNE palette commune ECS (32 registres "
        "12 bits) ou AGA (256). Registre 0 transparent pour les sprites, largeur "
        "multiple de 16 pour le blitter, palette d'un jeu d'origine imposée. Écrit un "
        "IFF par visuel + une planche, et affiche la planche sur la page."),
    built<&mod_new>(
        "mod_new",
        "Musique ProTracker : nouveau module (4 voies, 31 échantillons 8 bits, motifs de 64 "
        "rangées), ou reprise d'un .mod. Suite : mod_sample (sons), mod_pattern (notes), "
        "mod_order, mod_save (.mod + .wav)."),
    built<&mod_sample>(
        "mod_sample",
        "Musique : pose un échantillon (instrument 1-31) synthétisé (square, saw, triangle, sine, "
        "flute, reed (anche douce), bass, pad, pluck, kick, snare, hihat, noise) ou tiré d'un WAV. "
        "Les sons tenus sonnent Do en C-3 : C-1/C-2 pour les basses."),
    built<&mod_pattern>(
        "mod_pattern",
        "Musique : écrit des rangées dans un motif en notation tracker (« 00 | C-2 01 ... | --- .. "
        "... | E-2 03 C20 | ... »). Renvoie le motif obtenu."),
    built<&mod_order>("mod_order", "Musique : ordre de lecture des motifs (la chanson)."),
    built<&mod_show>(
        "mod_show",
        "Musique : résumé du module (échantillons, ordre, motifs) ou un motif en entier."),
    built<&mod_save>(
        "mod_save",
        "Musique : enregistre le module (.mod ProTracker M.K., lisible par ProTracker, OpenMPT, "
        "les lecteurs Amiga) et rend un .wav à côté pour écouter."),
    built<&mod_amiga_tool>(
        "mod_amiga",
        "Musique : joue le module en cours sur l'Amiga émulé (WinUAE) : il est écrit dans "
        "PIXORIA:musique/ puis lu par C:DEVud (ptplayer) sur Paula, le vrai son Amiga. Le morceau "
        "précédent est arrêté. `stop` arrête la musique."),
    built<&intro_disk_body>(
        "intro_disk",
        "Disquette d'intro Amiga (.adf) qui démarre toute seule, façon démoscène : logo (la page "
        "ou une image, converti en 2 à 32 couleurs OCS), barres Copper qui tournent, texte "
        "défilant au pixel et musique ProTracker (le module en cours). Tourne sur A500 (Kickstart "
        "1.2+), A1200, WinUAE, AROS. Clic gauche pour quitter."),
    built<&sprite_pose_tool>(
        "sprite_pose",
        "Pose de personnage par l'IA d'images locale (Qwen) : avec `source` (un sprite sur fond "
        "uni), le même personnage dans une nouvelle pose ; sans, un nouveau personnage sur écran "
        "vert. Le fond est détouré, le sprite rogné, mis à la hauteur voulue, retourné au besoin, "
        "et enregistré en PNG transparent. ~20 s. Regardez le résultat (image renvoyée) avant de "
        "l'utiliser dans scene_animation."),
    built<&scene_animation_body>(
        "scene_animation",
        "Dessin animé : un décor et des sprites (sprite_pose) posés à chaque étape (x, pieds, "
        "durée, éclair) ; écrit une image par étape distincte et une planche (renvoyée). Avec "
        "`disk`, en fait directement une disquette d'intro Amiga (.adf) : palette commune où les "
        "couleurs de chaque personnage sont réservées, barres Copper qui flashent aux coups, texte "
        "défilant, musique."),
    built<&amiga_status>("amiga_status",
                         "État du pont vers DeluxePaint V (Amiga émulé dans WinUAE)."),
    built<&amiga_command>("amiga_command",
                          "Envoie des commandes ARexx brutes à DeluxePaint V (port "
                          "DPAINT.1) ; renvoie rc|result par commande. ~12 commandes/s."),
    built<&amiga_push>(
        "amiga_push",
        "Envoie toute la toile locale dans DeluxePaint V, pixel par pixel (palette SETRGB puis "
        "rectangles pleins de même couleur, balayage de haut en bas). Page recadrée à 320x256. "
        "Compter ~12 rectangles/s : une image détaillée prend plusieurs minutes."),
    built<&amiga_view>("amiga_view",
                       "Regarde l'écran de DeluxePaint V dans WinUAE (capture de la fenêtre, page "
                       "320x256 agrandie 3x)."),
    built<&amiga_draw>(
        "amiga_draw",
        "Dessine dans DeluxePaint V sur l'Amiga avec les mêmes opérations que `draw` (lignes et "
        "polygones rasterisés en segments RECT). Les couleurs #rrggbb prennent le registre le plus "
        "proche de la palette DPaint : fixez la palette d'abord (op set_palette)."),
};

// The build fails whenever a tool is added to or removed from kTools without this count being
// changed to match.
static_assert(kTools.size() == 40);

}  // namespace

// The span views the static array directly, so it stays valid for the lifetime of the program.
std::span<const ToolSpec> tool_specs() { return kTools; }

void Catalogue::insert(Route route) {
  // The key views the spec's name in kTools, not a string inside the Route, so moving the Route
  // into the map does not leave the key dangling. A second route with the same name replaces the
  // first through insert_or_assign.
  const std::string_view name = route.spec->name;
  routes_.insert_or_assign(name, std::move(route));
}

const Route* Catalogue::find(std::string_view name) const {
  // Rehashing an unordered_map does not move its elements. A pointer returned here therefore stays
  // usable while other routes are inserted, unless that same name is assigned again.
  auto it = routes_.find(name);
  return it == routes_.end() ? nullptr : &it->second;
}

Catalogue tool_router() {
  Catalogue catalogue;
  for (const ToolSpec& spec : kTools) {
    // Each schema source is called once, when the catalogue is built. A schema that fails its
    // check is therefore reported before any request is answered.
    auto schema = spec.input_schema();
    if (!schema) {
      // The message names the record type through params_type rather than the tool. For a
      // record-less tool that part is empty.
      crash::fatal(
          fmt::format("Invalid input schema for `{}`: {}", spec.params_type, schema.error()));
    }
    // `spec` is bound by reference, so `&spec` points into kTools itself rather than into a copy.
    // This is what keeps Route::spec valid after the loop.
    catalogue.insert(Route{&spec, std::move(*schema)});
  }
  return catalogue;
}

std::vector<const Route*> collect_tool_list(const Catalogue& catalogue) {
  // The vector holds pointers into the map's elements, so it must not outlive the catalogue it was
  // collected from.
  std::vector<const Route*> out;
  // Reserving the catalogue's size up front means the loop below pushes without reallocating.
  out.reserve(catalogue.size());
  for (const auto& [name, route] : catalogue.routes()) out.push_back(&route);
  return out;
}

std::string tools_array_json(const Catalogue& catalogue) {
  auto tools = collect_tool_list(catalogue);
  // Sorting by name makes the tools/list text the same on every run, whatever the map's hash
  // order. For example, `accept_suggestion` comes first and `walk_cycle` last.
  std::sort(tools.begin(), tools.end(),
            [](const Route* a, const Route* b) { return a->spec->name < b->spec->name; });
  std::string out = "[";
  for (const Route* r : tools) {
    // The buffer holds only `[` until the first tool is written. A size above one therefore means
    // a tool is already in place and needs a comma before the next.
    if (out.size() > 1) out += ',';
    out += R"({"name":)";
    // Names and descriptions with no quote, backslash or byte outside printable ASCII are copied
    // as they are. The accented French descriptions go through the library's dump instead.
    framing::append_string(out, r->spec->name);
    out += R"(,"description":)";
    framing::append_string(out, r->spec->description);
    out += R"(,"inputSchema":)";
    // The schema is dumped compactly. If serialisation throws, framing::dump yields the literal
    // `null` in place of this schema.
    out += framing::dump(*r->input_schema);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace pixoria::mcp

/*
 * Binds every drawing operation in op::Variant to the generic json machinery and exposes it
 * through OpCodec and a few free functions. Each Record<op::X> lists the JSON keys of one
 * operation as member-pointer descriptors: required keys must be present, optional ones may be
 * missing, and defaulted ones carry the value to use when missing. Tagged<op::Op> makes the
 * variant a tagged union keyed by the "op" field, and its variants array gives each alternative's
 * tag and French description. OpCodec, deserialize, deserialize_list and debug_text all forward to
 * TaggedCodec<Op>, so reading, plain-text parsing, debug output and schema generation share these
 * same tables.
 */
#include "core/ops/op.hpp"

#include "core/ops/paint_values.hpp"

// The tables of every operation: field names in declaration order (also the positional order),
// their kinds and defaults, and the French texts that the schema publishes.
namespace pixoria::json {

using op::Point;

// A clear carries only its colour; the whole page is affected, so it has no coordinates.
template <>
struct Record<op::Clear> {
  using R = op::Clear;
  static inline const auto fields = std::tuple{required("color", &R::color)};
};
// A pixel needs all three fields and has no size, since the variant text says it is drawn without
// the brush.
template <>
struct Record<op::Pixel> {
  using R = op::Pixel;
  static inline const auto fields =
      std::tuple{required("x", &R::x), required("y", &R::y), required("color", &R::color)};
};
// size is optional; the variant text describes it as a temporary round brush, so leaving it out
// keeps the current brush.
template <>
struct Record<op::Line> {
  using R = op::Line;
  static inline const auto fields =
      std::tuple{required("x1", &R::x1), required("y1", &R::y1),       required("x2", &R::x2),
                 required("y2", &R::y2), required("color", &R::color), optional("size", &R::size)};
};
// closed defaults to false, so an omitted key gives an open chain of segments rather than a closed
// outline.
template <>
struct Record<op::Polyline> {
  using R = op::Polyline;
  static inline const auto fields =
      std::tuple{required("points", &R::points), required("color", &R::color),
                 optional("size", &R::size), defaulted("closed", &R::closed, false)};
};
// fill defaults to false, so a rect is an outline unless fill is true; size comes after fill,
// making the positional order x, y, w, h, color, fill, size.
template <>
struct Record<op::Rect> {
  using R = op::Rect;
  static inline const auto fields = std::tuple{
      required("x", &R::x),      required("y", &R::y),         required("w", &R::w),
      required("h", &R::h),      required("color", &R::color), defaulted("fill", &R::fill, false),
      optional("size", &R::size)};
};
// Same pattern as Rect: centre and radii first, then colour, fill (false by default) and an
// optional brush size.
template <>
struct Record<op::Ellipse> {
  using R = op::Ellipse;
  static inline const auto fields = std::tuple{
      required("cx", &R::cx),    required("cy", &R::cy),       required("rx", &R::rx),
      required("ry", &R::ry),    required("color", &R::color), defaulted("fill", &R::fill, false),
      optional("size", &R::size)};
};
// A circle has one radius r instead of rx and ry, but otherwise keeps the field order of Ellipse.
template <>
struct Record<op::Circle> {
  using R = op::Circle;
  static inline const auto fields = std::tuple{required("cx", &R::cx),
                                               required("cy", &R::cy),
                                               required("r", &R::r),
                                               required("color", &R::color),
                                               defaulted("fill", &R::fill, false),
                                               optional("size", &R::size)};
};
// Unlike Polyline, a polygon has fill instead of closed, and fill comes before size.
template <>
struct Record<op::Polygon> {
  using R = op::Polygon;
  static inline const auto fields =
      std::tuple{required("points", &R::points), required("color", &R::color),
                 defaulted("fill", &R::fill, false), optional("size", &R::size)};
};
// The variant text limits a curve to 2 to 4 points, but this table only marks points as required.
template <>
struct Record<op::Curve> {
  using R = op::Curve;
  static inline const auto fields = std::tuple{
      required("points", &R::points), required("color", &R::color), optional("size", &R::size)};
};

// tolerance defaults to 0, so an omitted tolerance fills with a tolerance of zero.
template <>
struct Record<op::Fill> {
  using R = op::Fill;
  static inline const auto fields =
      std::tuple{required("x", &R::x), required("y", &R::y), required("color", &R::color),
                 defaulted("tolerance", &R::tolerance, 0)};
};
// kind defaults to GradientKind::Vertical and dither to false; levels stays optional and is tied
// to the dithered palier count in the variant text.
template <>
struct Record<op::Gradient> {
  using R = op::Gradient;
  static inline const auto fields = std::tuple{required("x", &R::x),
                                               required("y", &R::y),
                                               required("w", &R::w),
                                               required("h", &R::h),
                                               required("colors", &R::colors),
                                               defaulted("kind", &R::kind, GradientKind::Vertical),
                                               defaulted("dither", &R::dither, false),
                                               optional("levels", &R::levels)};
};
// seed defaults to 0, so two airbrush ops with the same other fields and no seed use the same
// seed, which the variant text calls reproducible.
template <>
struct Record<op::Airbrush> {
  using R = op::Airbrush;
  static inline const auto fields = std::tuple{
      required("x", &R::x),       required("y", &R::y),         required("radius", &R::radius),
      required("dots", &R::dots), required("color", &R::color), defaulted("seed", &R::seed, 0)};
};
// index is the palette register; the 0-255 range is stated only in the variant text, not in this
// table.
template <>
struct Record<op::SetPalette> {
  using R = op::SetPalette;
  static inline const auto fields =
      std::tuple{required("index", &R::index), required("color", &R::color)};
};
// A stamp places the current brush, so only the position is carried.
template <>
struct Record<op::Stamp> {
  using R = op::Stamp;
  static inline const auto fields = std::tuple{required("x", &R::x), required("y", &R::y)};
};
// erase defaults to false; the two corners give the rectangle cut from the image.
template <>
struct Record<op::CutBrush> {
  using R = op::CutBrush;
  static inline const auto fields =
      std::tuple{required("x1", &R::x1), required("y1", &R::y1), required("x2", &R::x2),
                 required("y2", &R::y2), defaulted("erase", &R::erase, false)};
};
// square defaults to false, so an omitted key selects the round built-in brush.
template <>
struct Record<op::BuiltinBrush> {
  using R = op::BuiltinBrush;
  static inline const auto fields =
      std::tuple{required("size", &R::size), defaulted("square", &R::square, false)};
};
// This table and several below have no R alias and spell out the member pointer in full, which
// gives the same descriptor.
template <>
struct Record<op::BrushTransform> {
  static inline const auto fields =
      std::tuple{required("transform", &op::BrushTransform::transform)};
};
template <>
struct Record<op::SetDrawMode> {
  static inline const auto fields = std::tuple{required("mode", &op::SetDrawMode::mode)};
};
// dither is optional, so set_fill can change the fill kind alone.
template <>
struct Record<op::SetFill> {
  using R = op::SetFill;
  static inline const auto fields =
      std::tuple{required("kind", &R::kind), optional("dither", &R::dither)};
};
// low and high are both required; the table does not relate them to each other.
template <>
struct Record<op::SetRange> {
  using R = op::SetRange;
  static inline const auto fields =
      std::tuple{required("low", &R::low), required("high", &R::high)};
};
// Both colours are optional, so set_colors can change the foreground, the background or both.
template <>
struct Record<op::SetColors> {
  using R = op::SetColors;
  static inline const auto fields = std::tuple{optional("fg", &R::fg), optional("bg", &R::bg)};
};
// The variant text says the given ranges replace the existing ones rather than adding to them.
template <>
struct Record<op::SetCycles> {
  static inline const auto fields = std::tuple{required("ranges", &op::SetCycles::ranges)};
};

// cx and cy are optional; the variant text says the centre defaults to the middle of the page, and
// that an order of 0 or 1 turns symmetry off.
template <>
struct Record<op::SetSymmetry> {
  using R = op::SetSymmetry;
  static inline const auto fields =
      std::tuple{required("order", &R::order), defaulted("mirror", &R::mirror, false),
                 optional("cx", &R::cx), optional("cy", &R::cy)};
};
// According to the variant text, an empty colours list removes the stencil.
template <>
struct Record<op::SetStencil> {
  static inline const auto fields = std::tuple{required("colors", &op::SetStencil::colors)};
};
// percent is required; the variant text reads 0 as opaque.
template <>
struct Record<op::SetTranslucency> {
  static inline const auto fields = std::tuple{required("percent", &op::SetTranslucency::percent)};
};
// x and y are the grid steps; the variant text reads 0 as turned off.
template <>
struct Record<op::SetGrid> {
  using R = op::SetGrid;
  static inline const auto fields = std::tuple{required("x", &R::x), required("y", &R::y)};
};
// font is optional, and the variant text says it may be a font name or a .ttf path.
template <>
struct Record<op::Text> {
  using R = op::Text;
  static inline const auto fields = std::tuple{
      required("x", &R::x),       required("y", &R::y),         required("text", &R::text),
      required("size", &R::size), required("color", &R::color), optional("font", &R::font)};
};
template <>
struct Record<op::BrushRotate> {
  static inline const auto fields = std::tuple{required("angle", &op::BrushRotate::angle)};
};
template <>
struct Record<op::BrushShear> {
  static inline const auto fields = std::tuple{required("amount", &op::BrushShear::amount)};
};
// All three angles default to 0.0f, so an op carrying only its "op" tag is a valid
// brush_perspective.
template <>
struct Record<op::BrushPerspective> {
  using R = op::BrushPerspective;
  static inline const auto fields = std::tuple{
      defaulted("ax", &R::ax, 0.0f), defaulted("ay", &R::ay, 0.0f), defaulted("az", &R::az, 0.0f)};
};
// Only horizon is required; the zone fields x, y, w and h default, per the variant text, to the
// whole page below the horizon.
template <>
struct Record<op::PerspectiveFloor> {
  using R = op::PerspectiveFloor;
  static inline const auto fields =
      std::tuple{required("horizon", &R::horizon),
                 optional("x", &R::x),
                 optional("y", &R::y),
                 optional("w", &R::w),
                 optional("h", &R::h),
                 optional("tile", &R::tile),
                 defaulted("angle", &R::angle, 0.0f),
                 defaulted("checker", &R::checker, false,
                           "Damier 1er plan / fond quelle que soit la brosse courante.")};
};
// copy defaults to false; with copy set, the added frames are copies of the current one, according
// to the variant text.
template <>
struct Record<op::AddFrames> {
  using R = op::AddFrames;
  static inline const auto fields =
      std::tuple{required("count", &R::count), defaulted("copy", &R::copy, false)};
};
// Here required gets Usize as an explicit template argument, where the other fields leave it to
// the member pointer.
template <>
struct Record<op::GotoFrame> {
  static inline const auto fields = std::tuple{required<Usize>("index", &op::GotoFrame::index)};
};
// An empty tuple means delete_frame takes no keys beyond its "op" tag.
template <>
struct Record<op::DeleteFrame> {
  static inline const auto fields = std::tuple<>{};
};
template <>
struct Record<op::SetFps> {
  static inline const auto fields = std::tuple{required("fps", &op::SetFps::fps)};
};
// layer_begin takes no keys either; the matching layer_end carries the merge settings.
template <>
struct Record<op::LayerBegin> {
  static inline const auto fields = std::tuple<>{};
};
// blend defaults to paint::Blend::Normal; blur, opacity and mask are optional, and mask limits the
// merge to a shape.
template <>
struct Record<op::LayerEnd> {
  using R = op::LayerEnd;
  static inline const auto fields = std::tuple{
      optional("blur", &R::blur), optional("opacity", &R::opacity),
      defaulted("blend", &R::blend, paint::Blend::Normal),
      optional("mask", &R::mask,
               "Ne fusionne le calque qu'à l'intérieur de cette forme (masque d'écrêtage).")};
};
// All five fields are required; the variant text says the blur applies to the page or to the
// current layer.
template <>
struct Record<op::Blur> {
  using R = op::Blur;
  static inline const auto fields =
      std::tuple{required("x", &R::x), required("y", &R::y), required("w", &R::w),
                 required("h", &R::h), required("radius", &R::radius)};
};
// seed defaults to 0u; leaving out color switches the op from brightness modulation to brightness
// changes only, per the variant text.
template <>
struct Record<op::Noise> {
  using R = op::Noise;
  static inline const auto fields = std::tuple{required("x", &R::x),
                                               required("y", &R::y),
                                               required("w", &R::w),
                                               required("h", &R::h),
                                               required("scale", &R::scale),
                                               required("strength", &R::strength),
                                               defaulted("seed", &R::seed, 0u),
                                               optional("color", &R::color),
                                               defaulted("blend", &R::blend, paint::Blend::Normal)};
};

// shape is required and blend defaults to Normal; color and gradient are both optional, so the
// table does not choose between them.
template <>
struct Record<op::Paint> {
  using R = op::Paint;
  static inline const auto fields =
      std::tuple{required("shape", &R::shape), optional("color", &R::color),
                 optional("gradient", &R::gradient), optional("opacity", &R::opacity),
                 defaulted("blend", &R::blend, paint::Blend::Normal)};
};

// The variants entries carry no type, so they match the alternatives of op::Variant by position: a
// new alternative needs its entry at the same index, and the array length follows variant_size_v.
template <>
struct Tagged<op::Op> {
  static constexpr std::string_view name = "Op";
  static constexpr std::string_view id = "pixoria_core::document::Op";
  static constexpr std::string_view description =
      "Opération de dessin, sérialisable : le langage commun de l'IA (MCP), de l'interface et\n"
      "du pont Amiga. Les champs facultatifs reprennent l'état courant (brosse, mode, "
      "remplissage).";
  // The variant is picked by the value under the "op" key, compared with the tag strings listed
  // below.
  static constexpr std::string_view tag_key = "op";
  using variant = op::Variant;
  static constexpr std::array<Variant, std::variant_size_v<op::Variant>> variants = {{
      {"clear", "Efface toute la page."},
      {"pixel", "Un pixel (sans brosse)."},
      {"line", "Segment tracé avec la brosse ; `size` = brosse ronde temporaire."},
      {"polyline", "Ligne brisée (main levée, contours)."},
      {"rect", "Rectangle : coin haut-gauche + largeur/hauteur en pixels."},
      {"ellipse", "Ellipse : centre + rayons."},
      {"circle", "Cercle : centre + rayon."},
      {"polygon", "Polygone quelconque."},
      {"curve", "Courbe de Bézier (2 à 4 points)."},
      {"fill", "Pot de peinture (avec le style de remplissage courant)."},
      {"gradient",
       "Dégradé libre dans un rectangle (couleurs clés, tramage Bayer, `levels` paliers)."},
      {"airbrush", "Aérographe (graine fixe : reproductible)."},
      {"set_palette", "Change un registre de la palette (0-255)."},
      {"stamp", "Pose la brosse courante en (x, y)."},
      {"cut_brush",
       "Découpe une brosse dans l'image (le fond `bg` devient transparent en mode Amiga)."},
      {"builtin_brush", "Brosse intégrée : forme ronde ou carrée."},
      {"brush_transform", "Transforme la brosse : flip_x, flip_y, rot90, half, double."},
      {"set_draw_mode",
       "Mode de dessin courant (color, matte, replace, cycle, shade, smooth, blend)."},
      {"set_fill",
       "Style de remplissage (solid, vertical, horizontal, radial, pattern) et tramage."},
      {"set_range", "Gamme de registres pour les dégradés, Cycle et Shade."},
      {"set_colors", "Couleurs de premier plan / de fond."},
      {"set_cycles", "Plages de cycle de couleurs (remplace les plages existantes)."},
      {"set_symmetry",
       "Symétrie (kaléidoscope de DPaint) : `order` copies tournées autour du centre\n"
       "(0 ou 1 = désactivée), `mirror` ajoute les reflets. Centre par défaut = milieu de la "
       "page."},
      {"set_stencil",
       "Pochoir : ces couleurs de la page sont protégées (liste vide = pochoir retiré)."},
      {"set_translucency", "Translucidité de la peinture en % (0 = opaque)."},
      {"set_grid", "Grille magnétique pour l'interface (0 = désactivée)."},
      {"text",
       "Texte TrueType (police Windows par nom : arial, georgia, consola, times... ou chemin "
       ".ttf)."},
      {"brush_rotate", "Rotation de la brosse d'un angle quelconque (degrés)."},
      {"brush_shear", "Cisaillement (italique) de la brosse : décalage en pixels par ligne."},
      {"brush_perspective",
       "Perspective : fait pivoter la brosse dans l'espace (degrés autour de X, Y, Z) et la "
       "projette."},
      {"perspective_floor",
       "Sol en perspective : pave la brosse sur un plan qui fuit vers la ligne d'horizon "
       "`horizon`\n(zone x, y, w, h ; défaut = toute la page sous l'horizon). `tile` = taille "
       "d'un carreau au\npremier plan, `angle` = rotation du pavage. Brosse intégrée : damier 1er "
       "plan / fond."},
      {"add_frames",
       "Animation : ajoute `count` images après l'image courante (copies de celle-ci si `copy`)."},
      {"goto_frame", "Animation : va à l'image `index` (0 = première)."},
      {"delete_frame", "Animation : supprime l'image courante."},
      {"set_fps", "Animation : cadence de lecture et d'export GIF (images par seconde)."},
      {"layer_begin", "Ouvre un calque transparent : les opérations suivantes y peignent."},
      {"layer_end",
       "Ferme le calque : flou optionnel (halos, fumée, profondeur), puis fusion sur le dessous."},
      {"blur", "Flou gaussien d'une zone de la page (ou du calque courant)."},
      {"noise",
       "Texture de bruit fractal : sans `color`, module la luminosité (±strength) ; avec "
       "`color`,\ndépose cette teinte selon le bruit (fumée, grain, mousse, rouille...)."},
      {"paint",
       "Peinture haute définition : forme anticrénelée (rect, ellipse, polygon, path = trait\n"
       "épais à bouts ronds), couleur unie ou dégradé (linéaire orienté / radial, couleurs\n"
       "avec alpha), opacité, fusion normal / add (lumière) / multiply (ombre)."},
  }};
  // Gives the codec the variant stored inside an Op, by reference, for writing.
  static const variant& get(const op::Op& o) { return o.value; }
  // Builds an Op from a decoded variant, moving it in.
  static op::Op make(variant v) { return op::Op{std::move(v)}; }
};

}  // namespace pixoria::json

namespace pixoria::op {

using Codec = json::TaggedCodec<Op>;

// Forwards the route unchanged, so callers choose how the value is read.
json::ReadResult<Op> OpCodec::read(const json::Value& v, json::Route route) {
  return Codec::read(v, route);
}
// Parses one Op from plain text into out and reports the outcome as a Got.
json::Got OpCodec::read_plain(json::PlainText& p, Op& out) { return Codec::read_plain(p, out); }
// Appends to out rather than replacing it.
void OpCodec::debug(const Op& op, std::string& out) { Codec::debug(op, out); }
json::Value OpCodec::definition(json::SchemaGen& gen) { return Codec::definition(gen); }
// Returns a reference built from the Op name and id, with OpCodec::definition passed in to produce
// the body.
json::Value OpCodec::schema(json::SchemaGen& gen) {
  return gen.reference(json::Tagged<Op>::name, json::Tagged<Op>::id, &OpCodec::definition);
}

// Always reads with Route::Direct, the route used for tool parameters.
json::ReadResult<Op> deserialize(const json::Value& v) {
  return Codec::read(v, json::Route::Direct);
}

// Reads each array element through OpCodec, so list items follow the same tagged-union rules as a
// single op.
json::ReadResult<std::vector<Op>> deserialize_list(const json::Value& array) {
  return json::List<OpCodec>::read(array, json::Route::Direct);
}

// Starts from an empty string, so the result holds only this op's debug text.
std::string debug_text(const Op& op) {
  std::string out;
  Codec::debug(op, out);
  return out;
}

}  // namespace pixoria::op

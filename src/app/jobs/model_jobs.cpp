/*
 * Runs the local image model's edits of the page: remastering to a later era, a proposed
 * correction shown as a ghost layer, and a generative fill of a shape. Each job takes what it
 * needs of the document under the lock, writes the model's input PNG after releasing it, runs the
 * model's tool and reads its picture back. It then locks again to apply the result. Remaster drops
 * its result if the revision changed, and the correction drops its proposal if the page size
 * changed.
 */
#include "app/jobs/model_jobs.hpp"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <vector>

#include "core/document/zone.hpp"
#include "core/formats/codec.hpp"
#include "core/retro/quantize.hpp"

namespace pixoria::jobs {

namespace {

using Clock = std::chrono::steady_clock;

// What the model is shown of the page, copied under the lock (the copy shares the page's tiles)
// and written after it.
struct PageCopy {
  Surface page;
  Palette palette{};
};

PageCopy copy_page(Document& doc) { return {doc.page, doc.palette}; }

// Writes the zone of the copy at the model's size for it, then lets the copy go (its tiles may
// be the page's); gives that size.
std::expected<Size, std::string> write_for_model(PageCopy& copy, const std::filesystem::path& path,
                                                 ZoneRect zone) {
  // The PNG is written at the size model_size picks for the zone, and that same size is returned
  // for the tool's arguments.
  const Size size = model_size(zone.w, zone.h);
  auto written = Document::zone_png(copy.page, copy.palette, path.string(), zone.x, zone.y, zone.w,
                                    zone.h, size.width, size.height);
  // The copy is emptied even when writing failed, so it stops holding the page's data for the rest
  // of the job.
  copy = {};
  if (!written) return std::unexpected(written.error().text());
  return size;
}

ZoneRect whole_page(const PageCopy& copy) {
  return {0, 0, copy.page.width(), copy.page.height()};
}

// The model's picture as 8-bit RGB.
std::expected<codec::Image, std::string> read_rgb(const std::filesystem::path& path) {
  auto decoded = codec::decode_file(path.string());
  if (!decoded) return std::unexpected(decoded.error().text());
  return codec::to_rgb(*decoded);
}

std::vector<quantize::Pixel> float_pixels(const codec::Image& rgb) {
  // Three bytes per pixel go in and one float triple per pixel comes out, each channel keeping its
  // 0 to 255 value.
  std::vector<quantize::Pixel> out(size_t(rgb.width) * rgb.height);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = {float(rgb.pixels[3 * i]), float(rgb.pixels[3 * i + 1]), float(rgb.pixels[3 * i + 2])};
  return out;
}

constexpr std::string_view kAgaPrompt =
    " into a detailed Amiga AGA 256-color version of the very same image: exactly the same "
    "subject, pose, outline, framing, size and position, same background color, same color "
    "scheme, but richer shading with smooth color ramps, more texture and fine detail, crisp "
    "hand-made pixel art. No text.";
constexpr std::string_view kTodayPrompt =
    " as a modern high-detail digital painting: exactly the same subject, pose, composition, "
    "framing and colors, but with realistic light, volumes, textures and fine painted detail, no "
    "visible pixels. No text.";

constexpr std::string_view kDefaultInstruction =
    "Fix any drawing mistakes and anatomy errors, improve the light, the volumes and the "
    "contrast.";

}  // namespace

std::string remaster_prompt(Era target, const std::optional<std::string>& description) {
  // A description appears in parentheses right after the art phrase, as in "pixel art (a knight)".
  const std::string hint = description ? " (" + *description + ")" : "";
  // Era::Today asks for a painting; every other target gets the AGA remaster wording.
  if (target == Era::Today)
    return fmt::format("Edit Picture 1. Repaint this retro pixel art{}{}", hint, kTodayPrompt);
  return fmt::format("Edit Picture 1. Remaster this Amiga OCS 32-color pixel art{}{}", hint,
                     kAgaPrompt);
}

std::string suggest_prompt(const std::optional<std::string>& instruction) {
  // Without an instruction, the default one takes its place in the prompt.
  return fmt::format(
      "Edit Picture 1 as an expert art director retouching this artwork. {} Keep exactly the same "
      "subject, composition, framing, characters, art style and color palette as Picture 1; only "
      "make it better: clearer readable shapes, stronger lighting and shading, cleaner details. "
      "No text.",
      instruction ? std::string_view(*instruction) : kDefaultInstruction);
}

JobResult remaster(SharedState& state, Era target, const std::optional<std::string>& description,
                   float dither, const Workshop& ws) {
  const auto start = Clock::now();
  auto work = open_work_folder(ws);
  if (!work) return std::unexpected(work.error());
  const auto in = work->file("remaster-in"), out = work->file("remaster-out");

  std::shared_ptr<const EraAnalysis> analysis;
  PageCopy copy;
  {
    auto doc = state.document.lock();
    analysis = doc->analyse_era();
    // Only a later era is accepted: a target at or below the page's analysed era is refused before
    // any file is written.
    if (target <= analysis->era) {
      return std::unexpected(fmt::format("la page est déjà en {} : utilisez era pour descendre",
                                         era::label(analysis->era)));
    }
    // The copy is taken under the same lock as the analysis, so both describe the same revision.
    copy = copy_page(*doc);
  }
  auto size = write_for_model(copy, in, whole_page(copy));
  if (!size) return std::unexpected(size.error());

  const std::string_view label = era::label(target);
  log_action_owned(state, fmt::format("remastérisation vers {}…", label));
  auto ran = run_edit_qwen(ws, in, out, size->width, size->height,
                           remaster_prompt(target, description), {});
  if (!ran) return std::unexpected(ran.error());
  auto rgb = read_rgb(out);
  if (!rgb) return std::unexpected(rgb.error());

  // Today keeps the model's own size. An older era is brought back to the analysed page size,
  // resampled by area only when the sizes differ.
  const uint32_t tw = target == Era::Today ? rgb->width : analysis->width;
  const uint32_t th = target == Era::Today ? rgb->height : analysis->height;
  auto source = std::make_shared<EraAnalysis>();
  source->used = analysis->used;
  // The model's picture is the best version of the page from now on, and of the target era.
  source->era = target;
  source->revision = analysis->revision;
  source->width = tw;
  source->height = th;
  source->pixels = (tw == rgb->width && th == rgb->height)
                       ? float_pixels(*rgb)
                       : quantize::resample_area_bytes(rgb->pixels, 3, rgb->width, 0, 0, rgb->width,
                                                       rgb->height, tw, th);
  *rgb = {};

  uint32_t nw = 0, nh = 0;
  {
    auto doc = state.document.lock();
    // Any edit to the page since the analysis drops the result instead of applying it to a
    // different page.
    if (doc->revision != analysis->revision)
      return std::unexpected("la page a changé pendant la remastérisation : abandonnée");
    doc->convert_to_era(std::move(source), target, dither);
    nw = doc->page.width();
    nh = doc->page.height();
  }
  log_action_owned(state, fmt::format("remastérisé : {}", label));
  // Only the AGA target reports registers kept at their number, the analysed used registers; other
  // targets report 0.
  const size_t kept = target == Era::Aga1993 ? analysis->used.size() : 0;
  return fmt::format(
      "remastérisé en {} : page {}x{}, {} registres d'origine gardés à leur numéro — {:.0f} s",
      label, nw, nh, kept, seconds_since(start));
}

JobResult suggest_ai(SharedState& state, const std::optional<std::string>& instruction,
                     float dither, const Workshop& ws) {
  auto work = open_work_folder(ws);
  if (!work) return std::unexpected(work.error());
  const auto in = work->file("page"), out = work->file("corrige");

  PageCopy copy;
  {
    auto doc = state.document.lock();
    copy = copy_page(*doc);
  }
  const ZoneRect page = whole_page(copy);
  // The page's size at copy time is kept, to resize the model's picture and to check the page
  // again before applying.
  const uint32_t w = page.w, h = page.h;
  auto size = write_for_model(copy, in, page);
  if (!size) return std::unexpected(size.error());

  log_action(state, "correcteur : l'IA locale repeint une proposition…");
  // Timing starts after the input is written, so the report's seconds count the model run and what
  // follows it.
  const auto start = Clock::now();
  auto tool = tool_path(ws, "edit_qwen.py");
  if (!tool) return std::unexpected(tool.error());
  auto ran = run_model_tool(
      ws,
      {"python3", *tool, runner_path(in), runner_path(out), std::to_string(size->width),
       std::to_string(size->height), suggest_prompt(instruction), "--raw"},
      out, FailureText::AsWritten);
  if (!ran) return std::unexpected(ran.error());
  auto rgb = read_rgb(out);
  if (!rgb) return std::unexpected(rgb.error());
  // Lanczos3 brings the model's picture to the page's exact width and height, whatever size it
  // came back at.
  auto fitted = codec::resize(*rgb, w, h, codec::Filter::Lanczos3);
  if (!fitted) return std::unexpected(fitted.error().text());
  *rgb = {};

  uint64_t changed = 0;
  {
    auto doc = state.document.lock();
    // A page resized during the run would not match the fitted picture, so the proposal is
    // dropped.
    if (doc->page.width() != w || doc->page.height() != h)
      return std::unexpected(
          "la page a changé de taille pendant la correction : proposition abandonnée");
    Surface proposal;
    if (doc->page.is_rgba()) {
      std::vector<uint32_t> words(size_t(w) * h);
      for (size_t i = 0; i < words.size(); ++i) {
        const uint8_t* p = fitted->pixels.data() + 3 * i;
        // An RGBA page takes the model's colours as they are, fully opaque.
        words[i] = color::rgba(p[0], p[1], p[2], 255);
      }
      proposal = Surface::from_rgba(w, h, words);
    } else {
      proposal = doc->page;
      // An indexed page starts from a copy of itself and is dithered over its whole area with
      // weight 1 per pixel. Only the registers that zone::allowed_registers leaves, given the
      // colour cycles, are used.
      const std::vector<float> full(size_t(w) * h, 1.0f);
      quantize::dither_into_surface(proposal, doc->palette, float_pixels(*fitted), 0, 0, int32_t(w),
                                    int32_t(h), full, dither, zone::allowed_registers(doc->cycles));
    }
    // The return of set_suggestion is the modified-pixel count that the report shows.
    changed = doc->set_suggestion(std::move(proposal),
                                  "IA locale : lumière, volumes et lisibilité retravaillés");
  }
  log_action(state, "correcteur : proposition prête (calque fantôme)");
  return fmt::format(
      "proposition prête en {:.0f} s : {} pixels modifiés, en calque fantôme (accept_suggestion / "
      "reject_suggestion)",
      seconds_since(start), changed);
}

JobResult generative_fill(SharedState& state, const paint::Shape& shape, const std::string& prompt,
                          float margin, float dither, const Workshop& ws) {
  auto work = open_work_folder(ws);
  if (!work) return std::unexpected(work.error());
  const auto in = work->file("zone"), out = work->file("genere");

  PageCopy copy;
  ZoneRect zone;
  {
    auto doc = state.document.lock();
    // The zone comes from the shape and margin under the same lock as the copy, so it matches the
    // page that is written.
    zone = Document::shape_zone(doc->page, shape, margin);
    copy = copy_page(*doc);
  }
  auto size = write_for_model(copy, in, zone);
  if (!size) return std::unexpected(size.error());

  log_action_owned(state, fmt::format("génération locale : « {} »…", prompt));
  const auto start = Clock::now();
  auto tool = tool_path(ws, "edit_qwen.py");
  if (!tool) return std::unexpected(tool.error());
  auto ran = run_model_tool(ws,
                            {"python3", *tool, runner_path(in), runner_path(out),
                             std::to_string(size->width), std::to_string(size->height), prompt},
                            out, FailureText::AsWritten);
  if (!ran) return std::unexpected(ran.error());
  {
    auto doc = state.document.lock();
    // The paste reads the model's output file and puts it in with the shape, zone and dither
    // given; if it fails, the job ends with that text.
    if (auto pasted = doc->paste_ai_edit(out.string(), shape, zone, dither); !pasted)
      return std::unexpected(pasted.error().text());
  }
  log_action_owned(state, fmt::format("remplissage génératif : « {} »", prompt));
  return fmt::format("zone {}x{} repeinte en {:.0f} s (« {} »), convertie dans la palette", zone.w,
                     zone.h, seconds_since(start), prompt);
}

}  // namespace pixoria::jobs

// Page eras on the document: the cached analysis of the page and the conversions between eras.
#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "core/document/document.hpp"
#include "core/retro/era.hpp"

namespace pixoria::document {

std::shared_ptr<const era::EraAnalysis> Document::analyse_era() {
  if (era_cache && era_cache->analysis && era_cache->revision == revision) {
    return era_cache->analysis;
  }
  auto a = std::make_shared<era::EraAnalysis>(era::analyse(page, palette));
  a->revision = revision;
  std::shared_ptr<const era::EraAnalysis> shared = std::move(a);
  era_cache = EraCache{shared, revision};
  return shared;
}

CoreResult<void> Document::set_era(era::Era target, float strength) {
  std::shared_ptr<const era::EraAnalysis> source = analyse_era();
  if (target > source->era) {
    return fail(CoreError::message(fmt::format("monter de {} à {} demande l'IA (remastériser)",
                                               era::label(source->era), era::label(target))));
  }
  convert_to_era(std::move(source), target, strength);
  return {};
}

void Document::convert_to_era(std::shared_ptr<const era::EraAnalysis> source, era::Era target,
                              float strength) {
  if (!source) return;
  checkpoint_frames();
  if (target == Era::Today) {
    page = era::rgba_page(*source);
    mode = ScreenMode::Pc;
    fg = Color::from_rgba(color::rgba(255, 255, 255, 255));
    bg = Color::from_rgba(color::rgba(0, 0, 0, 255));
  } else {
    era::EraPicture picture = era::convert_picture(*source, target, strength);
    const size_t n = era::color_count(target);
    page = std::move(picture.page);
    palette = picture.palette;
    mode = ScreenMode::PalLores;
    fg = Color::index(uint8_t(n - 1));
    bg = Color::index(0);
    std::erase_if(cycles, [n](const CycleRange& c) { return c.high >= n; });
  }
  frames.clear();
  frame_index = 0;
  suggestion.reset();
  ++revision;
  // The cached record carries the revision it is valid for, as a freshly made analysis does: a
  // job that took it compares that revision with the page's. Others may share the old record.
  if (source->revision != revision) {
    auto stamped = std::make_shared<era::EraAnalysis>(*source);
    stamped->revision = revision;
    source = std::move(stamped);
  }
  era_cache = EraCache{std::move(source), revision};
}

}  // namespace pixoria::document

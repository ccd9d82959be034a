// The live link's thread: each pass reads the revision, copies the page under the document lock,
// reduces it when it must (stable palette, flicker-free ordered dither), and sends either the
// changed tiles and palette span ("PXRU") or the whole picture ("PXRA").
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "app/amiga/serie.hpp"
#include "core/formats/codec.hpp"
#include "core/formats/iff.hpp"
#include "core/retro/quantize.hpp"

namespace pixoria::serie {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t kTile = 16;
constexpr std::array<std::array<uint8_t, 4>, 4> kBayer{{
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
}};

// The first register at the least 3·dr² + 4·dg² + 2·db², colours looked up once per call.
class NearestRegister {
 public:
  explicit NearestRegister(const Palette& palette) : palette_(palette) {}
  uint8_t operator()(uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    uint32_t best = ~0u;
    uint8_t chosen = 0;
    for (uint32_t i = 0; i < 256; ++i) {
      const int dr = int(r) - palette_[i * 3], dg = int(g) - palette_[i * 3 + 1],
                db = int(b) - palette_[i * 3 + 2];
      const uint32_t d = uint32_t(3 * dr * dr + 4 * dg * dg + 2 * db * db);
      if (d < best) {
        best = d;
        chosen = uint8_t(i);
      }
    }
    cache_.emplace(key, chosen);
    return chosen;
  }

 private:
  const Palette& palette_;
  std::unordered_map<uint32_t, uint8_t> cache_;
};

uint8_t clamp_byte(float c) { return uint8_t(std::clamp(c, 0.0f, 255.0f)); }

void put_u16(Bytes& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

// The block boundaries of a reduction: source index of each output index's first element.
std::vector<uint32_t> block_starts(uint32_t source, uint32_t target) {
  std::vector<uint32_t> starts(target + 1);
  for (uint32_t i = 0; i <= target; ++i) starts[i] = uint32_t(uint64_t(i) * source / target);
  for (uint32_t i = 0; i < target; ++i) starts[i + 1] = std::max(starts[i + 1], starts[i] + 1);
  return starts;
}

bool tile_changed(const SentPicture& a, const SentPicture& b, uint32_t x, uint32_t y, uint32_t w,
                  uint32_t h) {
  for (uint32_t row = y; row < y + h; ++row) {
    const size_t at = size_t(row) * a.width + x;
    if (std::memcmp(a.registers.data() + at, b.registers.data() + at, w) != 0) return true;
  }
  return false;
}

// What the thread keeps between passes for reduced pictures.
struct PaletteState {
  Palette palette{};
  Clock::time_point built;
  float error = 0.0f;
  std::optional<std::vector<FloatRgb>> stable_colours;
  Bytes stable_registers;
};

struct LoopState {
  std::optional<uint64_t> last_revision;
  std::vector<FloatRgb> reference;
  std::optional<SentPicture> sent;
  std::optional<PaletteState> palette;
};

// What the pass copies under the document lock: the page shares its tiles with the document's.
struct PageCopy {
  Surface page;
  Palette palette{};
  std::vector<CycleRange> cycles;
  uint64_t revision = 0;
};

Palette palette_of(std::span<const quantize::Rgb> colours) {
  Palette out{};
  for (size_t i = 0; i < colours.size() && i < 256; ++i) {
    std::copy(colours[i].begin(), colours[i].end(), out.begin() + i * 3);
  }
  return out;
}

// Steps 7 and 8 of a pass: keeps or rebuilds the palette, then merges the dither into the stable
// frame so that registers move only where colours really moved.
SentPicture reduced_picture(LoopState& st, const PageCopy& copy) {
  const FitSize size = fit_size(copy.page.width(), copy.page.height());
  const std::vector<FloatRgb> pixels = reduce_pixels(copy.page, copy.palette, size);
  const auto now = Clock::now();
  if (st.palette) {
    const float e = palette_error(pixels, st.palette->palette);
    const float bound = std::max(1.8f * st.palette->error, st.palette->error + 12.0f);
    if (!(e <= bound || now - st.palette->built <= 2s)) st.palette.reset();
  }
  if (!st.palette) {
    std::vector<FloatRgb> source = pixels;
    source.insert(source.end(), st.reference.begin(), st.reference.end());
    PaletteState fresh;
    fresh.palette = palette_of(quantize::median_cut(source, 256));
    fresh.error = palette_error(pixels, fresh.palette);
    fresh.built = now;
    st.palette = std::move(fresh);
  }
  PaletteState& ps = *st.palette;
  Bytes dithered = dither_to_registers(pixels, size.width, ps.palette);
  if (ps.stable_colours && ps.stable_colours->size() == pixels.size()) {
    auto& colours = *ps.stable_colours;
    for (size_t i = 0; i < pixels.size(); ++i) {
      const float dr = pixels[i][0] - colours[i][0], dg = pixels[i][1] - colours[i][1],
                  db = pixels[i][2] - colours[i][2];
      if (dr * dr + dg * dg + db * db > 196.0f) {
        colours[i] = pixels[i];
        ps.stable_registers[i] = dithered[i];
      }
    }
  } else {
    ps.stable_colours = pixels;
    ps.stable_registers = std::move(dithered);
  }
  return SentPicture{ps.stable_registers, size.width, size.height, ps.palette, {}};
}

SentPicture picture_of(LoopState& st, const PageCopy& copy) {
  const Surface& page = copy.page;
  if (page.is_indexed() && page.width() <= 1280 && page.height() <= 512) {
    return SentPicture{page.indices(), page.width(), page.height(), copy.palette,
                       active_cycle_ranges(copy.cycles)};
  }
  return reduced_picture(st, copy);
}

bool same_frame_shape(const SentPicture& a, const SentPicture& b) {
  return a.width == b.width && a.height == b.height && a.cycles == b.cycles;
}

std::optional<std::vector<FloatRgb>> take_reference(LiveShared& shared) {
  std::lock_guard lock(shared.reference_mutex);
  auto taken = std::move(shared.reference);
  shared.reference.reset();
  return taken;
}

void count_frame(LiveShared& shared, const SentPicture& picture, size_t payload, bool update,
                 bool palette) {
  std::lock_guard lock(shared.stats_mutex);
  LiveStats& s = shared.stats;
  s.bytes += payload + 12;
  s.width = picture.width;
  s.height = picture.height;
  if (update) {
    ++s.updates;
    if (palette) ++s.palettes;
  } else {
    ++s.full_pictures;
  }
}

// A copy of the link's values, or nothing when the slot is empty.
std::shared_ptr<LiveShared> live_values(SharedState& state) {
  auto slot = state.live.lock();
  if (!slot->has_value()) return nullptr;
  return (*slot)->shared;
}

}  // namespace

FitSize fit_size(uint32_t width, uint32_t height) {
  if (width <= 320 && height <= 256) return {width, height};
  const float f = std::min(320.0f / float(width), 256.0f / float(height));
  const auto side = [&](uint32_t n) {
    return std::max<uint32_t>(1, uint32_t(std::round(float(n) * f)));
  };
  return {side(width), side(height)};
}

float palette_error(std::span<const FloatRgb> pixels, const Palette& palette) {
  NearestRegister nearest(palette);
  float sum = 0.0f;
  for (size_t i = 0; i < pixels.size(); i += 3) {
    const FloatRgb& p = pixels[i];
    const uint8_t reg = nearest(clamp_byte(p[0]), clamp_byte(p[1]), clamp_byte(p[2]));
    sum += (std::fabs(p[0] - palette[reg * 3]) + std::fabs(p[1] - palette[reg * 3 + 1]) +
            std::fabs(p[2] - palette[reg * 3 + 2])) /
           3.0f;
  }
  return sum / float(std::max<size_t>(1, pixels.size() / 3));
}

Bytes dither_to_registers(std::span<const FloatRgb> pixels, uint32_t width,
                          const Palette& palette) {
  NearestRegister nearest(palette);
  Bytes out(pixels.size());
  const uint32_t w = std::max<uint32_t>(width, 1);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const size_t x = i % w, y = i / w;
    const float t = (float(kBayer[y % 4][x % 4]) - 7.5f) * 1.6f;
    const FloatRgb& p = pixels[i];
    out[i] = nearest(clamp_byte(p[0] + t), clamp_byte(p[1] + t), clamp_byte(p[2] + t));
  }
  return out;
}

std::vector<uint8_t> collect_changed_registers(const Palette& before, const Palette& after) {
  std::vector<uint8_t> changed;
  for (uint32_t i = 0; i < 256; ++i) {
    if (!std::equal(before.begin() + i * 3, before.begin() + i * 3 + 3, after.begin() + i * 3)) {
      changed.push_back(uint8_t(i));
    }
  }
  return changed;
}

std::vector<CycleRange> active_cycle_ranges(std::span<const CycleRange> cycles) {
  std::vector<CycleRange> active;
  std::copy_if(cycles.begin(), cycles.end(), std::back_inserter(active),
               [](const CycleRange& c) { return c.active; });
  return active;
}

std::vector<FloatRgb> reduce_pixels(const Surface& page, const Palette& palette, FitSize size) {
  const uint32_t W = page.width(), H = page.height(), w = size.width, h = size.height;
  const std::vector<uint32_t> cols = block_starts(W, w), rows = block_starts(H, h);
  std::vector<uint32_t> column_block(W, w - 1);
  for (uint32_t X = 0; X < w; ++X) {
    for (uint32_t x = cols[X]; x < std::min(cols[X + 1], W); ++x) column_block[x] = X;
  }
  std::vector<FloatRgb> out(size_t(w) * h);
  std::vector<double> sums(size_t(w) * 3);
  const auto add = [&](uint32_t x, uint32_t rgba) {
    double* s = &sums[size_t(column_block[x]) * 3];
    s[0] += rgba & 0xff;
    s[1] += (rgba >> 8) & 0xff;
    s[2] += (rgba >> 16) & 0xff;
  };
  for (uint32_t Y = 0; Y < h; ++Y) {
    std::fill(sums.begin(), sums.end(), 0.0);
    const uint32_t y1 = std::min(rows[Y + 1], H);
    for (uint32_t y = rows[Y]; y < y1; ++y) {
      if (page.is_indexed()) {
        page.for_row_index(y, 0, W - 1, [&](const uint8_t* px, uint32_t x0, uint32_t n) {
          for (uint32_t i = 0; i < n; ++i) add(x0 + i, color::register_rgba(palette, px[i]));
        });
      } else {
        page.for_row_rgba(y, 0, W - 1, [&](const uint32_t* px, uint32_t x0, uint32_t n) {
          for (uint32_t i = 0; i < n; ++i) add(x0 + i, px[i]);
        });
      }
    }
    for (uint32_t X = 0; X < w; ++X) {
      const double count = double(std::min(cols[X + 1], W) - cols[X]) * double(y1 - rows[Y]);
      for (int c = 0; c < 3; ++c) {
        out[size_t(Y) * w + X][c] = float(sums[size_t(X) * 3 + c] / std::max(count, 1.0));
      }
    }
  }
  return out;
}

Bytes update_payload(const SentPicture& sent, const SentPicture& next) {
  Bytes out;
  const std::vector<uint8_t> changed = collect_changed_registers(sent.palette, next.palette);
  if (!changed.empty()) {
    const uint32_t first = changed.front(), count = uint32_t(changed.back()) - first + 1;
    out.push_back('P');
    put_u16(out, first);
    put_u16(out, count);
    out.insert(out.end(), next.palette.begin() + first * 3,
               next.palette.begin() + (first + count) * 3);
  }
  const uint32_t W = next.width, H = next.height;
  for (uint32_t y = 0; y < H; y += kTile) {
    const uint32_t th = std::min(kTile, H - y);
    for (uint32_t x = 0; x < W;) {
      if (!tile_changed(sent, next, x, y, std::min(kTile, W - x), th)) {
        x += kTile;
        continue;
      }
      uint32_t end = x + kTile;
      while (end < W && tile_changed(sent, next, end, y, std::min(kTile, W - end), th)) {
        end += kTile;
      }
      const uint32_t rw = std::min(end, W) - x;
      out.push_back('R');
      for (const uint32_t v : {x, y, rw, th}) put_u16(out, v);
      for (uint32_t row = y; row < y + th; ++row) {
        iff::pack_byterun1(std::span(next.registers).subspan(size_t(row) * W + x, rw), out);
      }
      x = end;
    }
  }
  return out;
}

std::optional<std::string> live_loop(SharedState& state, Link& link, LiveShared& shared) {
  LoopState st;
  for (;;) {
    const bool stop = shared.stop.load();
    auto reference = take_reference(shared);
    if (reference) {
      st.reference = std::move(*reference);
      st.palette.reset();
    }
    const uint64_t revision = state.document.lock()->revision;
    if (st.last_revision == revision && !reference && !stop && st.sent) {
      std::this_thread::sleep_for(25ms);
      continue;
    }
    const auto start = Clock::now();
    PageCopy copy;
    {
      auto doc = state.document.lock();
      copy = PageCopy{doc->page, doc->palette, doc->cycles, doc->revision};
    }
    st.last_revision = copy.revision;
    SentPicture picture = picture_of(st, copy);
    const bool update = !stop && st.sent && same_frame_shape(*st.sent, picture);
    Bytes payload;
    if (update) {
      payload = update_payload(*st.sent, picture);
      if (payload.empty()) {
        // The receiver already shows this revision: a waiting job may go on.
        std::lock_guard lock(shared.stats_mutex);
        shared.stats.sent_revision = std::max(shared.stats.sent_revision, copy.revision);
        continue;
      }
    } else {
      const Surface page = Surface::from_indexed(picture.width, picture.height, picture.registers);
      payload = iff::write_ilbm(page, picture.palette, picture.cycles, 8);
    }
    auto reply = exchange_frame(link, build_frame(update ? "PXRU" : "PXRA", payload));
    if (!reply) return reply.error();
    count_frame(shared, picture, payload.size(), update, update && payload[0] == 'P');
    if (*reply == "OK") {
      st.sent = std::move(picture);
      {
        std::lock_guard lock(shared.stats_mutex);
        shared.stats.sent_revision = copy.revision;
      }
      if (stop) return std::nullopt;
    } else if (*reply == "KO" || *reply == "NO") {
      st.sent.reset();
      if (stop) return std::nullopt;
    } else {
      return unexpected_reply(*reply);
    }
    const auto took = Clock::now() - start;
    if (took <= 33ms) std::this_thread::sleep_for(33ms - took);
  }
}

void live_thread(SharedState& state, Link link, std::shared_ptr<LiveShared> shared) {
  auto error = live_loop(state, link, *shared);
  { Link closed = std::move(link); }
  std::string text;
  {
    std::lock_guard lock(shared->stats_mutex);
    shared->stats.running = false;
    if (error) shared->stats.error = std::move(error);
    text = live_status_text(shared->stats);
  }
  state.append_message(std::move(text));
}

Text start_live(SharedState& state, std::string_view target, uint32_t baud) {
  stop_live(state);
  auto link = open_link(target, baud);
  if (!link) return std::unexpected(link.error());
  auto shared = std::make_shared<LiveShared>();
  shared->stats.running = true;
  std::jthread worker([&state, shared](Link l) { live_thread(state, std::move(l), shared); },
                      std::move(*link));
  state.live.lock()->emplace(shared, std::move(worker));
  return fmt::format(
      "Amiga en direct vers {} : la page est suivie, seules les zones modifiées voyagent", target);
}

std::optional<std::string> stop_live(SharedState& state) {
  std::optional<LiveLink> taken;
  {
    auto slot = state.live.lock();
    if (!slot->has_value()) return std::nullopt;
    taken.emplace(std::move(**slot));
    slot->reset();
  }
  const auto shared = taken->shared;
  taken.reset();  // sets the stop flag and waits for the final picture
  std::lock_guard lock(shared->stats_mutex);
  return live_status_text(shared->stats);
}

std::optional<LiveStats> live_status(SharedState& state) {
  auto slot = state.live.lock();
  if (!slot->has_value()) return std::nullopt;
  std::lock_guard lock((*slot)->shared->stats_mutex);
  return (*slot)->shared->stats;
}

std::string live_status_text(const LiveStats& s) {
  std::string text = fmt::format(
      "Amiga {} : {}x{}, {} mise(s) à jour, {} image(s) entière(s), {} palette(s), {:.1f} Ko "
      "envoyés",
      s.running ? "en direct" : "arrêté", s.width, s.height, s.updates, s.full_pictures, s.palettes,
      double(s.bytes) / 1024.0);
  if (s.error) text += " ; erreur : " + *s.error;
  return text;
}

bool notify_change(SharedState& state) {
  const auto shared = live_values(state);
  if (!shared) return false;
  const uint64_t wanted = state.document.lock()->revision;
  const auto start = Clock::now();
  for (;;) {
    {
      std::lock_guard lock(shared->stats_mutex);
      if (!shared->stats.running || shared->stats.sent_revision >= wanted) {
        return shared->stats.running;
      }
    }
    if (Clock::now() - start > 30s) break;
    std::this_thread::sleep_for(10ms);
  }
  std::lock_guard lock(shared->stats_mutex);
  return shared->stats.running;
}

void push_snapshot(SharedState& state, std::string_view reference_path) {
  const auto shared = live_values(state);
  if (!shared) return;
  FitSize size;
  {
    auto doc = state.document.lock();
    size = fit_size(doc->page.width(), doc->page.height());
  }
  auto decoded = codec::decode_file(std::string(reference_path));
  if (!decoded) return;
  const codec::Image rgb = codec::to_rgb(*decoded);
  auto resized = codec::resize(rgb, size.width, size.height, codec::Filter::Triangle);
  if (!resized || resized->channels != 3) return;
  std::vector<FloatRgb> pixels(size_t(resized->width) * resized->height);
  for (size_t i = 0; i < pixels.size(); ++i) {
    for (int c = 0; c < 3; ++c) pixels[i][c] = float(resized->pixels[i * 3 + c]);
  }
  std::lock_guard lock(shared->reference_mutex);
  shared->reference = std::move(pixels);
}

}  // namespace pixoria::serie

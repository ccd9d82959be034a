// The live link's thread: each pass reads the revision, copies the page under the document lock,
// reduces it when it must (stable palette, flicker-free ordered dither), and sends either the
// changed tiles and palette span ("PXRU") or the whole picture ("PXRA").
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <tuple>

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
//
// The colour cube is cut into cells of 32 levels a side. A cell's candidates are the registers
// that may be nearest to some colour of it: T being the least, over the registers, of the
// farthest distance from a register to the cell, a register whose least distance to the cell
// exceeds T is strictly farther than some register from every colour of the cell, so it can
// neither win nor tie. A register repeating an earlier one's colour can never win (a later
// register must be strictly nearer) and is left out. A cell's list is made when a colour first
// falls in it, ordered by least distance to the cell.
//
// A search walks the cell's list and stops at the first register whose least distance exceeds
// the best distance found: it and all after it are strictly farther. Of equally near registers
// the lowest wins, as in a scan from register 0.
class NearestRegister {
 public:
  // `lookups`: how many colours the call may ask for, to size the cache.
  NearestRegister(const Palette& palette, size_t lookups) {
    std::array<Entry, 256> sorted;
    for (uint32_t i = 0; i < 256; ++i) {
      sorted[i] = Entry{palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2], uint8_t(i)};
    }
    std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
      return std::tuple(a.r, a.g, a.b, a.index) < std::tuple(b.r, b.g, b.b, b.index);
    });
    // The first register of each colour, back in register order.
    for (size_t i = 0; i < 256; ++i) {
      if (i == 0 || !same_colour(sorted[i], sorted[i - 1])) distinct_.push_back(sorted[i]);
    }
    std::sort(distinct_.begin(), distinct_.end(),
              [](const Entry& a, const Entry& b) { return a.index < b.index; });
    measure_reach();
    uint32_t slots = 1024;
    while (slots < 2 * lookups && slots < (1u << 20)) slots *= 2;
    cache_.assign(slots, 0);
    shift_ = 32 - uint32_t(std::countr_zero(slots));
    room_ = slots / 4 * 3;
  }

  uint8_t operator()(uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    const uint64_t tagged = uint64_t(1) << 32 | uint64_t(key) << 8;
    const uint32_t mask = uint32_t(cache_.size() - 1);
    uint32_t slot = (key * 0x9E3779B1u) >> shift_;
    for (;; slot = (slot + 1) & mask) {
      const uint64_t held = cache_[slot];
      if (held == 0) break;
      if ((held & ~uint64_t(0xff)) == tagged) return uint8_t(held);
    }
    const uint8_t chosen = search(r, g, b);
    if (room_ > 0) {
      --room_;
      cache_[slot] = tagged | chosen;
    }
    return chosen;
  }

 private:
  struct Entry {
    uint8_t r, g, b, index;
    uint32_t least = 0;  // to the cell whose list holds it
  };
  static bool same_colour(const Entry& a, const Entry& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
  }

  // Per axis and cell position, each distinct colour's least and farthest weighted distance to
  // the cell's span on that axis.
  void measure_reach() {
    static constexpr int kWeight[3] = {3, 4, 2};
    for (size_t k = 0; k < 3; ++k) {
      for (size_t at = 0; at < kPerAxis; ++at) {
        const int lo = int(at) * kSide, hi = lo + kSide - 1;
        for (size_t i = 0; i < distinct_.size(); ++i) {
          const Entry& e = distinct_[i];
          const int c = k == 0 ? e.r : k == 1 ? e.g : e.b;
          const int near = c < lo ? lo - c : c > hi ? c - hi : 0;
          const int far = std::max(c - lo, hi - c);
          near_[k][at][i] = uint32_t(kWeight[k] * near * near);
          far_[k][at][i] = uint32_t(kWeight[k] * far * far);
        }
      }
    }
  }

  // The candidates of a cell, by their least distance to it.
  std::vector<Entry> candidates(size_t at_r, size_t at_g, size_t at_b) const {
    const size_t n = distinct_.size();
    std::array<uint32_t, 256> least{};
    uint32_t bound = ~0u;
    for (size_t i = 0; i < n; ++i) {
      least[i] = near_[0][at_r][i] + near_[1][at_g][i] + near_[2][at_b][i];
      bound = std::min(bound, far_[0][at_r][i] + far_[1][at_g][i] + far_[2][at_b][i]);
    }
    std::vector<Entry> out;
    for (size_t i = 0; i < n; ++i) {
      if (least[i] <= bound) {
        out.push_back(distinct_[i]);
        out.back().least = least[i];
      }
    }
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
      return std::pair(a.least, a.index) < std::pair(b.least, b.index);
    });
    return out;
  }

  uint8_t search(int r, int g, int b) {
    const size_t at_r = size_t(r) / kSide, at_g = size_t(g) / kSide, at_b = size_t(b) / kSide;
    std::vector<Entry>& cell = cells_[(at_r * kPerAxis + at_g) * kPerAxis + at_b];
    if (cell.empty()) cell = candidates(at_r, at_g, at_b);
    uint32_t best = ~0u;
    uint8_t chosen = 0;
    for (const Entry& e : cell) {
      if (e.least > best) break;
      const int dr = r - e.r, dg = g - e.g, db = b - e.b;
      const uint32_t d = uint32_t(3 * dr * dr + 4 * dg * dg + 2 * db * db);
      if (d < best || (d == best && e.index < chosen)) {
        best = d;
        chosen = e.index;
      }
    }
    return chosen;
  }

  static constexpr int kSide = 32;
  static constexpr size_t kPerAxis = 256 / kSide;
  std::vector<Entry> distinct_;  // in register order
  std::array<std::array<std::array<uint32_t, 256>, kPerAxis>, 3> near_{}, far_{};
  std::array<std::vector<Entry>, kPerAxis * kPerAxis * kPerAxis> cells_;
  // Open addressing: 0 is an empty slot, else bit 32, the colour and the register.
  std::vector<uint64_t> cache_;
  uint32_t shift_ = 0;
  uint32_t room_ = 0;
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
  PageReducer reducer;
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
  const std::vector<FloatRgb>& pixels = st.reducer.reduce(copy.page, copy.palette, size);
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
    st.reducer = PageReducer{};  // lets go of the last reduced page's tiles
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
  NearestRegister nearest(palette, (pixels.size() + 2) / 3);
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
  NearestRegister nearest(palette, pixels.size());
  Bytes out(pixels.size());
  const size_t w = std::max<uint32_t>(width, 1);
  std::array<std::array<float, 4>, 4> shift{};
  for (size_t y = 0; y < 4; ++y) {
    for (size_t x = 0; x < 4; ++x) shift[y][x] = (float(kBayer[y][x]) - 7.5f) * 1.6f;
  }
  for (size_t row = 0; row * w < pixels.size(); ++row) {
    const auto& ts = shift[row % 4];
    const size_t end = std::min(pixels.size(), (row + 1) * w);
    for (size_t i = row * w, x = 0; i < end; ++i, ++x) {
      const float t = ts[x % 4];
      const FloatRgb& p = pixels[i];
      out[i] = nearest(clamp_byte(p[0] + t), clamp_byte(p[1] + t), clamp_byte(p[2] + t));
    }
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

namespace {

// The output pixels of blocks [X0, X1) x [Y0, Y1) of a reduction, written into `out` (w x h).
void reduce_blocks(const Surface& page, const Palette& palette, FitSize size,
                   std::span<const uint32_t> cols, std::span<const uint32_t> rows, uint32_t X0,
                   uint32_t X1, uint32_t Y0, uint32_t Y1, std::span<FloatRgb> out) {
  const uint32_t W = page.width(), H = page.height(), w = size.width;
  // Channel sums of each source column over the rows of one block row: whole numbers, so the
  // order in which they are added does not matter.
  const uint32_t xa = cols[X0], xb = std::min(cols[X1], W);
  if (xa >= xb) return;
  std::vector<uint32_t> red(W), green(W), blue(W);
  std::array<uint32_t, 256> register_rgba{};
  if (page.is_indexed()) {
    for (uint32_t i = 0; i < 256; ++i) register_rgba[i] = color::register_rgba(palette, uint8_t(i));
  }
  const auto add = [&](const uint32_t* px, uint32_t x0, uint32_t n) {
    uint32_t* r = red.data() + x0;
    uint32_t* g = green.data() + x0;
    uint32_t* b = blue.data() + x0;
    for (uint32_t i = 0; i < n; ++i) {
      r[i] += px[i] & 0xff;
      g[i] += (px[i] >> 8) & 0xff;
      b[i] += (px[i] >> 16) & 0xff;
    }
  };
  std::array<uint32_t, Surface::kTileSize> looked_up{};
  for (uint32_t Y = Y0; Y < Y1; ++Y) {
    std::fill(red.begin() + xa, red.begin() + xb, 0u);
    std::fill(green.begin() + xa, green.begin() + xb, 0u);
    std::fill(blue.begin() + xa, blue.begin() + xb, 0u);
    const uint32_t y1 = std::min(rows[Y + 1], H);
    for (uint32_t y = rows[Y]; y < y1; ++y) {
      if (page.is_indexed()) {
        page.for_row_index(y, xa, xb - 1, [&](const uint8_t* px, uint32_t x0, uint32_t n) {
          for (uint32_t i = 0; i < n; ++i) looked_up[i] = register_rgba[px[i]];
          add(looked_up.data(), x0, n);
        });
      } else {
        page.for_row_rgba(y, xa, xb - 1, add);
      }
    }
    for (uint32_t X = X0; X < X1; ++X) {
      const uint32_t x1 = std::min(cols[X + 1], W);
      uint64_t r = 0, g = 0, b = 0;
      for (uint32_t x = cols[X]; x < x1; ++x) {
        r += red[x];
        g += green[x];
        b += blue[x];
      }
      const double count = double(x1 - cols[X]) * double(y1 - rows[Y]);
      const double divisor = std::max(count, 1.0);
      out[size_t(Y) * w + X] = {float(double(r) / divisor), float(double(g) / divisor),
                                float(double(b) / divisor)};
    }
  }
}

// The blocks [first, last] of a reduction whose source span meets [lo, hi).
std::pair<uint32_t, uint32_t> blocks_over(std::span<const uint32_t> starts, uint32_t lo,
                                          uint32_t hi) {
  const uint32_t n = uint32_t(starts.size() - 1);
  // The first block ending after lo, and the first block beginning at or after hi.
  const auto first = std::upper_bound(starts.begin() + 1, starts.end(), lo) - starts.begin() - 1;
  const auto end = std::lower_bound(starts.begin(), starts.end() - 1, hi) - starts.begin();
  return {uint32_t(first), std::min<uint32_t>(uint32_t(end), n)};
}

}  // namespace

std::vector<FloatRgb> reduce_pixels(const Surface& page, const Palette& palette, FitSize size) {
  const std::vector<uint32_t> cols = block_starts(page.width(), size.width),
                              rows = block_starts(page.height(), size.height);
  std::vector<FloatRgb> out(size_t(size.width) * size.height);
  reduce_blocks(page, palette, size, cols, rows, 0, size.width, 0, size.height, out);
  return out;
}

const std::vector<FloatRgb>& PageReducer::reduce(const Surface& page, const Palette& palette,
                                                 FitSize size) {
  const bool comparable = page_ && size_ == size && page_->width() == page.width() &&
                          page_->height() == page.height() && page_->kind() == page.kind() &&
                          (!page.is_indexed() || palette_ == palette);
  const std::vector<uint32_t> cols = block_starts(page.width(), size.width),
                              rows = block_starts(page.height(), size.height);
  if (!comparable) {
    pixels_.assign(size_t(size.width) * size.height, FloatRgb{});
    reduce_blocks(page, palette, size, cols, rows, 0, size.width, 0, size.height, pixels_);
  } else {
    // Each row of tiles: the runs of tiles that the page no longer shares with the last one.
    for (uint32_t ty = 0; ty < page.tiles_y(); ++ty) {
      for (uint32_t tx = 0; tx < page.tiles_x();) {
        if (page.shares_tile(*page_, tx, ty)) {
          ++tx;
          continue;
        }
        uint32_t end = tx + 1;
        while (end < page.tiles_x() && !page.shares_tile(*page_, end, ty)) ++end;
        const uint32_t side = Surface::kTileSize;
        const auto [X0, X1] = blocks_over(
            cols, tx * side, std::min(end * side, page.width()));
        const auto [Y0, Y1] = blocks_over(
            rows, ty * side, std::min((ty + 1) * side, page.height()));
        reduce_blocks(page, palette, size, cols, rows, X0, X1, Y0, Y1, pixels_);
        tx = end;
      }
    }
  }
  page_ = page;
  palette_ = palette;
  size_ = size;
  return pixels_;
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

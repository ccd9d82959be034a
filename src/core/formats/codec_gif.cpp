// GIF through giflib: reading the first image, laid on the logical screen (transparent where it
// does not reach), and the streaming writer with its colour reduction to 256 colours.
#include <fmt/format.h>
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <optional>
#include <utility>

#include "core/engine/file_io.hpp"
#include "core/formats/codec_parts.hpp"

namespace pixoria::codec::detail {

namespace {

struct GifInput {
  Bytes in;
  size_t pos = 0;
};

// giflib's read callback. It copies at most n bytes from the cursor and returns how many it gave,
// so a short count at the end of the data reaches giflib as a short read. A negative n copies
// nothing.
int gif_on_read(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<GifInput*>(gif->UserData);
  const size_t k = std::min(size_t(n < 0 ? 0 : n), r->in.size() - r->pos);
  std::memcpy(out, r->in.data() + r->pos, k);
  r->pos += k;
  return int(k);
}

// Turns a giflib error code into text, and falls back to the bare number when giflib has no string
// for it.
std::string gif_text(int code) {
  const char* s = GifErrorString(code);
  return s ? s : fmt::format("erreur {}", code);
}

// Closes the decoder's handle on every return path of decode_gif, the early failures included.
struct GifReader {
  GifFileType* gif = nullptr;
  ~GifReader() {
    int err = 0;
    if (gif) DGifCloseFile(gif, &err);
  }
};

// ---- colour reduction for the writer

struct Reduced {
  // Palette in index order; index i in the frame's pixel indices names colors[i].
  std::vector<GifColorType> colors;
  // Index of the entry that fully transparent pixels use, or -1 when the frame has none.
  int transparent = -1;
};

// Exact palette when the frame holds at most 256 colours (alpha 0 counting as one); false when it
// holds more, indices then unfinished.
bool exact_palette(ImageView v, std::vector<uint8_t>& indices, Reduced& r) {
  // Open-addressing table of 1024 slots for at most 256 colours, so it never fills past a quarter
  // and the linear probe below always ends. Keys are rgb + 1, so black (key 1) differs from an
  // empty slot.
  std::array<uint32_t, 1024> keys{};  // 0 = empty slot, else rgb + 1
  std::array<uint8_t, 1024> slots{};
  const size_t n = size_t(v.width) * v.height;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = v.pixels.data() + i * v.channels;
    // All fully transparent pixels share one palette entry, taken at the position of the first
    // such pixel and filled with black. Partly transparent pixels are matched by colour alone.
    if (v.channels == 4 && p[3] == 0) {
      if (r.transparent < 0) {
        if (r.colors.size() == 256) return false;
        r.transparent = int(r.colors.size());
        r.colors.push_back({0, 0, 0});
      }
      indices[i] = uint8_t(r.transparent);
      continue;
    }
    const uint32_t key = (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) + 1;
    // Multiplicative hash that keeps the top 10 bits of the 32-bit product, so h falls in 0..1023.
    uint32_t h = (key * 2654435761u) >> 22;
    while (keys[h] != 0 && keys[h] != key) h = (h + 1) & 1023;
    if (keys[h] == 0) {
      // A 257th distinct entry ends the attempt; the indices written so far are overwritten later
      // by reduce_for_gif.
      if (r.colors.size() == 256) return false;
      keys[h] = key;
      slots[h] = uint8_t(r.colors.size());
      r.colors.push_back({p[0], p[1], p[2]});
    }
    indices[i] = slots[h];
  }
  return true;
}

// Median cut over a 5-bit-per-channel histogram: the box with the largest squared error is split
// at the weighted median of its widest channel until the palette is full.
void reduce_for_gif(ImageView v, std::vector<uint8_t>& indices, Reduced& r) {
  const size_t n = size_t(v.width) * v.height;
  struct Bin {
    uint64_t count = 0, sum[3] = {0, 0, 0};
  };
  // One bin per 15-bit colour, 5 bits each of red, green and blue. Each bin keeps a pixel count
  // and exact channel sums, so the palette gets true means rather than bin centres.
  std::vector<Bin> hist(32768);
  bool any_transparent = false;
  // Red lands in bits 10-14, green in 5-9 and blue in 0-4. For example, (255, 128, 0) gives 31<<10
  // | 16<<5 | 0 = 32256.
  auto bin_of = [](const uint8_t* p) { return (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3); };
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = v.pixels.data() + i * v.channels;
    if (v.channels == 4 && p[3] == 0) {
      any_transparent = true;
      continue;
    }
    Bin& b = hist[bin_of(p)];
    ++b.count;
    b.sum[0] += p[0], b.sum[1] += p[1], b.sum[2] += p[2];
  }
  struct Entry {
    uint32_t bin;
    uint64_t count;
    float mean[3];
  };
  // Only occupied bins become entries. The boxes below are ranges [begin, end) into this vector,
  // which is re-sorted in place inside one range at each split.
  std::vector<Entry> entries;
  for (uint32_t k = 0; k < hist.size(); ++k)
    if (hist[k].count)
      entries.push_back({k,
                         hist[k].count,
                         {float(double(hist[k].sum[0]) / hist[k].count),
                          float(double(hist[k].sum[1]) / hist[k].count),
                          float(double(hist[k].sum[2]) / hist[k].count)}});
  struct Box {
    size_t begin, end;
    double error;
    int channel;
    double mean[3];
  };
  // Summarises a range. It finds the count-weighted mean per channel, then per channel the
  // weighted sum of squares minus sum times mean, which is the count-weighted squared deviation.
  // The box error is the total of the three, and the channel with the largest one is the one to
  // split.
  auto measure = [&](size_t begin, size_t end) {
    Box b{begin, end, 0, 0, {0, 0, 0}};
    double total = 0, sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
    for (size_t i = begin; i < end; ++i) {
      const double c = double(entries[i].count);
      total += c;
      for (int ch = 0; ch < 3; ++ch) {
        sum[ch] += c * entries[i].mean[ch];
        sq[ch] += c * entries[i].mean[ch] * entries[i].mean[ch];
      }
    }
    double widest = -1;
    for (int ch = 0; ch < 3; ++ch) {
      b.mean[ch] = total > 0 ? sum[ch] / total : 0;
      const double err = sq[ch] - sum[ch] * b.mean[ch];
      b.error += err;
      if (err > widest) widest = err, b.channel = ch;
    }
    return b;
  };
  // When there are transparent pixels, one slot is kept back for the transparent entry appended
  // after the loop.
  const size_t limit = any_transparent ? 255 : 256;
  std::vector<Box> boxes{measure(0, entries.size())};
  while (boxes.size() < limit) {
    // Picks the splittable box (two or more entries) with the largest error. If none is left, for
    // instance because fewer bins are occupied than the limit, the palette stays smaller.
    size_t pick = boxes.size();
    for (size_t i = 0; i < boxes.size(); ++i)
      if (boxes[i].end - boxes[i].begin >= 2 &&
          (pick == boxes.size() || boxes[i].error > boxes[pick].error))
        pick = i;
    if (pick == boxes.size()) break;
    const Box b = boxes[pick];
    const int ch = b.channel;
    std::sort(entries.begin() + b.begin, entries.begin() + b.end,
              [ch](const Entry& x, const Entry& y) { return x.mean[ch] < y.mean[ch]; });
    uint64_t total = 0, acc = 0;
    for (size_t i = b.begin; i < b.end; ++i) total += entries[i].count;
    // Splits where the running count first reaches half. The loop stops one short of end, so both
    // halves keep at least one entry. Counts 1, 1, 10 split after the second entry into [1, 1] and
    // [10].
    size_t split = b.begin + 1;
    for (size_t i = b.begin; i + 1 < b.end; ++i) {
      acc += entries[i].count;
      split = i + 1;
      if (2 * acc >= total) break;
    }
    boxes[pick] = measure(b.begin, split);
    boxes.push_back(measure(split, b.end));
  }
  for (const Box& b : boxes)
    r.colors.push_back(
        {to_byte(float(b.mean[0])), to_byte(float(b.mean[1])), to_byte(float(b.mean[2]))});
  // Maps each occupied bin to the nearest palette colour by squared distance from the bin's mean.
  // Unoccupied bins stay 0, but no opaque pixel falls into them.
  std::vector<uint8_t> lut(32768, 0);
  for (const Entry& e : entries) {
    int best = 0;
    float best_d = 1e30f;
    for (size_t k = 0; k < r.colors.size(); ++k) {
      const float dr = e.mean[0] - r.colors[k].Red, dg = e.mean[1] - r.colors[k].Green,
                  db = e.mean[2] - r.colors[k].Blue;
      const float d = dr * dr + dg * dg + db * db;
      if (d < best_d) best_d = d, best = int(k);
    }
    lut[e.bin] = uint8_t(best);
  }
  // The transparent entry is appended after the lookup table is built, so no opaque colour is
  // mapped to it.
  if (any_transparent) {
    r.transparent = int(r.colors.size());
    r.colors.push_back({0, 0, 0});
  }
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = v.pixels.data() + i * v.channels;
    indices[i] = v.channels == 4 && p[3] == 0 ? uint8_t(r.transparent) : lut[bin_of(p)];
  }
}

// Tries the exact palette first. When the frame has too many colours, r is cleared before median
// cut, because exact_palette may already have added colours and a transparent index.
Reduced reduce_colors(ImageView v, std::vector<uint8_t>& indices) {
  Reduced r;
  if (exact_palette(v, indices, r)) return r;
  r = {};
  reduce_for_gif(v, indices, r);
  return r;
}

}  // namespace

// Decodes only the first image in the stream. Extensions before it are read and drained, and the
// last graphics-control block sets the transparent index. The image is then laid on a canvas
// covering both the logical screen and the image's own extent.
CoreResult<Image> decode_gif(Bytes bytes, uint64_t max_pixels) {
  GifInput input{bytes, 0};
  GifReader r;
  int err = 0;
  r.gif = DGifOpen(&input, gif_on_read, &err);
  if (!r.gif) return fail(bad(Format::Gif, gif_text(err)));
  GifFileType* gif = r.gif;
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR)
      return fail(bad(Format::Gif, gif_text(gif->Error)));
    // A terminator before any image descriptor means the stream holds no picture.
    if (type == TERMINATE_RECORD_TYPE) return fail(bad(Format::Gif, "aucune image"));
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR)
        return fail(bad(Format::Gif, gif_text(gif->Error)));
      // ext[0] is the block length; a graphics-control block needs four bytes for giflib to unpack
      // it.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // Every sub-block of the extension must be consumed before the next record can be read.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
          return fail(bad(Format::Gif, gif_text(gif->Error)));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return fail(bad(Format::Gif, gif_text(gif->Error)));
    const GifImageDesc& d = gif->Image;
    if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0)
      return fail(bad(Format::Gif, "dimensions de l'image invalides"));
    // A local colour map takes precedence over the global one.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) return fail(bad(Format::Gif, "aucune palette"));
    const uint64_t fw = uint64_t(d.Width), fh = uint64_t(d.Height);
    // Canvas width is the screen width or the image's right edge, whichever is larger. A 10-wide
    // screen with an image at Left 5 and Width 8 gives 13.
    const uint64_t cw = std::max<uint64_t>(uint64_t(std::max(gif->SWidth, 0)), d.Left + fw);
    const uint64_t ch = std::max<uint64_t>(uint64_t(std::max(gif->SHeight, 0)), d.Top + fh);
    if (auto ok = check_area(cw, ch, max_pixels); !ok) return fail(ok.error());
    Image img{uint32_t(cw), uint32_t(ch), 4, {}};
    // Starts fully transparent, so the area outside the image and the transparent indices stay at
    // alpha 0.
    img.pixels.assign(cw * ch * 4, 0);
    std::vector<GifPixelType> line(fw);
    auto put_row = [&](uint64_t y) {
      uint8_t* out = img.pixels.data() + ((d.Top + y) * cw + d.Left) * 4;
      for (uint64_t x = 0; x < fw; ++x, out += 4) {
        const int i = line[x];
        // The transparent index, and any index past the colour map, leave the pixel transparent.
        if (i == transparent || i >= map->ColorCount) continue;
        out[0] = map->Colors[i].Red;
        out[1] = map->Colors[i].Green;
        out[2] = map->Colors[i].Blue;
        out[3] = 255;
      }
    };
    if (d.Interlace) {
      // Interlaced rows arrive in four passes: every 8th row from 0, every 8th from 4, every 4th
      // from 2, then every 2nd from 1. For a height of 5 the order is 0, 4, 2, 1, 3.
      static constexpr uint64_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (uint64_t y = kStart[pass]; y < fh; y += kStep[pass]) {
          if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR)
            return fail(bad(Format::Gif, gif_text(gif->Error)));
          put_row(y);
        }
    } else {
      for (uint64_t y = 0; y < fh; ++y) {
        if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR)
          return fail(bad(Format::Gif, gif_text(gif->Error)));
        put_row(y);
      }
    }
    return img;
  }
}

// Writes one frame into a vector through the streaming writer, without the looping extension.
// finish then closes the giflib stream.
CoreResult<std::vector<uint8_t>> encode_gif(ImageView v) {
  std::vector<uint8_t> bytes;
  auto writer = GifWriter::create_in_memory(&bytes, false);
  if (!writer) return fail(writer.error());
  if (auto ok = writer->add_frame(v, Delay{}); !ok) return fail(ok.error());
  if (auto ok = writer->finish(); !ok) return fail(ok.error());
  return bytes;
}

}  // namespace pixoria::codec::detail

namespace pixoria::codec {

using detail::append;
using detail::check_view;
using detail::gif_text;
using detail::guarded;
using detail::reduce_colors;
using detail::Reduced;

// ---- the writer

Delay Delay::from_numer_denom_ms(uint32_t numer, uint32_t denom) {
  // A zero denominator becomes 1, and the fraction is stored reduced, so 200/6 ms becomes 100/3.
  if (denom == 0) denom = 1;
  const uint32_t g = std::gcd(numer, denom);
  return g ? Delay{numer / g, denom / g} : Delay{0, 1};
}

uint16_t Delay::centiseconds() const {
  const uint64_t d = denom ? denom : 1;
  // Rounds milliseconds to the nearest centisecond: 105/1 gives (105 + 5) / 10 = 11, and 100/3
  // gives (100 + 15) / 30 = 3. The result is capped at 65535, the largest value the 16-bit field
  // holds.
  const uint64_t cs = (uint64_t(numer_ms) + 5 * d) / (10 * d);
  return uint16_t(std::min<uint64_t>(cs, 65535));
}

// State shared with giflib through UserData. It holds the output target (an atomic file, or the
// memory vector), the open giflib handle, the screen size fixed by the first frame, and the index
// buffer reused for each frame.
struct GifWriter::State {
  std::optional<file_io::AtomicFile> file;  // none: in memory
  std::vector<uint8_t>* memory = nullptr;
  GifFileType* gif = nullptr;
  bool repeat_forever = true;
  bool finished = false;
  std::string write_failure;  // the file error of the first write that failed
  uint32_t screen_w = 0, screen_h = 0;
  uint32_t frames = 0;
  std::vector<uint8_t> indices;

  ~State() {
    int err = 0;
    if (gif) EGifCloseFile(gif, &err);
  }

  // A recorded write failure is reported ahead of giflib's code, because giflib only knows that
  // its callback returned short.
  CoreError error() const {
    if (!write_failure.empty()) return CoreError::image("GIF : écriture : " + write_failure);
    return CoreError::image(
        fmt::format("GIF : {}", gif_text(gif ? gif->Error : E_GIF_ERR_WRITE_FAILED)));
  }

  // Writes the screen descriptor sized from the first frame, as GIF89, with no global colour map.
  // The looping application extension follows when repeat_forever is set.
  CoreResult<void> begin(uint32_t w, uint32_t h) {
    screen_w = w, screen_h = h;
    EGifSetGifVersion(gif, true);
    if (EGifPutScreenDesc(gif, int(w), int(h), 8, 0, nullptr) == GIF_ERROR) return fail(error());
    if (repeat_forever) {
      static const GifByteType kLoop[3] = {1, 0, 0};  // sub-block 1, loop count 0 = forever
      if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
          EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
          EGifPutExtensionBlock(gif, 3, kLoop) == GIF_ERROR ||
          EGifPutExtensionTrailer(gif) == GIF_ERROR)
        return fail(error());
    }
    return {};
  }

  // The order is fixed: the screen is written before the first frame, and every later frame must
  // fit inside it, since each frame is placed at 0, 0.
  CoreResult<void> write_frame(uint32_t w, uint32_t h, const GifColorType* colors, size_t count,
                               int transparent, Delay delay) {
    if (finished) return fail(CoreError::image("GIF : déjà terminé"));
    if (w > 65535 || h > 65535) return fail(CoreError::image("GIF : 65535 pixels de côté au plus"));
    if (frames == 0) {
      if (auto ok = begin(w, h); !ok) return ok;
    } else if (w > screen_w || h > screen_h) {
      return fail(CoreError::image(
          fmt::format("GIF : image de {} × {} plus grande que l'animation ({} × {})", w, h,
                      screen_w, screen_h)));
    }
    // Colour map sizes are powers of two from 2 up, padded with black. Three colours get 4
    // entries, one colour gets 2, and 256 get 256.
    int size = 2;
    while (size_t(size) < count) size *= 2;
    ColorMapObject* map = GifMakeMapObject(size, nullptr);
    if (!map) return fail(CoreError::image("GIF : mémoire épuisée"));
    for (int i = 0; i < size; ++i)
      map->Colors[i] = size_t(i) < count ? colors[i] : GifColorType{0, 0, 0};
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_BACKGROUND;  // transparent pixels never show the frame before
    gcb.UserInputFlag = false;
    gcb.DelayTime = delay.centiseconds();
    gcb.TransparentColor = transparent >= 0 ? transparent : NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_ERROR &&
              EGifPutImageDesc(gif, 0, 0, int(w), int(h), false, map) != GIF_ERROR;
    GifFreeMapObject(map);
    // Rows come from indices, which the caller filled with w × h entries; the loop stops at the
    // first line that fails.
    for (uint32_t y = 0; ok && y < h; ++y)
      ok = EGifPutLine(gif, indices.data() + size_t(y) * w, int(w)) != GIF_ERROR;
    if (!ok) return fail(error());
    // Counts only frames written in full; finish checks it to learn whether the screen descriptor
    // was ever written.
    ++frames;
    return {};
  }
};

namespace {
// giflib's write callback. It returns n on success and 0 on failure, which giflib then reports as
// a write error. In file mode only the first failure's detail is kept, so error() names the first
// cause.
int gif_on_write(GifFileType* gif, const GifByteType* data, int n) {
  auto* st = static_cast<GifWriter::State*>(gif->UserData);
  if (n <= 0) return 0;
  if (st->memory) return append(st->memory, data, size_t(n)) ? n : 0;
  if (auto ok = st->file->write({data, size_t(n)}); !ok) {
    if (st->write_failure.empty()) st->write_failure = ok.error().detail;
    return 0;
  }
  return n;
}
}  // namespace

GifWriter::GifWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
GifWriter::GifWriter(GifWriter&&) noexcept = default;
GifWriter& GifWriter::operator=(GifWriter&&) noexcept = default;
// Finishing from the destructor drops the result; call finish to learn whether writing and
// committing worked.
GifWriter::~GifWriter() {
  if (state_ && !state_->finished) (void)finish();
}

// Abandons the output. It closes giflib without checking the result and drops the file without a
// commit. A later finish returns success at once, since finished is set.
void GifWriter::discard() {
  if (!state_ || state_->finished) return;
  state_->finished = true;
  int err = 0;
  if (state_->gif) EGifCloseFile(state_->gif, &err);
  state_->gif = nullptr;
  state_->file.reset();
}

// Binds giflib to the state before wrapping it. The state lives behind a unique_ptr, so the
// UserData pointer stays valid when the writer is moved.
CoreResult<GifWriter> GifWriter::open(std::unique_ptr<State> st) {
  int err = 0;
  st->gif = EGifOpen(st.get(), gif_on_write, &err);
  if (!st->gif) return fail(CoreError::image(fmt::format("GIF : {}", gif_text(err))));
  return GifWriter(std::move(st));
}

// The atomic file is created first, so a path that cannot be opened fails before any giflib work.
CoreResult<GifWriter> GifWriter::create(const std::string& path, bool repeat_forever) {
  auto st = std::make_unique<State>();
  st->repeat_forever = repeat_forever;
  auto file = file_io::AtomicFile::create(path);
  if (!file) return fail(file.error());
  st->file = std::move(*file);
  return open(std::move(st));
}

// out must outlive the writer; bytes are appended to it as giflib emits them.
CoreResult<GifWriter> GifWriter::create_in_memory(std::vector<uint8_t>* out, bool repeat_forever) {
  auto st = std::make_unique<State>();
  st->repeat_forever = repeat_forever;
  st->memory = out;
  return open(std::move(st));
}

// Reduces the RGBA view to at most 256 indexed colours. indices is sized first because both
// palette builders write by pixel position.
CoreResult<void> GifWriter::add_frame(ImageView rgba, Delay delay) {
  return guarded([&]() -> CoreResult<void> {
    if (auto ok = check_view(rgba); !ok) return ok;
    State& st = *state_;
    st.indices.resize(size_t(rgba.width) * rgba.height);
    const Reduced r = reduce_colors(rgba, st.indices);
    return st.write_frame(rgba.width, rgba.height, r.colors.data(), r.colors.size(), r.transparent,
                          delay);
  });
}

// Writes the registers as palette indices directly, with no transparent entry. The colour map
// covers entries 0 through the highest register used.
CoreResult<void> GifWriter::add_indexed_frame(uint32_t width, uint32_t height,
                                              std::span<const uint8_t> registers,
                                              const Palette& palette, Delay delay) {
  return guarded([&]() -> CoreResult<void> {
    if (auto ok = check_picture_size(width, height, 1, registers.size(), CoreError::Kind::Image);
        !ok)
      return ok;
    State& st = *state_;
    st.indices.assign(registers.begin(), registers.end());
    // top sets the palette size: a largest register of 5 gives 6 colours, which write_frame rounds
    // up to a map of 8.
    const uint8_t top = *std::max_element(registers.begin(), registers.end());
    std::array<GifColorType, 256> colors{};
    for (int i = 0; i <= top; ++i)
      colors[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    return st.write_frame(width, height, colors.data(), size_t(top) + 1, -1, delay);
  });
}

CoreResult<void> GifWriter::finish() {
  State& st = *state_;
  // A second call returns success without touching the stream again.
  if (st.finished) return {};
  st.finished = true;
  CoreResult<void> result;
  if (st.frames == 0) {
    if (auto ok = st.begin(1, 1); !ok) result = ok;  // a GIF of no image still needs its screen
  }
  int err = 0;
  // Closing writes the trailer and frees the handle. A failure here is reported only if nothing
  // failed before it.
  const int closed = EGifCloseFile(st.gif, &err);
  st.gif = nullptr;
  if (closed == GIF_ERROR && result)
    result =
        fail(!st.write_failure.empty() ? st.error()
                                       : CoreError::image(fmt::format("GIF : {}", gif_text(err))));
  // The file is committed only when every earlier step succeeded.
  if (st.file) {
    if (result) {
      if (auto ok = st.file->commit(); !ok)
        result = fail(CoreError::image("GIF : écriture : " + ok.error().detail));
    }
    st.file.reset();  // a temporary left uncommitted is removed
  }
  return result;
}

uint32_t GifWriter::frame_count() const { return state_ ? state_->frames : 0; }

}  // namespace pixoria::codec

// The live link's figures: updates per second on loopback with a receiver that answers at once,
// bytes per change beside the whole picture, and one pass over a 3840x2160 RGBA page with the
// time the document stays locked for it.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/amiga/serie.hpp"
#include "core/document/document.hpp"
#include "core/formats/iff.hpp"
#include "core/retro/quantize.hpp"

namespace {

using namespace pixoria;
using Clock = std::chrono::steady_clock;

// Answers "OK\n" to every frame of one connection, reading as fast as it can.
class QuickReceiver {
 public:
  QuickReceiver() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    target = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    thread_ = std::thread([this] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      std::vector<uint8_t> buf(1 << 16);
      uint8_t head[12];
      while (read_all(fd, head, 12)) {
        size_t left = uint32_t(head[4]) << 24 | uint32_t(head[5]) << 16 | head[6] << 8 | head[7];
        while (left > 0) {
          const size_t n = std::min(left, buf.size());
          if (!read_all(fd, buf.data(), n)) break;
          left -= n;
        }
        if (::write(fd, "OK\n", 3) != 3) break;
      }
      ::close(fd);
    });
  }
  ~QuickReceiver() {
    thread_.join();
    ::close(listener_);
  }
  std::string target;

 private:
  static bool read_all(int fd, uint8_t* out, size_t n) {
    for (size_t done = 0; done < n;) {
      const ssize_t got = ::read(fd, out + done, n - done);
      if (got <= 0) return false;
      done += size_t(got);
    }
    return true;
  }
  int listener_ = -1;
  std::thread thread_;
};

// A page changed every 5 ms for two seconds by `paint` (step number, page): the updates the link
// sent per second.
template <class Paint>
void count_updates(benchmark::State& state, Document start_page, Paint paint) {
  for (auto _ : state) {
    auto shared = SharedState::create(start_page);
    QuickReceiver amiga;
    if (!serie::start_live(*shared, amiga.target, 38400)) {
      state.SkipWithError("no link");
      return;
    }
    const auto start = Clock::now();
    for (uint32_t i = 0; Clock::now() - start < std::chrono::seconds(2); ++i) {
      {
        auto doc = shared->document.lock();
        paint(i, doc->page);
        ++doc->revision;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto stats = serie::live_status(*shared);
    serie::stop_live(*shared);
    state.counters["updates_per_s"] = double(stats ? stats->updates : 0) / seconds;
  }
}

// A 320x256 indexed page, one pixel a change.
void BM_LiveUpdatesPerSecond(benchmark::State& state) {
  count_updates(state, Document(ScreenMode::PalLores, 320, 256), [](uint32_t i, Surface& page) {
    page.set_index(i * 7 % 320, i * 13 % 256, uint8_t(i));
  });
}
BENCHMARK(BM_LiveUpdatesPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

// A 3840x2160 RGBA picture of smooth and rough colours.
Document picture_4k() {
  Document doc(ScreenMode::Pc, 3840, 2160);
  for (uint32_t y = 0; y < 2160; ++y) {
    for (uint32_t x = 0; x < 3840; ++x) {
      doc.page.set_rgba(x, y, color::rgba(x * 255 / 3840, y * 255 / 2160, (x ^ y) & 255));
    }
  }
  return doc;
}

// That picture, a 24x24 square a change (large enough to move the reduced colours).
void BM_LiveUpdatesPerSecond4K(benchmark::State& state) {
  count_updates(state, picture_4k(), [](uint32_t i, Surface& page) {
    const uint32_t x0 = i * 97 % 3800, y0 = i * 61 % 2120;
    const uint32_t colour = color::rgba(i * 40 % 256, 255 - i * 40 % 256, i * 90 % 256);
    for (uint32_t y = y0; y < y0 + 24; ++y) {
      for (uint32_t x = x0; x < x0 + 24; ++x) page.set_rgba(x, y, colour);
    }
  });
}
BENCHMARK(BM_LiveUpdatesPerSecond4K)->Iterations(1)->Unit(benchmark::kMillisecond);

serie::SentPicture flat_picture() {
  return serie::SentPicture{serie::Bytes(320 * 256, 0), 320, 256, document::default_palette(), {}};
}

// Framed bytes of a change beside the whole picture, and the seconds each takes at 38400 baud.
void report_change(benchmark::State& state, const serie::SentPicture& next) {
  const serie::SentPicture sent = flat_picture();
  size_t update = 0;
  for (auto _ : state) {
    update = serie::update_payload(sent, next).size() + 12;
    benchmark::DoNotOptimize(update);
  }
  const Surface page = Surface::from_indexed(320, 256, next.registers);
  const size_t whole = iff::write_ilbm(page, next.palette, {}, 8).size() + 12;
  state.counters["update_bytes"] = double(update);
  state.counters["whole_bytes"] = double(whole);
  state.counters["update_s_38400"] = double(update) * 10 / 38400;
  state.counters["whole_s_38400"] = double(whole) * 10 / 38400;
}

void BM_ChangeDot(benchmark::State& state) {
  auto next = flat_picture();
  next.registers[100 * 320 + 150] = 9;
  report_change(state, next);
}
BENCHMARK(BM_ChangeDot);

void BM_ChangeStroke(benchmark::State& state) {
  auto next = flat_picture();
  for (uint32_t x = 40; x < 280; ++x) {
    for (uint32_t dy = 0; dy < 3; ++dy) next.registers[(120 + x / 8 + dy) * 320 + x] = 5;
  }
  report_change(state, next);
}
BENCHMARK(BM_ChangeStroke);

void BM_ChangeFullFill(benchmark::State& state) {
  auto next = flat_picture();
  std::fill(next.registers.begin(), next.registers.end(), 3);
  report_change(state, next);
}
BENCHMARK(BM_ChangeFullFill);

// One pass over a 3840x2160 RGBA page once its palette exists, as the loop makes it: the copy
// made under the document lock, the reduction, the palette check, the dither and the update.
// Argument 0: a dot is painted between passes, so one tile changed; 1: every tile changed (the
// page alternates between two pictures).
void BM_Pass4K(benchmark::State& state) {
  const bool every_tile = state.range(0) != 0;
  Document doc = picture_4k();
  Surface other = doc.page;
  for (uint32_t y = 0; y < 2160; ++y) {
    for (uint32_t x = 0; x < 3840; ++x) {
      other.set_rgba(x, y, color::rgba((x + 40) * 255 / 3880, y * 255 / 2160, (x ^ y ^ 85) & 255));
    }
  }
  const Surface first_page = doc.page;
  const serie::FitSize fit = serie::fit_size(3840, 2160);
  const auto first = serie::reduce_pixels(doc.page, doc.palette, fit);
  std::vector<quantize::Pixel> source(first.begin(), first.end());
  Palette palette{};
  const auto colours = quantize::median_cut(source, 256);
  for (size_t i = 0; i < colours.size(); ++i) {
    std::copy(colours[i].begin(), colours[i].end(), palette.begin() + i * 3);
  }
  const serie::SentPicture sent{
      serie::dither_to_registers(first, fit.width, palette), fit.width, fit.height, palette, {}};
  serie::PageReducer reducer;
  reducer.reduce(doc.page, doc.palette, fit);
  double lock_us = 0;
  uint32_t frame = 0;
  for (auto _ : state) {
    if (every_tile) {
      doc.page = frame % 2 == 0 ? other : first_page;
    } else {
      doc.page.set_rgba(frame % 3840, 1000, color::rgba(255, 255, 255));
    }
    ++frame;
    const auto locked = Clock::now();
    const Surface copy = doc.page;
    const Palette copied_palette = doc.palette;
    lock_us += std::chrono::duration<double, std::micro>(Clock::now() - locked).count();
    const auto& pixels = reducer.reduce(copy, copied_palette, fit);
    benchmark::DoNotOptimize(serie::palette_error(pixels, palette));
    const serie::SentPicture next{
        serie::dither_to_registers(pixels, fit.width, palette), fit.width, fit.height, palette, {}};
    benchmark::DoNotOptimize(serie::update_payload(sent, next));
  }
  state.counters["lock_us"] = lock_us / double(state.iterations());
}
BENCHMARK(BM_Pass4K)->ArgName("every_tile")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

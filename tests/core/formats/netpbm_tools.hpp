#pragma once
// Test helpers for judging picture readers and writers with netpbm: a private temporary folder,
// files in and out, PPM pictures in and out, and tool runs on fixed command strings.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace netpbm_tools {

using Bytes = std::vector<uint8_t>;

// A folder of its own under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pixoria-fmt-XXXXXX").string();
    if (char* p = mkdtemp(tmpl.data())) path_ = p;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  bool ok() const { return !path_.empty(); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline Bytes read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Runs a tool on a fixed command line (names of our own temporary files only); true on exit 0.
inline bool run(const std::string& command) {
  return std::system((command + " 2>/dev/null").c_str()) == 0;
}

// An RGB picture, 3 bytes a pixel, components 0..255.
struct Rgb {
  uint32_t width = 0, height = 0;
  Bytes pixels;
  bool operator==(const Rgb&) const = default;
};

// A binary PPM (P6) scaled to maxval 255 (c * 255 / maxval).
inline std::optional<Rgb> parse_ppm(const Bytes& d) {
  size_t pos = 0;
  auto number = [&]() -> std::optional<uint32_t> {
    while (pos < d.size() && (std::isspace(d[pos]) || d[pos] == '#')) {
      if (d[pos] == '#') {
        while (pos < d.size() && d[pos] != '\n') ++pos;
      } else {
        ++pos;
      }
    }
    uint32_t v = 0;
    size_t start = pos;
    while (pos < d.size() && std::isdigit(d[pos])) v = v * 10 + (d[pos++] - '0');
    if (pos == start) return std::nullopt;
    return v;
  };
  if (d.size() < 2 || d[0] != 'P' || d[1] != '6') return std::nullopt;
  pos = 2;
  auto w = number(), h = number(), maxval = number();
  if (!w || !h || !maxval || *maxval == 0 || *maxval > 255) return std::nullopt;
  ++pos;
  const size_t n = size_t(*w) * *h * 3;
  if (d.size() - pos < n) return std::nullopt;
  Rgb out{*w, *h, Bytes(d.begin() + long(pos), d.begin() + long(pos + n))};
  if (*maxval != 255) {
    for (auto& c : out.pixels) c = uint8_t(c * 255u / *maxval);
  }
  return out;
}

inline Bytes make_ppm(const Rgb& p) {
  const std::string head = fmt::format("P6\n{} {}\n255\n", p.width, p.height);
  Bytes out(head.begin(), head.end());
  out.insert(out.end(), p.pixels.begin(), p.pixels.end());
  return out;
}

}  // namespace netpbm_tools

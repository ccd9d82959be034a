// Writes a page of the flood benchmarks as a binary PPM, for comparisons with outside tools.
// Usage: flood_picture field|maze OUT.ppm
#include <cstdio>
#include <cstring>
#include <vector>

#include "flood_pictures.hpp"

// Exits with 2 on bad arguments, 1 when the file cannot be opened, written or closed, and 0
// otherwise.
int main(int argc, char** argv) {
  namespace bench = pixoria::bench;
  if (argc != 3 || (std::strcmp(argv[1], "field") != 0 && std::strcmp(argv[1], "maze") != 0)) {
    std::fprintf(stderr, "usage : flood_picture field|maze SORTIE.ppm\n");
    return 2;
  }
  const uint32_t side = bench::kFloodSide;
  const auto px = std::strcmp(argv[1], "maze") == 0 ? bench::maze(side) : bench::open_field(side);
  // Three bytes per pixel with the alpha dropped: 4096 x 4096 pixels give 50,331,648 bytes after
  // the header.
  std::vector<unsigned char> rgb(px.size() * 3);
  for (size_t i = 0; i < px.size(); ++i) {
    rgb[3 * i] = pixoria::color::red(px[i]);
    rgb[3 * i + 1] = pixoria::color::green(px[i]);
    rgb[3 * i + 2] = pixoria::color::blue(px[i]);
  }
  std::FILE* f = std::fopen(argv[2], "wb");
  if (!f) {
    std::fprintf(stderr, "flood_picture : impossible d'écrire %s\n", argv[2]);
    return 1;
  }
  // Binary PPM header: P6, the width and height, then the maximum value 255.
  std::fprintf(f, "P6\n%u %u\n255\n", side, side);
  const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  // fclose is checked too, since buffered bytes can fail to reach the file there.
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "flood_picture : impossible d'écrire %s\n", argv[2]);
    return 1;
  }
  return 0;
}

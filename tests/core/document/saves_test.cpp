// Every way the document writes a file, cut short by a file-size limit (as by a full disk or a
// quota): the answer is an error and the file that was there is byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/document/document.hpp"
#include "support/file_limit.hpp"
#include "support/files.hpp"

namespace {

using namespace pixoria;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;
namespace fs = std::filesystem;

// A free-colour page of noise, which no encoder shrinks below the limit.
Document noisy_document() {
  Document doc(ScreenMode::Pc, 160, 128);
  uint32_t seed = 11;
  for (uint32_t y = 0; y < doc.page.height(); ++y)
    for (uint32_t x = 0; x < doc.page.width(); ++x)
      doc.page.set_rgba(x, y, (seed = seed * 1103515245u + 12345u) | 0xff000000u);
  Surface second = doc.page;
  second.set_rgba(0, 0, 0xff0000ffu);
  doc.frames = {doc.page, second};
  doc.frame_index = 0;
  return doc;
}

TEST(Saves, AWriteCutShortLeavesTheOldFile) {
  TempDir dir;
  const Document doc = noisy_document();
  using Save = std::function<CoreResult<void>(const std::string&)>;
  const auto plain = [&](const std::string& p) { return doc.save_file(p, false, 1); };
  struct Case {
    const char* name;
    Save save;
  } cases[] = {
      {"a.png", plain},
      {"a.jpg", plain},
      {"a.bmp", plain},
      {"a.gif", plain},
      {"a.tif", plain},
      {"a.qoi", plain},
      {"a.tga", plain},
      {"a.webp", plain},
      {"a.iff", [&](const std::string& p) { return doc.save_file(p, true, 1); }},
      {"b.iff", plain},  // 24 bits
      {"big.png", [&](const std::string& p) { return doc.save_file(p, false, 4); }},
      {"anim.gif", [&](const std::string& p) { return doc.export_gif(p, 1); }},
      {"cycle.gif", [&](const std::string& p) { return doc.export_cycling_gif(p, 1, 5, 1); }},
      {"scaled.png", [&](const std::string& p) { return doc.export_scaled(p, 300, 200); }},
      {"zone.png",
       [&](const std::string& p) {
         return Document::zone_png(doc.page, doc.palette, p, 0, 0, 160, 128, 320, 256);
       }},
  };
  const std::vector<uint8_t> old(100, 42);
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    write_bytes(path, old);
    const auto answer = test::under_file_size_limit(4096, [&] { return c.save(path); });
    ASSERT_TRUE(answer) << c.name << ": saved past the limit";
    EXPECT_TRUE(answer->ends_with("File too large (os error 27)")) << c.name << ": " << *answer;
    EXPECT_EQ(read_bytes(path), old) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << c.name << ": a temporary is left";
    // Without the limit the same call writes the file.
    ASSERT_TRUE(c.save(path)) << c.name;
    EXPECT_NE(read_bytes(path), old) << c.name;
    fs::remove(path);
  }
}

}  // namespace

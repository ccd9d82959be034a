// The script corpus: each script of tests/fixtures/dpcmd beside the same drawing written in the
// operation language. Both, on fresh documents, must leave the same pages, frames, palettes and
// brushes, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dpcmd/dpcmd.hpp"
#include "core/json/record.hpp"
#include "core/ops/op.hpp"
#include "support/dpcmd.hpp"
#include "support/files.hpp"

namespace pixoria {
namespace {

// Reads a fixture from the source tree as raw bytes into a string, unchanged.
std::string fixture(const std::string& name) {
  const std::vector<uint8_t> bytes =
      test::read_bytes(std::string(PIXORIA_SOURCE_DIR) + "/tests/fixtures/dpcmd/" + name);
  return std::string(bytes.begin(), bytes.end());
}

// Parses a fixture as JSON operations; on a parse or decode failure it records the failure and
// returns an empty list, which the caller then stops on.
std::vector<op::Op> operations(const std::string& name) {
  auto value = json::parse(fixture(name));
  EXPECT_TRUE(value) << name;
  if (!value) return {};
  auto ops = op::deserialize_list(*value);
  EXPECT_TRUE(ops) << name << ": " << (ops ? "" : ops.error().message);
  return ops ? *ops : std::vector<op::Op>{};
}

struct Pair {
  const char* script;
  const char* ops;
};

TEST(DpcmdCorpus, ScriptsDrawWhatTheirOperationsDraw) {
  const Pair pairs[] = {
      {"formes.rexx", "formes.json"},
      {"aides.dprx", "aides.json"},
      {"texte_images.rexx", "texte_images.json"},
  };
  for (const Pair& pair : pairs) {
    const std::string script = fixture(pair.script);
    const std::vector<op::Op> ops = operations(pair.ops);
    ASSERT_FALSE(ops.empty()) << pair.ops;
    // Each pair is checked in an indexed mode and in free colour.
    for (const ScreenMode mode : {ScreenMode::PalLores, ScreenMode::Pc}) {
      SCOPED_TRACE(std::string(pair.script) + (mode == ScreenMode::Pc ? " pc" : " pal_lores"));
      test::Session by_script(mode);
      const std::string out = by_script.run(script);
      EXPECT_EQ(out.find("rc "), std::string::npos) << out;
      // Built without a script, on the same 320×256 page size in both modes.
      Document by_ops(mode, 320, 256);
      const BatchOutcome done = by_ops.apply_ops(ops);
      // The count tells how many operations were applied before the error.
      ASSERT_FALSE(done.error) << done.count << ": " << done.error->text();

      // The script must actually draw, so two blank pages cannot match by accident.
      EXPECT_NE(by_script.doc.page, Document(mode, 320, 256).page);
      EXPECT_EQ(by_script.doc.page, by_ops.page);
      EXPECT_EQ(by_script.doc.frames, by_ops.frames);
      EXPECT_EQ(by_script.doc.frame_index, by_ops.frame_index);
      EXPECT_EQ(by_script.doc.palette, by_ops.palette);
      EXPECT_EQ(by_script.doc.brush, by_ops.brush);
      EXPECT_EQ(by_script.doc.cycles, by_ops.cycles);
      EXPECT_EQ(by_script.doc.fg, by_ops.fg);
    }
  }
}

}  // namespace
}  // namespace pixoria

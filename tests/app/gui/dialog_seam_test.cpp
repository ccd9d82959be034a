// The fake dialog answers of the window tests: one line per dialog, an empty line or a missing one
// a cancel.
#include "app/gui/dialog_seam.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using pixoria::gui::dialog_answer;

TEST(DialogSeam, EachDialogTakesItsOwnLine) {
  struct Case {
    const char* answers;
    size_t index;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"/tmp/a.png\n/tmp/b.iff\n", 0, "/tmp/a.png"},
      {"/tmp/a.png\n/tmp/b.iff\n", 1, "/tmp/b.iff"},
      {"/tmp/a.png\n/tmp/b.iff\n", 2, std::nullopt},
      {"/tmp/a.png\n\n/tmp/c.iff", 1, std::nullopt},
      {"/tmp/a.png\n\n/tmp/c.iff", 2, "/tmp/c.iff"},
      {"C:\\dessins\\é t.iff\r\n", 0, "C:\\dessins\\é t.iff"},
      {"\r\n", 0, std::nullopt},
      {"", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = dialog_answer(c.answers, c.index);
    SCOPED_TRACE(std::string(c.answers) + " #" + std::to_string(c.index));
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->string(), *c.want);
    }
  }
}

}  // namespace

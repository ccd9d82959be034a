// Screen format and page size, the spare page, undo, page flips, pictures, fonts and text, the
// requesters (answered without showing anything) and the version.
#include <algorithm>
#include <array>
#include <string>

#include "core/dpcmd/commands.hpp"
#include "core/engine/ascii.hpp"
#include "core/ops/op.hpp"

namespace pixoria::dpcmd {

namespace {

// Answers page and screen commands. It reads or converts the page format, swaps or copies the
// spare page, undoes, flips, loads and saves pictures, keeps the font name and size in the script
// state for TEXT, and answers requesters without asking anyone, echoing a given NUMBER or replying
// 1. Keyword tests ignore ASCII case through has_word. Most commands call the document directly,
// and only TEXT builds an operation.
bool any_word(Words words, std::initializer_list<std::string_view> keys) {
  return std::ranges::any_of(keys, [&](std::string_view k) { return has_word(words, k); });
}

// The position of the first word equal to `key`, ignoring ASCII case.
std::optional<size_t> position_of(Words words, std::string_view key) {
  // Tests one word at a time through a one-element span, so matching follows has_word's case rule.
  for (size_t i = 0; i < words.size(); ++i)
    if (has_word(words.subspan(i, 1), key)) return i;
  return std::nullopt;
}

// A font name as written: without surrounding double quotes, then without ".font" at its end.
std::string font_name(std::string_view word) {
  while (!word.empty() && word.front() == '"') word.remove_prefix(1);
  while (!word.empty() && word.back() == '"') word.remove_suffix(1);
  while (word.ends_with(".font")) word.remove_suffix(5);
  // Repeated quotes and repeated suffixes are all removed, so "topaz.font" gives topaz.
  return std::string(word);
}

// Keeps the low 32 bits, so -1 becomes 4294967295.
uint32_t low_32(int64_t v) { return uint32_t(uint64_t(v)); }

}  // namespace

Outcome cmd_getscreenformat(Command& c) {
  const Surface& page = c.doc.page;
  // The size words are checked before COLORS and MODEID, so a line holding both WIDTH and COLORS
  // answers with the width.
  if (any_word(c.words, {"WIDTH", "PAGEW", "SCREENW"})) return reply(std::to_string(page.width()));
  if (any_word(c.words, {"HEIGHT", "PAGEH", "SCREENH"}))
    return reply(std::to_string(page.height()));
  if (has_word(c.words, "COLORS")) return reply(page.is_indexed() ? "256" : "16777216");
  // In this reply the mode id is followed by a single space.
  if (has_word(c.words, "MODEID")) return reply(std::string(mode_id(c.doc.mode)) + ' ');
  return reply(std::to_string(page.width()) + ' ' + std::to_string(page.height()));
}

Outcome cmd_setscreenformat(Command& c) {
  ScreenMode mode = c.doc.mode;
  // A MODEID followed by another word replaces the mode. Leading 0x prefixes are removed and the
  // id is lowered, and mode_from_id maps an id missing from its table to the Pc mode.
  if (const std::optional<size_t> at = position_of(c.words, "MODEID");
      at && *at + 1 < c.words.size()) {
    std::string_view id = c.words[*at + 1];
    while (id.starts_with("0x")) id.remove_prefix(2);
    mode = mode_from_id(ascii::lowered(id));
  }
  // Each dimension prefers its PAGE keyword, then the plain one, then the current size, so WIDTH
  // 640 PAGEW 320 gives 320.
  const auto size = [&](std::string_view first, std::string_view second, uint32_t current) {
    std::optional<int64_t> v = word_number(c.words, first);
    if (!v) v = word_number(c.words, second);
    return v ? low_32(*v) : current;
  };
  const uint32_t width = size("PAGEW", "WIDTH", c.doc.page.width());
  const uint32_t height = size("PAGEH", "HEIGHT", c.doc.page.height());
  c.doc.convert_page(mode, width, height);
  return done();
}

Outcome cmd_swappictospare(Command& c) {
  c.doc.swap_spare();
  return done();
}

Outcome cmd_copypictospare(Command& c) {
  c.doc.copy_to_spare();
  return done();
}

Outcome cmd_undo(Command& c) {
  c.doc.undo();
  return done();
}

Outcome cmd_flippicx(Command& c) {
  c.doc.page.flip_x();
  return done();
}

Outcome cmd_flippicy(Command& c) {
  c.doc.page.flip_y();
  return done();
}

Outcome cmd_savepic(Command& c) {
  // The file name is every word joined, without file options and outer quotes. The document is
  // marked saved only after save_file succeeds.
  if (CoreResult<void> ok = c.doc.save_file(text_args(c.words, 0), false, 1); !ok)
    return error_result(ok.error());
  c.doc.mark_saved(false);
  return done();
}

Outcome cmd_loadpic(Command& c) {
  if (CoreResult<void> ok = c.doc.load_file(text_args(c.words, 0)); !ok)
    return error_result(ok.error());
  return done();
}

Outcome cmd_setfont(Command& c) {
  DpcmdState& s = c.state;
  // SIZE is clamped to 4..512.
  if (const std::optional<int64_t> n = word_number(c.words, "SIZE"))
    s.font_size = float(std::clamp<int64_t>(*n, 4, 512));
  // NAME takes the word after it. NAME in last place clears the font name, so GETFONT falls back
  // to its default name.
  if (const std::optional<size_t> at = position_of(c.words, "NAME")) {
    if (*at + 1 < c.words.size()) {
      s.font_name = font_name(c.words[*at + 1]);
    } else {
      s.font_name.reset();
    }
    return done();
  }
  // Without NAME, the first word that is neither an integer nor SIZE becomes the name, so SETFONT
  // SIZE 12 topaz sets topaz.
  const auto word = std::ranges::find_if(c.words, [](std::string_view w) {
    return !parse_int_word(w) && !has_word(std::span(&w, 1), "SIZE");
  });
  if (word != c.words.end()) s.font_name = font_name(*word);
  return done();
}

Outcome cmd_getfont(Command& c) {
  return reply(c.state.font_name.value_or("arial") + ' ' + float_reply(c.state.font_size));
}

Outcome cmd_text(Command& c) {
  const auto n = numbers<2>(c.words);
  if (!n) return std::unexpected(n.error());
  // The text begins after all leading numbers, and never before the third word. TEXT 10 20 5
  // apples draws apples at (10,20), and the 5 is skipped along with the coordinates.
  const size_t skip = std::max<size_t>(count_leading_numbers(c.words), 2);
  return apply_op(c.doc, op::Op(op::Text{(*n)[0], (*n)[1], text_args(c.words, skip),
                                         c.state.font_size, c.fg, c.state.font_name}));
}

// OK and YESNO requesters reply 1 at once.
Outcome cmd_requestok(Command&) { return reply("1"); }

Outcome cmd_requestnumber(Command& c) {
  const std::optional<int64_t> n = word_number(c.words, "NUMBER");
  return reply(n ? std::to_string(*n) : "0");
}

Outcome cmd_version(Command&) { return reply("Pixoria 0.1.0 (DPaint 5.2)"); }

}  // namespace pixoria::dpcmd

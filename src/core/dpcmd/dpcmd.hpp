#pragma once
// The Deluxe Paint V command interpreter: ARexx command scripts run on the program's own page.
//
//   dpcmd::DpcmdState state;                       // kept by the caller from script to script
//   auto results = dpcmd::run_script(state, doc, "SETFGCOLOR 20\nRECT 20 20 60 40 FILL");
//
// One line is one command: a keyword in any case, then words separated by white space (quotes do
// not group them). Comments run from "/*" to "*/", also across lines; blank lines and lines
// beginning with "#" are skipped. The whole script is one undo step and one revision. Painting
// commands build one operation and apply it through Document::apply, so the draw mode, stencil,
// symmetry and brush act on them as on any other operation; settings are written on the document
// or on the state directly. A failing line gives code 16 (the document refused), 17 (a missing or
// unusable argument) or 18 (no such command) and the script goes on.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.hpp"
#include "core/dpcmd/state.hpp"
#include "core/engine/color.hpp"
#include "core/engine/error.hpp"

namespace pixoria::op {
struct Op;
}

namespace pixoria::dpcmd {

inline constexpr int32_t kDocumentRefused = 16;
inline constexpr int32_t kBadArgument = 17;
inline constexpr int32_t kUnknownCommand = 18;

struct Failure {
  int32_t code = 0;
  std::string message;
  bool operator==(const Failure&) const = default;
};

// The reply (empty when the command answers nothing) or the failure.
using Outcome = std::expected<std::string, Failure>;

struct LineResult {
  std::string line;  // after comment removal and trimming
  Outcome outcome;
  bool operator==(const LineResult&) const = default;
};

using Words = std::span<const std::string_view>;

// A result as the console and the dpaint tool show it: "rc <code> · <line> : <message>" for a
// failure, "<line> → <reply>" for a reply, nothing for an empty reply.
std::optional<std::string> shown_line(const LineResult& result);

std::vector<LineResult> run_script(DpcmdState& state, Document& doc, std::string_view script);
// One trimmed, non-empty line that does not begin with "#".
Outcome execute_line(DpcmdState& state, Document& doc, std::string_view line);

// The 119 keywords in table order.
std::vector<std::string_view> keywords();

// ---- argument helpers, over the words after the keyword ----

// Text split at runs of Unicode white space, empty pieces dropped.
std::vector<std::string_view> split_words(std::string_view text);
// An optional sign and ASCII digits whose value fits 64 bits.
std::optional<int64_t> parse_int_word(std::string_view word);
// The (i+1)-th integer word, other words skipped, truncated to its low 32 bits.
std::expected<int32_t, Failure> number_arg(Words words, size_t i);
// The integer word right after the first word equal to `key` (ASCII case ignored).
std::optional<int64_t> word_number(Words words, std::string_view key);
bool has_word(Words words, std::string_view word);
// ON wins, then OFF, else the opposite of `current`.
bool on_off_arg(Words words, bool current);
size_t count_leading_numbers(Words words);
std::vector<int64_t> collect_numbers(Words words);
// Numbers two by two, each truncated to 32 bits; an odd last one is dropped.
std::vector<raster::Point> collect_points(std::span<const int64_t> numbers);
// The words after `skip` without the file option words, joined by single spaces, with the
// quotes at both ends removed.
std::string text_args(Words words, size_t skip);
// Register n (clamped to 0..255); on a free-colour page, its palette colour at this moment.
Color register_color(const Document& doc, int64_t n);
// A colour as operations write it: the register, or the hexadecimal text of an RGBA colour.
ColorSpec color_spec(Color c);
Outcome apply_op(Document& doc, const op::Op& operation);
Outcome error_result(const CoreError& error);

// Replies: a 32-bit float in its shortest round-trip form, fixed notation ("16", "12.5").
std::string float_reply(float v);

// The seed of the airbrush dots sprayed at a stroke point: x * 7919 + y, wrapping in 32 bits,
// widened as a signed value.
uint64_t airbrush_seed(int32_t x, int32_t y);

// The display mode identifier of a screen mode ("21000" ...; "0" for pc).
std::string_view mode_id(ScreenMode mode);

}  // namespace pixoria::dpcmd

// The script runner, the line executor, the argument helpers and the keyword table.
#include "core/dpcmd/dpcmd.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "core/dpcmd/commands.hpp"
#include "core/engine/ascii.hpp"
#include "core/engine/utf8.hpp"
#include "core/ops/op.hpp"

namespace pixoria::dpcmd {

namespace {

// Runs scripts of command lines against a document. run_script takes one undo snapshot, splits the
// text into lines and removes comments. It hands each remaining line to execute_line and collects
// one result per executed line, then raises the revision once. execute_line splits a line into
// words, upper-cases and hashes the first word into a stack buffer, looks up its handler in the
// static KeywordTable built from kKeywords, and calls the handler with the remaining words and the
// current fg colour spec. The helpers at the end parse integer words, keywords and text arguments
// for the command files.
Outcome accepted(Command&) { return done(); }

// Pairs a screen mode with its id text. mode_id and mode_from_id search this table linearly, and
// each returns the first match.
struct ModeId {
  ScreenMode mode;
  std::string_view id;
};
constexpr std::array<ModeId, 8> kModeIds{{
    {ScreenMode::PalLores, "21000"},
    {ScreenMode::PalLoresLaced, "21004"},
    {ScreenMode::PalHires, "29000"},
    {ScreenMode::PalHiresLaced, "29004"},
    {ScreenMode::NtscLores, "11000"},
    {ScreenMode::NtscHiresLaced, "19004"},
    {ScreenMode::SuperHires, "29020"},
    {ScreenMode::Pc, "0"},
}};

// A command name in upper case and its handler; aliases are separate rows that share a handler.
struct Keyword {
  std::string_view name;
  Handler run;
};

// Every command, family by family; the first 24 are accepted without effect.
constexpr std::array<Keyword, 119> kKeywords{{
    {"ADDRESS", accepted},
    {"OPTIONS", accepted},
    {"LOCKGUI", accepted},
    {"UNLOCKGUI", accepted},
    {"NOP", accepted},
    {"RESTORESETTINGS", accepted},
    {"SAVESETTINGS", accepted},
    {"WORKBENCH", accepted},
    {"CURSOR", accepted},
    {"COORDS", accepted},
    {"FASTFB", accepted},
    {"PANEL", accepted},
    {"TITLE", accepted},
    {"PRINT", accepted},
    {"HELP", accepted},
    {"MOUSETRACK", accepted},
    {"FASTADJUST", accepted},
    {"SCREENTOBACK", accepted},
    {"SCREENTOFRONT", accepted},
    {"PLAYFORWARD", accepted},
    {"PLAYLOOPFWD", accepted},
    {"PLAYPING", accepted},
    {"STOPANIM", accepted},
    {"REQUESTSTRING", accepted},
    // draw modes and fill style
    {"COLOR", cmd_color},
    {"MATTE", cmd_matte},
    {"REPLACE", cmd_replace},
    {"CYCLE", cmd_cycle},
    {"SHADE", cmd_shade},
    {"SMOOTH", cmd_smooth},
    {"BLEND", cmd_blend},
    {"SMEAR", cmd_blend},
    {"TINT", cmd_blend},
    {"AIRBRUSH", cmd_airbrush},
    {"DOTTED", cmd_dotted},
    {"SETFILL", cmd_setfill},
    // shapes, fills and pen
    {"RECT", cmd_rect},
    {"ELLIPSE", cmd_ellipse},
    {"CIRCLE", cmd_circle},
    {"LINE", cmd_line},
    {"POLY", cmd_poly},
    {"CURVE", cmd_curve},
    {"FILL", cmd_fill},
    {"CLEAR", cmd_clear},
    {"MOVETO", cmd_moveto},
    {"LEFTMOUSE", cmd_leftmouse},
    {"RIGHTMOUSE", cmd_rightmouse},
    {"GETCOORD", cmd_getcoord},
    // colours, palette and cycle ranges
    {"SETFGCOLOR", cmd_setfgcolor},
    {"SETBGCOLOR", cmd_setbgcolor},
    {"GETFGCOLOR", cmd_getfgcolor},
    {"GETBGCOLOR", cmd_getbgcolor},
    {"CLOSESTCOLOR", cmd_closestcolor},
    {"SETRGB", cmd_setrgb},
    {"GETRGB", cmd_getrgb},
    {"DEFAULTPALETTE", cmd_defaultpalette},
    {"SETRANGE", cmd_setrange},
    {"CYCLERANGE", cmd_cyclerange},
    {"COLORCYCLE", accepted},
    // brush
    {"BRUSH", cmd_brush},
    {"PASTEBRUSH", cmd_pastebrush},
    {"FREEBRUSH", cmd_freebrush},
    {"RESTOREBRUSH", cmd_freebrush},
    {"SETPENSIZE", cmd_setpensize},
    {"FLIPBRUSHX", cmd_flipbrushx},
    {"FLIPBRUSHY", cmd_flipbrushy},
    {"ROTATEBRUSH90", cmd_rotatebrush90},
    {"HALFBRUSH", cmd_halfbrush},
    {"DOUBLEBRUSH", cmd_doublebrush},
    {"DOUBLEBRUSHX", cmd_doublebrushx},
    {"DOUBLEBRUSHY", cmd_doublebrushy},
    {"STRETCHBRUSH", cmd_stretchbrush},
    {"ROTATEBRUSHANYANGLE", cmd_rotatebrushanyangle},
    {"SHEARBRUSH", cmd_shearbrush},
    {"SETPERSP", cmd_setpersp},
    {"PLACEHANDLE", cmd_placehandle},
    {"PERSPFILLSCREEN", cmd_perspfillscreen},
    // stencil, translucency, symmetry and grid
    {"SETSTENCIL", cmd_setstencil},
    {"STENCIL", cmd_stencil},
    {"REMAKESTENCIL", cmd_setstencil},
    {"REVERSESTENCIL", cmd_freestencil},
    {"FREESTENCIL", cmd_freestencil},
    {"TRANSLUCENCY", cmd_translucency},
    {"SETTRANSLUCENCY", cmd_settranslucency},
    {"GETTRANSLUCENCY", cmd_gettranslucency},
    {"SYMMETRY", cmd_symmetry},
    {"SETSYMMETRY", cmd_setsymmetry},
    {"GETSYMMETRY", cmd_getsymmetry},
    {"GRID", cmd_grid},
    {"SETGRID", cmd_setgrid},
    {"GETGRID", cmd_getgrid},
    // screen, page, pictures, text, requesters, version
    {"GETSCREENFORMAT", cmd_getscreenformat},
    {"GETPAGESIZE", cmd_getscreenformat},
    {"SETSCREENFORMAT", cmd_setscreenformat},
    {"SETPAGESIZE", cmd_setscreenformat},
    {"SWAPPICTOSPARE", cmd_swappictospare},
    {"COPYPICTOSPARE", cmd_copypictospare},
    {"UNDO", cmd_undo},
    {"FLIPPICX", cmd_flippicx},
    {"FLIPPICY", cmd_flippicy},
    {"SAVEPIC", cmd_savepic},
    {"LOADPIC", cmd_loadpic},
    {"SETFONT", cmd_setfont},
    {"GETFONT", cmd_getfont},
    {"TEXT", cmd_text},
    {"REQUESTOK", cmd_requestok},
    {"REQUESTYESNO", cmd_requestok},
    {"REQUESTNUMBER", cmd_requestnumber},
    {"VERSION", cmd_version},
    // animation frames
    {"ADDFRAMES", cmd_addframes},
    {"SETFRAMES", cmd_setframes},
    {"GETFRAMES", cmd_getframes},
    {"GETCURFRAME", cmd_getcurframe},
    {"NEXTFRAME", cmd_nextframe},
    {"PREVFRAME", cmd_prevframe},
    {"GOTOFRAME", cmd_gotoframe},
    {"DELETEFRAMES", cmd_deleteframes},
    {"SETFRAMERATE", cmd_setframerate},
    {"GETFRAMERATE", cmd_getframerate},
}};

// Sets the size of the upper-case buffer in execute_line, and the static_assert keeps every name
// in kKeywords within it at compile time.
constexpr size_t kLongestKeyword = 24;
static_assert(std::ranges::all_of(kKeywords, [](const Keyword& k) {
  return k.name.size() <= kLongestKeyword;
}));

// The keywords by a hash of their upper-case letters (FNV-1a), open addressing: one probe or two
// for most lines, where a general map hashes and compares through several calls.
class KeywordTable {
 public:
  // The offset basis and a single step, which XORs the byte and then multiplies by the prime.
  // execute_line repeats step over upper-cased bytes, so the stored names must also be upper case
  // for the hashes to agree.
  static constexpr uint32_t kBasis = 2166136261u;
  static uint32_t step(uint32_t h, char c) { return (h ^ uint8_t(c)) * 16777619u; }

  // Inserts each keyword at its hash slot and probes forward to the next free slot. Because kSlots
  // is a power of two, masking replaces modulo. With 119 names in 512 slots a free slot is always
  // found.
  KeywordTable() {
    for (const Keyword& k : kKeywords) {
      uint32_t h = kBasis;
      for (char c : k.name) h = step(h, c);
      size_t i = h & (kSlots - 1);
      while (slots_[i] != nullptr && slots_[i]->name != k.name) i = (i + 1) & (kSlots - 1);
      if (slots_[i] == nullptr) slots_[i] = &k;  // the first of a name wins
    }
  }
  // The handler of an upper-case keyword whose hash is `h`; null for none.
  Handler find(std::string_view upper, uint32_t h) const {
    // Probing stops at the first empty slot. Insertion never leaves a gap inside a probe chain, so
    // reaching an empty slot means the name is absent.
    for (size_t i = h & (kSlots - 1); slots_[i] != nullptr; i = (i + 1) & (kSlots - 1)) {
      if (slots_[i]->name == upper) return slots_[i]->run;
    }
    return nullptr;
  }

 private:
  // Must stay a power of two for the masks and larger than the keyword count, or the insertion
  // loop would never find a free slot.
  static constexpr size_t kSlots = 512;  // a quarter full
  std::array<const Keyword*, kSlots> slots_{};
};

const KeywordTable& keyword_table() {
  // Built on first use and shared by every later lookup; C++ initialises a function-local static
  // only once, even with concurrent callers.
  static const KeywordTable table;
  return table;
}

// ASCII white space, which decides most bytes of a script without decoding them.
bool ascii_white_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The byte offset of the first white-space character at or after `from`, or the text's size.
size_t find_white_space(std::string_view s, size_t from) {
  // ASCII bytes are tested directly. A multi-byte sequence is decoded to test for Unicode white
  // space, and an undecodable byte (length 0) is stepped over by one as part of the word.
  size_t i = from;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (ascii_white_space(c)) return i;
      ++i;
      continue;
    }
    const utf8::Scalar d = utf8::decode(s, i);
    if (d.length != 0 && utf8::is_white_space(d.value)) return i;
    i += d.length == 0 ? 1 : d.length;
  }
  return s.size();
}

// The offset of the first character that is not white space at or after `from`.
size_t skip_white_space(std::string_view s, size_t from) {
  size_t i = from;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (!ascii_white_space(c)) return i;
      ++i;
      continue;
    }
    const utf8::Scalar d = utf8::decode(s, i);
    // An undecodable byte counts as the start of a word, matching find_white_space's handling.
    if (d.length == 0 || !utf8::is_white_space(d.value)) return i;
    i += d.length;
  }
  return s.size();
}

// The words of a line: most lines have a few, kept in place; more go to the heap.
class LineWords {
 public:
  // Splits on white space the same way split_words does. It stores views into `text`, so the text
  // must outlive the object.
  explicit LineWords(std::string_view text) {
    size_t i = skip_white_space(text, 0);
    while (i < text.size()) {
      const size_t end = find_white_space(text, i);
      add(text.substr(i, end - i));
      i = skip_white_space(text, end);
    }
  }
  Words words() const {
    // After overflow all words live in more_, which copied the first 16, so a single span covers
    // them in order.
    return more_.empty() ? Words(fixed_.data(), count_) : Words(more_.data(), more_.size());
  }

 private:
  void add(std::string_view w) {
    if (count_ < fixed_.size()) {
      fixed_[count_++] = w;
      return;
    }
    // The 17th word first copies the 16 fixed words into the vector and then appends, so a line of
    // 20 words leaves 20 in more_.
    if (more_.empty()) more_.assign(fixed_.begin(), fixed_.end());
    more_.push_back(w);
  }
  std::array<std::string_view, 16> fixed_;
  size_t count_ = 0;
  std::vector<std::string_view> more_;
};

// Words that text_args leaves out of file names, matched ignoring ASCII case.
bool is_file_option(std::string_view w) {
  static constexpr std::array<std::string_view, 5> kOptions{"FORCE", "DITHER", "KEEPFMT",
                                                            "CHGTOFMT", "NODITHER"};
  return std::ranges::any_of(kOptions,
                             [&](std::string_view o) { return ascii::equal_ignoring_case(w, o); });
}

bool is_quote(char c) { return c == '\'' || c == '"'; }

// One line of the script with its comments taken out; `in_comment` carries an open comment to
// the next line. Empty when nothing is left to run.
std::string_view strip_comments(std::string_view raw, bool& in_comment) {
  std::string_view text = utf8::trim(raw);
  if (in_comment) {
    const size_t close = text.find("*/");
    if (close == std::string_view::npos) return {};
    text = utf8::trim(text.substr(close + 2));
    in_comment = false;
  }
  if (const size_t open = text.find("/*"); open != std::string_view::npos) {
    in_comment = text.find("*/", open) == std::string_view::npos;
    text = utf8::trim(text.substr(0, open));
  }
  return text;
}

}  // namespace

std::vector<std::string_view> keywords() {
  // Returns every name in table order, duplicates included.
  std::vector<std::string_view> out;
  for (const Keyword& k : kKeywords) out.push_back(k.name);
  return out;
}

std::vector<LineResult> run_script(DpcmdState& state, Document& doc, std::string_view script) {
  // Takes a snapshot of the document before any line runs.
  doc.push_undo(doc.snapshot(false));
  std::vector<LineResult> results;
  // At most one result a line: room made once rather than moving every result as it grows.
  results.reserve(size_t(std::ranges::count(script, '\n')) + 1);
  bool in_comment = false;
  size_t start = 0;
  while (start < script.size()) {
    size_t end = script.find('\n', start);
    // next points just past the newline; a last line without a newline runs to the end of the
    // script.
    const size_t next = end == std::string_view::npos ? script.size() : end + 1;
    if (end == std::string_view::npos) end = script.size();
    std::string_view raw = script.substr(start, end - start);
    // Only lines followed by a newline lose a trailing carriage return, so CRLF scripts parse like
    // LF ones.
    if (end < script.size() && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    start = next;
    const std::string_view text = strip_comments(raw, in_comment);
    // Empty lines, lines emptied by comments and lines starting with # produce no result.
    if (text.empty() || text.front() == '#') continue;
    // The stored line is the comment-stripped text, copied into an owned string so the result does
    // not point into the script.
    results.push_back({std::string(text), execute_line(state, doc, text)});
  }
  // The revision rises once per script, even when every line failed.
  ++doc.revision;
  return results;
}

Outcome execute_line(DpcmdState& state, Document& doc, std::string_view line) {
  const std::string_view text = utf8::trim(line);
  // The keyword is the first word; the trimmed line starts with it.
  const LineWords all(text);
  const Words words = all.words();
  const std::string_view key = words.empty() ? std::string_view() : words[0];
  // A word longer than every keyword names no command.
  Handler run = nullptr;
  if (key.size() <= kLongestKeyword) {
    std::array<char, kLongestKeyword> upper;
    uint32_t h = KeywordTable::kBasis;
    // Upper-casing and hashing happen in one pass into the stack buffer, so the lookup allocates
    // nothing. An empty line hashes to the basis and finds no name.
    for (size_t i = 0; i < key.size(); ++i) {
      upper[i] = ascii::upper(key[i]);
      h = KeywordTable::step(h, upper[i]);
    }
    run = keyword_table().find(std::string_view(upper.data(), key.size()), h);
  }
  if (run == nullptr) {
    std::string keyword(key);
    std::ranges::transform(keyword, keyword.begin(), ascii::upper);
    // Unknown keywords and over-long words are both reported with the upper-cased first word.
    return std::unexpected(Failure{kUnknownCommand, "commande inconnue : " + keyword});
  }
  // Handlers see only the words after the keyword, together with the fg spec taken at this moment.
  Command cmd{state, doc, words.subspan(1), color_spec(doc.fg)};
  return run(cmd);
}

std::optional<std::string> shown_line(const LineResult& result) {
  // A failure shows its code, the line and the message. A success with an empty reply is hidden,
  // and any other success shows the line followed by its reply.
  if (!result.outcome)
    return fmt::format("rc {} · {} : {}", result.outcome.error().code, result.line,
                       result.outcome.error().message);
  if (result.outcome->empty()) return std::nullopt;
  return result.line + " → " + *result.outcome;
}

// ---- helpers ----

std::vector<std::string_view> split_words(std::string_view text) {
  // Splits with the same rules as LineWords, but always into a vector.
  std::vector<std::string_view> words;
  size_t i = skip_white_space(text, 0);
  while (i < text.size()) {
    const size_t end = find_white_space(text, i);
    words.push_back(text.substr(i, end - i));
    i = skip_white_space(text, end);
  }
  return words;
}

std::optional<int64_t> parse_int_word(std::string_view word) {
  // Accepts an optional sign followed only by ASCII digits. Any other character, a lone sign, or a
  // value outside int64 gives nullopt: -9223372036854775808 parses, while 9223372036854775808 does
  // not.
  const bool signed_word = !word.empty() && (word.front() == '+' || word.front() == '-');
  const bool negative = signed_word && word.front() == '-';
  const std::string_view digits = signed_word ? word.substr(1) : word;
  if (digits.empty()) return std::nullopt;
  // Read as the magnitude so that the most negative value fits.
  uint64_t magnitude = 0;
  for (const char c : digits) {
    // Characters below '0' wrap to large unsigned values, so the single d > 9 test rejects
    // everything except digits.
    const unsigned d = unsigned(static_cast<unsigned char>(c)) - unsigned('0');
    if (d > 9) return std::nullopt;
    if (__builtin_mul_overflow(magnitude, 10u, &magnitude) ||
        __builtin_add_overflow(magnitude, d, &magnitude))
      return std::nullopt;
  }
  constexpr uint64_t kMaxPositive = uint64_t(INT64_MAX);
  if (negative) {
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    // Negating in unsigned arithmetic yields the two's-complement pattern, which also covers the
    // magnitude 2^63.
    return int64_t(0 - magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return int64_t(magnitude);
}

size_t count_numbers(Words words) {
  return size_t(std::ranges::count_if(
      words, [](std::string_view w) { return parse_int_word(w).has_value(); }));
}

Failure missing_number_failure(size_t n) {
  return Failure{kBadArgument, fmt::format("argument numérique {} manquant", n)};
}

Outcome missing_number(size_t n) { return std::unexpected(missing_number_failure(n)); }

// Returns the i-th integer word, counting only integers and skipping keywords. The value keeps its
// low 32 bits, so 4294967297 reads as 1. When there is no such word, the failure is numbered i+1.
std::expected<int32_t, Failure> number_arg(Words words, size_t i) {
  size_t seen = 0;
  for (std::string_view w : words) {
    const std::optional<int64_t> v = parse_int_word(w);
    if (!v) continue;
    if (seen == i) return int32_t(uint32_t(uint64_t(*v)));
    ++seen;
  }
  return std::unexpected(missing_number_failure(i + 1));
}

// Only the first occurrence of the key counts. If the key is last or the next word is not an
// integer, the result is nullopt even when a later occurrence has a number.
std::optional<int64_t> word_number(Words words, std::string_view key) {
  for (size_t i = 0; i < words.size(); ++i) {
    if (!ascii::equal_ignoring_case(words[i], key)) continue;
    if (i + 1 < words.size()) return parse_int_word(words[i + 1]);
    return std::nullopt;
  }
  return std::nullopt;
}

bool has_word(Words words, std::string_view word) {
  return std::ranges::any_of(
      words, [&](std::string_view w) { return ascii::equal_ignoring_case(w, word); });
}

// ON wins when both ON and OFF appear; with neither, the current value is toggled.
bool on_off_arg(Words words, bool current) {
  if (has_word(words, "ON")) return true;
  if (has_word(words, "OFF")) return false;
  return !current;
}

// Counts integer words from the start, up to the first word that is not an integer.
size_t count_leading_numbers(Words words) {
  size_t n = 0;
  while (n < words.size() && parse_int_word(words[n])) ++n;
  return n;
}

std::vector<int64_t> collect_numbers(Words words) {
  std::vector<int64_t> out;
  for (std::string_view w : words)
    if (const std::optional<int64_t> v = parse_int_word(w)) out.push_back(*v);
  return out;
}

std::vector<raster::Point> collect_points(std::span<const int64_t> numbers) {
  std::vector<raster::Point> points;
  // Pairs the numbers in order and drops a trailing odd one. Each coordinate keeps its low 32
  // bits.
  for (size_t i = 0; i + 1 < numbers.size(); i += 2)
    points.emplace_back(int32_t(uint32_t(uint64_t(numbers[i]))),
                        int32_t(uint32_t(uint64_t(numbers[i + 1]))));
  return points;
}

// Joins the words from `skip` on with single spaces, leaving out file options wherever they
// appear, then strips quote characters from both ends of the joined text. The words "my pic" FORCE
// give my pic.
std::string text_args(Words words, size_t skip) {
  std::string out;
  for (size_t i = skip; i < words.size(); ++i) {
    if (is_file_option(words[i])) continue;
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  size_t a = 0, b = out.size();
  while (a < b && is_quote(out[a])) ++a;
  while (b > a && is_quote(out[b - 1])) --b;
  return out.substr(a, b - a);
}

Color register_color(const Document& doc, int64_t n) {
  // The register is clamped to 0..255. On an RGBA page the colour is that register's palette
  // value, otherwise the index itself.
  const uint8_t reg = uint8_t(std::clamp<int64_t>(n, 0, 255));
  if (doc.page.is_rgba()) return Color::from_rgba(color::register_rgba(doc.palette, reg));
  return Color::index(reg);
}

ColorSpec color_spec(Color c) {
  // Index colours stay register numbers, and RGBA colours become hex text.
  return c.is_index() ? ColorSpec::index(c.reg()) : ColorSpec::text(color::to_hex(c.word()));
}

Outcome apply_op(Document& doc, const op::Op& operation) {
  if (CoreResult<void> ok = doc.apply(operation); !ok) return error_result(ok.error());
  return done();
}

Outcome error_result(const CoreError& error) {
  // Every document refusal maps to kDocumentRefused, carrying the error's text.
  return std::unexpected(Failure{kDocumentRefused, error.text()});
}

std::string float_reply(float v) {
  char buf[64];
  // Fixed notation in the shortest form that reads back exactly, so 12.5f gives 12.5 and 12.0f
  // gives 12. A conversion error gives an empty string.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  return std::string(buf, end);
}

std::string_view mode_id(ScreenMode mode) {
  const auto* found = std::ranges::find(kModeIds, mode, &ModeId::mode);
  // A mode missing from the table reports id 0.
  return found == kModeIds.end() ? std::string_view("0") : found->id;
}

ScreenMode mode_from_id(std::string_view id) {
  const auto* found = std::ranges::find(kModeIds, id, &ModeId::id);
  return found == kModeIds.end() ? ScreenMode::Pc : found->mode;
}

}  // namespace pixoria::dpcmd

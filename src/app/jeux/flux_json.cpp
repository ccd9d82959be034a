/*
 * Implements a streaming JSON reader and a pretty writer. The reader walks the text byte by byte
 * with a cursor `i_` and a stack of open brackets. Its calls must follow the document: ouvrir,
 * then cle and deux_points or element for each member, then fermer, and fin once the top value is
 * done. The bracket and separator steps skip blanks through suivant. Every failure is a message
 * whose line and column come from faute_a. Scalars go through scalaire, chaine and nombre, and
 * valeur_nombre turns number text into an integer when possible and a double otherwise. The writer
 * appends to one string and takes its commas and indentation from the count of members already
 * written at each level and from whether a key was just written.
 */
#include "app/jeux/flux_json.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace pixoria::jeux {

namespace {

// Opening a level fails once the stack already holds 127 entries, because 127 + 1 >= 128; so at
// most 127 levels are open at once.
constexpr size_t kProfondeurMax = 128;

// These are the only four whitespace bytes JSON allows between tokens; other bytes such as form
// feed are not skipped.
bool blanc(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool chiffre(char c) { return c >= '0' && c <= '9'; }

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends a code point as one to four UTF-8 bytes chosen by its range; for example 0xE9 gives 0xC3
// (0xC0 | 0xE9 >> 6), then 0xA9 (0x80 | 0x29).
void utf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Produces the shortest text that reads back as the same double. A whole value such as 3 prints as
// "3" and gets ".0" so it reads back as a float, while "1e+300" already holds an 'e' and is kept
// as it is.
std::string texte_double(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

// ---- reader ----

std::string Lecteur::faute_a(size_t end, std::string_view message) const {
  // Clamped so that a position one past the end, which faute_suivant gives at the last byte, still
  // counts only real bytes.
  end = std::min(end, text_.size());
  size_t line = 1, start = 0;
  for (size_t k = 0; k < end; ++k) {
    if (text_[k] == '\n') {
      ++line;
      start = k + 1;
    }
  }
  return fmt::format("{} at line {} column {}", message, line, end - start);
}

std::string Lecteur::faute(std::string_view message) const { return faute_a(i_, message); }
// Counts the byte under the cursor as consumed, so the column lands on the offending byte rather
// than just before it.
std::string Lecteur::faute_suivant(std::string_view message) const {
  return faute_a(i_ + 1, message);
}

// Leaves i_ on the first non-blank byte. A NUL byte in the text also yields '\0', so callers test
// au_bout alongside the returned byte.
char Lecteur::suivant() {
  while (!au_bout() && blanc(text_[i_])) ++i_;
  return au_bout() ? '\0' : text_[i_];
}

Lu Lecteur::ouvrir(char bracket, std::string_view attendu) {
  // A wrong byte, or the end of the text, produces the invalid-type message for whatever value is
  // there.
  if (suivant() != bracket || au_bout()) return mauvais_type(attendu);
  // Checked before the bracket is consumed, so the fault's column counts the bracket itself.
  if (ouverts_.size() + 1 >= kProfondeurMax) {
    return std::unexpected(faute_suivant("recursion limit exceeded"));
  }
  ++i_;
  // premier starts true so that the first cle or element call expects no comma.
  ouverts_.push_back({bracket, true});
  return {};
}

// Needs an object on top of ouverts_. At the end of the object it returns none without consuming
// '}', leaving the brace for fermer.
LuT<std::optional<std::string>> Lecteur::cle() {
  Ouvert& top = ouverts_.back();
  char c = suivant();
  if (au_bout()) return std::unexpected(faute("EOF while parsing an object"));
  if (c == '}') return std::nullopt;
  if (top.premier) {
    top.premier = false;
  } else {
    // After the first member a comma is mandatory, and a '}' right after that comma is reported as
    // a trailing comma rather than as the end of the object.
    if (c != ',') return std::unexpected(faute_suivant("expected `,` or `}`"));
    ++i_;
    c = suivant();
    if (au_bout()) return std::unexpected(faute("EOF while parsing a value"));
    if (c == '}') return std::unexpected(faute_suivant("trailing comma"));
  }
  // chaine begins by skipping the quotation mark the cursor is on.
  if (c != '"') return std::unexpected(faute_suivant("key must be a string"));
  return chaine();
}

Lu Lecteur::deux_points() {
  const char c = suivant();
  if (au_bout()) return std::unexpected(faute("EOF while parsing an object"));
  if (c != ':') return std::unexpected(faute_suivant("expected `:`"));
  ++i_;
  return {};
}

// Follows the same protocol as cle, for arrays. True means a value starts at the cursor, false
// leaves ']' for fermer, and the comma between elements is consumed here.
LuT<bool> Lecteur::element() {
  Ouvert& top = ouverts_.back();
  char c = suivant();
  if (au_bout()) return std::unexpected(faute("EOF while parsing a list"));
  if (c == ']') return false;
  if (top.premier) {
    top.premier = false;
    return true;
  }
  if (c != ',') return std::unexpected(faute_suivant("expected `,` or `]`"));
  ++i_;
  c = suivant();
  if (au_bout()) return std::unexpected(faute("EOF while parsing a value"));
  if (c == ']') return std::unexpected(faute_suivant("trailing comma"));
  return true;
}

Lu Lecteur::fermer() {
  // fermer runs both after cle or element returned none and after a fixed number of elements were
  // read, so it must also handle content that is still present.
  const bool objet = ouverts_.back().bracket == '{';
  const char c = suivant();
  if (au_bout()) {
    return std::unexpected(
        faute(objet ? "EOF while parsing an object" : "EOF while parsing a list"));
  }
  if (c == (objet ? '}' : ']')) {
    ++i_;
    ouverts_.pop_back();
    return {};
  }
  // In an object any other byte, a comma included, fails here. In an array a comma means elements
  // remain: that is reported as trailing characters, or as a trailing comma when ']' follows the
  // comma.
  if (objet || c != ',') {
    return std::unexpected(faute_suivant(objet ? "expected `,` or `}`" : "expected `,` or `]`"));
  }
  ++i_;
  const char after = suivant();
  if (!au_bout() && after == ']') return std::unexpected(faute_suivant("trailing comma"));
  return std::unexpected(faute_suivant("trailing characters"));
}

Lu Lecteur::fin() {
  suivant();
  if (!au_bout()) return std::unexpected(faute_suivant("trailing characters"));
  return {};
}

// For a bracket, an empty array or object stands for the found value, so the message names its
// kind without reading it. A scalar is read in full, so the column lands on its last byte, and a
// malformed scalar reports its own error instead.
Lu Lecteur::mauvais_type(std::string_view attendu) {
  const char c = suivant();
  if (!au_bout() && (c == '[' || c == '{')) {
    const json::Value found = c == '[' ? json::Value::array() : json::Value::object();
    return std::unexpected(faute(json::invalid_type(found, attendu).message));
  }
  auto v = scalaire();
  if (!v) return std::unexpected(v.error());
  return std::unexpected(faute(json::invalid_type(*v, attendu).message));
}

// Matches a literal byte by byte from the cursor: "nul" at the end of the text fails as EOF, and
// "nulx" fails as expected ident with the column on 'x'.
Lu Lecteur::mot(std::string_view word) {
  for (const char ch : word) {
    if (au_bout()) return std::unexpected(faute("EOF while parsing a value"));
    if (text_[i_] != ch) return std::unexpected(faute_suivant("expected ident"));
    ++i_;
  }
  return {};
}

LuT<std::string> Lecteur::chaine() {
  ++i_;  // the opening quotation mark
  std::string out;
  while (true) {
    // Copies each stretch of plain bytes at once. It stops at a quotation mark, a backslash or a
    // raw control byte below 0x20, which JSON forbids inside strings.
    const size_t run = i_;
    while (!au_bout() && text_[i_] != '"' && text_[i_] != '\\' &&
           static_cast<unsigned char>(text_[i_]) >= 0x20) {
      ++i_;
    }
    out.append(text_.substr(run, i_ - run));
    if (au_bout()) return std::unexpected(faute("EOF while parsing a string"));
    const char c = text_[i_++];
    if (c == '"') return out;
    if (c != '\\') {
      return std::unexpected(
          faute("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (au_bout()) return std::unexpected(faute("EOF while parsing a string"));
    // kFrom and kTo are aligned by index, so the escape letter's position picks its decoded byte;
    // for example 'n' is at index 5, which gives '\n'.
    static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
    const char e = text_[i_++];
    if (const size_t k = kFrom.find(e); k != std::string_view::npos) {
      out += kTo[k];
      continue;
    }
    if (e != 'u') return std::unexpected(faute("invalid escape"));
    auto hex4 = [&]() -> LuT<uint32_t> {
      uint32_t v = 0;
      for (int k = 0; k < 4; ++k) {
        if (au_bout()) return std::unexpected(faute("EOF while parsing a string"));
        const int h = hex(text_[i_++]);
        if (h < 0) return std::unexpected(faute("invalid escape"));
        v = v * 16 + static_cast<uint32_t>(h);
      }
      return v;
    };
    auto cp = hex4();
    if (!cp) return std::unexpected(cp.error());
    // A low surrogate is accepted only right after a high one, and the branch below consumes the
    // two together.
    if (*cp >= 0xDC00 && *cp <= 0xDFFF) {
      return std::unexpected(faute("lone trailing surrogate in hex escape"));
    }
    if (*cp >= 0xD800 && *cp <= 0xDBFF) {
      if (text_.substr(i_, 2) != "\\u") {
        return std::unexpected(faute("lone leading surrogate in hex escape"));
      }
      i_ += 2;
      auto low = hex4();
      if (!low) return std::unexpected(low.error());
      if (*low < 0xDC00 || *low > 0xDFFF) {
        return std::unexpected(faute("lone leading surrogate in hex escape"));
      }
      *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    utf8(*cp, out);
  }
}

// The cursor must be on '-' or a digit, which scalaire and the lire overloads check first. Follows
// the JSON number grammar without converting: a leading '0' takes no more digits, so "01" stops
// after the '0' and leaves '1' to the next step.
LuT<Lecteur::Nombre> Lecteur::nombre() {
  const size_t start = i_;
  Nombre n;
  auto digits = [&]() -> Lu {
    if (au_bout()) return std::unexpected(faute("EOF while parsing a value"));
    if (!chiffre(text_[i_])) return std::unexpected(faute_suivant("invalid number"));
    while (!au_bout() && chiffre(text_[i_])) ++i_;
    return {};
  };
  if (text_[i_] == '-') ++i_;
  if (!au_bout() && text_[i_] == '0') {
    ++i_;
  } else if (auto r = digits(); !r) {
    return std::unexpected(r.error());
  }
  if (!au_bout() && text_[i_] == '.') {
    ++i_;
    n.entier = false;
    if (auto r = digits(); !r) return std::unexpected(r.error());
  }
  if (!au_bout() && (text_[i_] == 'e' || text_[i_] == 'E')) {
    ++i_;
    n.entier = false;
    if (!au_bout() && (text_[i_] == '+' || text_[i_] == '-')) ++i_;
    if (auto r = digits(); !r) return std::unexpected(r.error());
  }
  n.texte = text_.substr(start, i_ - start);
  return n;
}

// Integers try int64 when negative and uint64 otherwise. One that overflows, such as
// 18446744073709551616, falls through and is held as a double.
LuT<json::Value> Lecteur::valeur_nombre(const Nombre& n) {
  const char* first = n.texte.data();
  const char* last = first + n.texte.size();
  if (n.entier) {
    if (n.texte[0] == '-') {
      int64_t v = 0;
      if (std::from_chars(first, last, v).ec == std::errc{}) return json::Value(v);
    } else {
      uint64_t v = 0;
      if (std::from_chars(first, last, v).ec == std::errc{}) return json::Value(v);
    }
  }
  double d = 0;
  const auto r = std::from_chars(first, last, d);
  // On out of range the code sets the value itself. A negative exponent means underflow, and the
  // text's sign picks 0.0 or -0.0, so "-1e-400" gives -0.0; "1e400" fails.
  if (r.ec == std::errc::result_out_of_range) {
    // Below the smallest double the number is a zero; above the largest it cannot be held.
    const size_t e = n.texte.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && n.texte.substr(e + 1, 1) == "-";
    if (!tiny) return std::unexpected(faute("number out of range"));
    d = n.texte[0] == '-' ? -0.0 : 0.0;
  }
  // A second guard, so that no held number is infinite or NaN.
  if (!std::isfinite(d)) return std::unexpected(faute("number out of range"));
  return json::Value(d);
}

// Dispatches on the first non-blank byte: literals go through mot, strings through chaine, and '-'
// or a digit through nombre; any other byte fails as expected value.
LuT<json::Value> Lecteur::scalaire() {
  const char c = suivant();
  if (au_bout()) return std::unexpected(faute("EOF while parsing a value"));
  switch (c) {
    case 'n':
      if (auto r = mot("null"); !r) return std::unexpected(r.error());
      return json::Value(nullptr);
    case 't':
      if (auto r = mot("true"); !r) return std::unexpected(r.error());
      return json::Value(true);
    case 'f':
      if (auto r = mot("false"); !r) return std::unexpected(r.error());
      return json::Value(false);
    case '"': {
      auto s = chaine();
      if (!s) return std::unexpected(s.error());
      return json::Value(std::move(*s));
    }
    default:
      break;
  }
  if (c != '-' && !chiffre(c)) return std::unexpected(faute_suivant("expected value"));
  auto n = nombre();
  if (!n) return std::unexpected(n.error());
  return valeur_nombre(*n);
}

// Builds a held value recursively. Each nested container passes through ouvrir, whose depth limit
// bounds the recursion.
LuT<json::Value> Lecteur::valeur() {
  const char c = suivant();
  if (!au_bout() && c == '{') {
    if (auto r = ouvrir('{', "a map"); !r) return std::unexpected(r.error());
    json::Value out = json::Value::object();
    while (true) {
      auto k = cle();
      if (!k) return std::unexpected(k.error());
      if (!*k) break;
      if (auto r = deux_points(); !r) return std::unexpected(r.error());
      auto v = valeur();
      if (!v) return std::unexpected(v.error());
      out[std::move(**k)] = std::move(*v);  // the last of duplicate keys wins
    }
    if (auto r = fermer(); !r) return std::unexpected(r.error());
    return out;
  }
  if (!au_bout() && c == '[') {
    if (auto r = ouvrir('[', "a sequence"); !r) return std::unexpected(r.error());
    json::Value out = json::Value::array();
    while (true) {
      auto more = element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      auto v = valeur();
      if (!v) return std::unexpected(v.error());
      out.push_back(std::move(*v));
    }
    if (auto r = fermer(); !r) return std::unexpected(r.error());
    return out;
  }
  return scalaire();
}

Lu Lecteur::lire(std::string& out) {
  // Anything but a quotation mark fails as invalid type, naming the value that was found.
  if (suivant() != '"' || au_bout()) return mauvais_type("a string");
  auto s = chaine();
  if (!s) return std::unexpected(s.error());
  out = std::move(*s);
  return {};
}

Lu Lecteur::lire(bool& out) {
  const char c = suivant();
  if (au_bout() || (c != 't' && c != 'f')) return mauvais_type("a boolean");
  // Only the first byte chose the literal, so "tru" or "fx" still fail here.
  if (auto r = mot(c == 't' ? "true" : "false"); !r) return r;
  out = c == 't';
  return {};
}

// Reads through the held-value path. A fraction or exponent, even "3.0", fails as invalid type,
// and an integer outside I's range fails as invalid value; for u32, -1 and 4294967296 both fail
// this way.
template <class I>
Lu Lecteur::entier(I& out, std::string_view attendu) {
  const char c = suivant();
  if (au_bout() || (c != '-' && !chiffre(c))) return mauvais_type(attendu);
  auto n = nombre();
  if (!n) return std::unexpected(n.error());
  auto v = valeur_nombre(*n);
  if (!v) return std::unexpected(v.error());
  if (v->is_number_float()) return std::unexpected(faute(json::invalid_type(*v, attendu).message));
  bool fits = false;
  // An unsigned value means the text had no minus sign. The range is compared in 64 bits, before
  // the cast narrows the value to I.
  if (v->is_number_unsigned()) {
    const uint64_t u = v->get<uint64_t>();
    fits = u <= static_cast<uint64_t>(std::numeric_limits<I>::max());
    out = static_cast<I>(u);
  } else {
    const int64_t s = v->get<int64_t>();
    fits = s >= static_cast<int64_t>(std::numeric_limits<I>::min()) &&
           s <= static_cast<int64_t>(std::numeric_limits<I>::max());
    out = static_cast<I>(s);
  }
  if (!fits) return std::unexpected(faute(json::invalid_value(*v, attendu).message));
  return {};
}

Lu Lecteur::lire(uint32_t& out) { return entier(out, "u32"); }
Lu Lecteur::lire(int32_t& out) { return entier(out, "i32"); }

// Parses the text straight to float so the value is rounded once. valeur_nombre runs first so the
// same number-range rules apply as for held values.
Lu Lecteur::lire(float& out) {
  const char c = suivant();
  if (au_bout() || (c != '-' && !chiffre(c))) return mauvais_type("f32");
  auto n = nombre();
  if (!n) return std::unexpected(n.error());
  auto v = valeur_nombre(*n);
  if (!v) return std::unexpected(v.error());
  float f = 0;
  const auto r = std::from_chars(n->texte.data(), n->texte.data() + n->texte.size(), f);
  // When the float range is exceeded, a magnitude of at least 1 is too large and fails, as 1e39
  // does. A smaller one has underflowed and takes the double's value cast to float, so 1e-50
  // becomes 0.
  if (r.ec == std::errc::result_out_of_range) {
    const double d = v->get<double>();
    // Too large for a float: it could not be written back as JSON.
    if (std::fabs(d) >= 1.0) {
      return std::unexpected(faute(json::invalid_value(json::Value(d), "f32").message));
    }
    f = static_cast<float>(d);
  }
  out = f;
  return {};
}

// An 'n' is taken as null and must spell the word in full; anything else must be a u32.
Lu Lecteur::lire(std::optional<uint32_t>& out) {
  if (suivant() == 'n' && !au_bout()) {
    out.reset();
    return mot("null");
  }
  uint32_t v = 0;
  if (auto r = lire(v); !r) return r;
  out = v;
  return {};
}

// The vector is emptied only once the '[' is accepted, and each element is appended first and then
// read in place.
Lu Lecteur::lire(std::vector<std::string>& out) {
  if (auto r = ouvrir('[', "a sequence"); !r) return r;
  out.clear();
  while (true) {
    auto more = element();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (auto r = lire(out.emplace_back()); !r) return r;
  }
  return fermer();
}

// ---- writer ----

std::string texte_f32(float v) {
  // Non-finite floats are written as null, since JSON has no token for them. Otherwise this gives
  // the same shortest form as texte_double at float precision, so 0.1f prints as "0.1".
  if (!std::isfinite(v)) return "null";
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

void ecrire_chaine(std::string_view s, std::string& out) {
  out += '"';
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    static constexpr std::string_view kFrom = "\"\\\b\t\n\f\r", kTo = "\"\\btnfr";
    if (const size_t k = kFrom.find(c); k != std::string_view::npos) {
      out += '\\';
      out += kTo[k];
    } else if (u < 0x20) {
      out += fmt::format("\\u{:04x}", u);
    } else {
      out += c;
    }
  }
  out += '"';
}

// Writes through cle and valeur, so held members get the same separators and indentation as
// declared ones; the std::map orders them by the bytes of their keys.
void ecrire_autres(const Autres& autres, Ecrivain& w) {
  for (const auto& [k, v] : autres) {
    w.cle(k);
    w.valeur(v);
  }
}

// The indentation equals the current depth, so this must run before a new level is pushed and
// after one is popped.
void Ecrivain::ligne() {
  out_ += '\n';
  out_.append(ouverts_.size() * unite_, ' ');
}

void Ecrivain::nouveau_membre() {
  // Uses a post-increment: the count is read before it grows, so only the second and later members
  // get a comma.
  if (ouverts_.back().membres++ > 0) out_ += ',';
  ligne();
}

// A value right after cle stays on the key's line. At top level nothing is written first.
// Otherwise the value is an array element and starts a new member line.
void Ecrivain::avant_valeur() {
  if (apres_cle_) {
    apres_cle_ = false;
  } else if (!ouverts_.empty()) {
    nouveau_membre();
  }
}

void Ecrivain::objet() {
  avant_valeur();
  out_ += '{';
  ouverts_.push_back({'}', 0});
}

void Ecrivain::tableau() {
  avant_valeur();
  out_ += '[';
  ouverts_.push_back({']', 0});
}

void Ecrivain::fin() {
  // Popped before ligne so the closing bracket sits one level shallower than the members. An empty
  // level writes its brackets side by side, as "[]" or "{}".
  const Ouvert top = ouverts_.back();
  ouverts_.pop_back();
  if (top.membres > 0) ligne();
  out_ += top.fermant;
}

// Must be called inside an object. The key starts its own line, with a comma before it when
// needed.
void Ecrivain::cle(std::string_view key) {
  nouveau_membre();
  ecrire_chaine(key, out_);
  out_ += ": ";
  // Tells the next value call not to begin a new member.
  apres_cle_ = true;
}

void Ecrivain::chaine(std::string_view s) {
  avant_valeur();
  ecrire_chaine(s, out_);
}

void Ecrivain::entier(int64_t v) {
  avant_valeur();
  out_ += std::to_string(v);
}

void Ecrivain::naturel(uint64_t v) {
  avant_valeur();
  out_ += std::to_string(v);
}

void Ecrivain::flottant(float v) {
  avant_valeur();
  out_ += texte_f32(v);
}

void Ecrivain::booleen(bool v) {
  avant_valeur();
  out_ += v ? "true" : "false";
}

// Writes a held value by its type, recursing into arrays and objects in their stored order.
// Doubles keep double precision through texte_double; non-finite doubles, null and any other type
// become null.
void Ecrivain::valeur(const json::Value& v) {
  using T = json::Value::value_t;
  switch (v.type()) {
    case T::boolean:
      return booleen(v.get<bool>());
    case T::number_integer:
      return entier(v.get<int64_t>());
    case T::number_unsigned:
      return naturel(v.get<uint64_t>());
    case T::number_float:
      avant_valeur();
      out_ += std::isfinite(v.get<double>()) ? texte_double(v.get<double>()) : "null";
      return;
    case T::string:
      return chaine(v.get_ref<const std::string&>());
    case T::array:
      tableau();
      for (const auto& e : v) valeur(e);
      return fin();
    case T::object:
      objet();
      for (const auto& [k, e] : v.items()) {
        cle(k);
        valeur(e);
      }
      return fin();
    default:
      avant_valeur();
      out_ += "null";
  }
}

}  // namespace pixoria::jeux

#pragma once
// The game projects' JSON: a pull reader that walks the text in document order, and a pretty
// writer that keeps the order it is given.
//
//   Lecteur in(text);
//   if (auto r = in.ouvrir('{', "struct Donnees"); !r) return r;
//   while (true) {
//     auto k = in.cle();                          // the next key, none at the closing brace
//     if (!k) return std::unexpected(k.error());
//     if (!*k) break;
//     if (auto r = in.deux_points(); !r) return r;
//     ... in.lire(field) or in.valeur() ...       // every key's value is consumed
//   }
//   in.fermer();  ...  in.fin();                  // only blanks may follow the value
//
// A parsed value would lose the member order, the duplicates and the positions the projects'
// messages need. Each fault is "<text> at line <l> column <c>": the line counted from 1, the
// column the bytes of that line consumed when the fault is found (a bad scalar: its last byte; a
// bracket of the wrong kind: the byte before it). Nesting 128 deep is refused. Held values keep
// the last of duplicate keys, in byte order.
#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/utf8.hpp"
#include "core/json/record.hpp"

namespace pixoria::jeux {

using Lu = std::expected<void, std::string>;
template <class T>
using LuT = std::expected<T, std::string>;

class Lecteur {
 public:
  explicit Lecteur(std::string_view text) : text_(text) {}

  // `message` at the bytes consumed so far, or counting the next byte too.
  std::string faute(std::string_view message) const;
  std::string faute_suivant(std::string_view message) const;

  // Skips blanks; the next byte, 0 at the end.
  char suivant();

  // Opens an object ('{') or an array ('['); any other value fails as "invalid type".
  Lu ouvrir(char bracket, std::string_view attendu);
  // The next key of the open object (its escapes decoded), none at the closing brace.
  LuT<std::optional<std::string>> cle();
  Lu deux_points();
  // Whether the open array has another element.
  LuT<bool> element();
  // Consumes the closing bracket; an array with more elements fails "trailing characters".
  Lu fermer();
  // After the value: nothing but blanks.
  Lu fin();

  // "invalid type: <found>, expected <attendu>" for the next value, consumed when a scalar.
  Lu mauvais_type(std::string_view attendu);

  // Declared values.
  Lu lire(std::string& out);
  Lu lire(bool& out);
  Lu lire(uint32_t& out);
  Lu lire(int32_t& out);
  Lu lire(float& out);
  Lu lire(std::optional<uint32_t>& out);  // null is none
  Lu lire(std::vector<std::string>& out);
  template <class T, size_t N>
  Lu lire(std::array<T, N>& out);
  // Any value, held as read.
  LuT<json::Value> valeur();

 private:
  struct Nombre {
    std::string_view texte;
    bool entier = true;
  };
  LuT<std::string> chaine();
  LuT<Nombre> nombre();
  LuT<json::Value> scalaire();
  // The number as held: an integer when it has no fraction nor exponent and fits 64 bits.
  LuT<json::Value> valeur_nombre(const Nombre& n);
  Lu mot(std::string_view word);
  bool au_bout() const { return i_ >= text_.size(); }
  std::string faute_a(size_t end, std::string_view message) const;
  template <class I>
  Lu entier(I& out, std::string_view attendu);

  std::string_view text_;
  size_t i_ = 0;
  struct Ouvert {
    char bracket;
    bool premier;  // no member read yet
  };
  std::vector<Ouvert> ouverts_;
};

template <class T, size_t N>
Lu Lecteur::lire(std::array<T, N>& out) {
  const std::string attendu = "an array of length " + std::to_string(N);
  if (auto r = ouvrir('[', attendu); !r) return r;
  for (size_t k = 0; k < N; ++k) {
    auto more = element();
    if (!more) return std::unexpected(more.error());
    if (!*more) {
      if (auto r = fermer(); !r) return r;
      return std::unexpected(faute(json::invalid_length(k, attendu).message));
    }
    if (auto r = lire(out[k]); !r) return r;
  }
  return fermer();
}

// One declared member of a record read from the stream: its key, whether it must be there, and
// how its value is read into the record (defaults are the record's own initial values).
template <class T>
struct Champ {
  std::string_view cle;
  bool requis;
  Lu (*lire)(Lecteur&, T&);
};

// Held top-level members the record does not declare, by key in byte order.
using Autres = std::map<std::string, json::Value>;

// Reads a record as an object (its undeclared members into `autres`, or skipped when null) or,
// when `tableau`, also as the array of its fields in order. `nom` is "struct <Name>".
template <class T, size_t N>
Lu lire_record(Lecteur& in, T& out, const std::array<Champ<T>, N>& champs, std::string_view nom,
               bool tableau, Autres* autres) {
  const char c = in.suivant();
  if (tableau && c == '[') {
    if (auto r = in.ouvrir('[', nom); !r) return r;
    for (size_t k = 0; k < N; ++k) {
      auto more = in.element();
      if (!more) return std::unexpected(more.error());
      if (*more) {
        if (auto r = champs[k].lire(in, out); !r) return r;
        continue;
      }
      if (auto r = in.fermer(); !r) return r;
      for (size_t j = k; j < N; ++j) {
        if (champs[j].requis) {
          return std::unexpected(
              in.faute(json::invalid_length(k, json::with_elements(nom, N)).message));
        }
      }
      return {};
    }
    return in.fermer();
  }
  if (c != '{') return in.mauvais_type(nom);
  if (auto r = in.ouvrir('{', nom); !r) return r;
  std::array<bool, N> vu{};
  while (true) {
    auto key = in.cle();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    size_t j = 0;
    while (j < N && champs[j].cle != **key) ++j;
    if (j < N && vu[j]) {
      return std::unexpected(in.faute(fmt::format("duplicate field `{}`", champs[j].cle)));
    }
    if (auto r = in.deux_points(); !r) return r;
    if (j < N) {
      vu[j] = true;
      if (auto r = champs[j].lire(in, out); !r) return r;
      continue;
    }
    auto held = in.valeur();
    if (!held) return std::unexpected(held.error());
    if (autres) (*autres)[std::move(**key)] = std::move(*held);
  }
  if (auto r = in.fermer(); !r) return r;
  for (size_t j = 0; j < N; ++j) {
    if (champs[j].requis && !vu[j]) {
      return std::unexpected(in.faute(json::missing_field(champs[j].cle).message));
    }
  }
  return {};
}

// A whole project text: well-formed UTF-8, one value read by `lire`, then only blanks.
template <class T, class F>
LuT<T> lire_projet(std::string_view text, F&& lire) {
  if (!utf8::valid(text)) return std::unexpected("stream did not contain valid UTF-8");
  Lecteur in(text);
  T out;
  if (auto r = lire(in, out); !r) return std::unexpected(r.error());
  if (auto r = in.fin(); !r) return std::unexpected(r.error());
  return out;
}

// The pretty writer: one member or element a line, `unite` spaces a level, "[]" and "{}" when
// empty, no line break after the last bracket.
class Ecrivain {
 public:
  explicit Ecrivain(size_t unite = 2) : unite_(unite) {}

  void objet();
  void tableau();
  void fin();  // closes the innermost object or array
  void cle(std::string_view key);

  void chaine(std::string_view s);
  void entier(int64_t v);
  void naturel(uint64_t v);
  void flottant(float v);
  void booleen(bool v);
  void valeur(const json::Value& v);

  const std::string& texte() const { return out_; }

 private:
  void avant_valeur();
  void nouveau_membre();
  void ligne();
  std::string out_;
  size_t unite_;
  struct Ouvert {
    char fermant;
    size_t membres;  // written so far
  };
  std::vector<Ouvert> ouverts_;
  bool apres_cle_ = false;
};

// The held members, after the declared ones.
void ecrire_autres(const Autres& autres, Ecrivain& w);

// A 32-bit float as the projects write it: shortest digits, ".0" when whole.
std::string texte_f32(float v);
// A JSON string: quotation mark, backslash and control characters escaped, the rest as it is.
void ecrire_chaine(std::string_view s, std::string& out);

}  // namespace pixoria::jeux

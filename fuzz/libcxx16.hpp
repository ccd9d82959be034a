#pragma once
// Forced into every object of the fuzz build: what libc++ 16 lacks of the C++20 library the
// sources use, std::from_chars for float and double and std::jthread.
//
// The two readers read what the standard's general format reads (sign "-" only, digits with
// fraction and exponent, "inf", "infinity", "nan"), correctly rounded by strtod in the C locale,
// and answer result_out_of_range where libstdc++ does: a number past the largest value, or one
// that is not zero but rounds to zero. The value is then left as it was.
#include <charconv>
#include <thread>
#include <utility>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 170000

#include <locale.h>
#include <stdlib.h>

#include <cctype>
#include <cmath>
#include <string>
#include <system_error>

namespace pixoria::fuzz_charconv {

// The length of the number that starts at `first` as the general format reads it, 0 for none;
// `nonzero` tells whether one of its digits is not 0, `word` whether it is inf or nan.
inline size_t scan(const char* first, const char* last, bool& nonzero, bool& word) {
  const char* p = first;
  nonzero = false;
  word = false;
  if (p != last && *p == '-') ++p;
  auto lower_is = [&](const char* at, const char* w) {
    for (; *w; ++w, ++at) {
      if (at == last || (*at | 0x20) != *w) return false;
    }
    return true;
  };
  if (lower_is(p, "infinity")) return word = true, size_t(p + 8 - first);
  if (lower_is(p, "inf")) return word = true, size_t(p + 3 - first);
  if (lower_is(p, "nan")) {
    word = true;
    p += 3;
    // "nan(chars)" takes its parenthesised letters, digits and underscores.
    if (p != last && *p == '(') {
      const char* q = p + 1;
      while (q != last && (std::isalnum(static_cast<unsigned char>(*q)) || *q == '_')) ++q;
      if (q != last && *q == ')') p = q + 1;
    }
    return size_t(p - first);
  }
  const char* digits = p;
  while (p != last && *p >= '0' && *p <= '9') nonzero |= *p++ != '0';
  size_t count = size_t(p - digits);
  if (p != last && *p == '.') {
    const char* frac = ++p;
    while (p != last && *p >= '0' && *p <= '9') nonzero |= *p++ != '0';
    count += size_t(p - frac);
  }
  if (count == 0) return 0;
  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* e = p + 1;
    if (e != last && (*e == '+' || *e == '-')) ++e;
    const char* exp_digits = e;
    while (e != last && *e >= '0' && *e <= '9') ++e;
    if (e != exp_digits) p = e;
  }
  return size_t(p - first);
}

template <class F>
std::from_chars_result read(const char* first, const char* last, F& value) {
  bool nonzero = false, word = false;
  const size_t n = scan(first, last, nonzero, word);
  if (n == 0) return {first, std::errc::invalid_argument};
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  const std::string text(first, n);
  F v;
  if constexpr (sizeof(F) == sizeof(float)) {
    v = strtof_l(text.c_str(), nullptr, c_locale);
  } else {
    v = strtod_l(text.c_str(), nullptr, c_locale);
  }
  if (!word && (std::isinf(v) || (v == 0 && nonzero))) {
    return {first + n, std::errc::result_out_of_range};
  }
  value = v;
  return {first + n, std::errc()};
}

}  // namespace pixoria::fuzz_charconv

namespace std {
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
  return pixoria::fuzz_charconv::read(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format = chars_format::general) {
  return pixoria::fuzz_charconv::read(first, last, value);
}
}  // namespace std

#endif

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 180000

namespace std {
// A thread joined when it goes; no stop token (no caller here asks for one).
class jthread {
 public:
  jthread() noexcept = default;
  template <class F, class... A>
  explicit jthread(F&& f, A&&... a) : t_(std::forward<F>(f), std::forward<A>(a)...) {}
  jthread(jthread&&) noexcept = default;
  jthread& operator=(jthread&& other) noexcept {
    if (t_.joinable()) t_.join();
    t_ = std::move(other.t_);
    return *this;
  }
  ~jthread() {
    if (t_.joinable()) t_.join();
  }
  bool joinable() const noexcept { return t_.joinable(); }
  void join() { t_.join(); }
  void detach() { t_.detach(); }
  thread::id get_id() const noexcept { return t_.get_id(); }

 private:
  thread t_;
};
}  // namespace std

#endif

// Any text as the result file of a Deluxe Paint V job: one reply a line but for the "FIN"
// lines, each code an optionally signed 32-bit number or -1, each result one line of the text
// with its end trimmed.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// The bridge lives in the executable's sources, which the fuzz build does not archive; it and the
// settings it reads depend on nothing but the core library and the platform layer, so they are
// compiled here.
#include "app/amiga/bridge.cpp"
#include "app/settings.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixoria;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<amiga::ArexxReply> replies = amiga::parse_reply_lines(text);
  size_t k = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line == "FIN") continue;
    if (k >= replies.size()) std::abort();
    const amiga::ArexxReply& r = replies[k++];
    const size_t bar = line.find('|');
    const std::string_view result = bar == std::string_view::npos ? "" : line.substr(bar + 1);
    if (!result.starts_with(r.result)) std::abort();
    if (!utf8::trim(result.substr(r.result.size())).empty()) std::abort();
    if (r.rc != -1) {
      std::string_view code = utf8::trim(line.substr(0, bar));
      if (code.starts_with('+')) code.remove_prefix(1);
      int32_t v = 0;
      const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), v);
      if (ec != std::errc() || end != code.data() + code.size() || v != r.rc) std::abort();
    }
  }
  if (k != replies.size()) std::abort();
  return 0;
}

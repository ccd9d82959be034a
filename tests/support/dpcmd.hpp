#pragma once
// Scripts run on a fresh document, their results written as one text: "line → reply" for a reply,
// "rc <code> · line : message" for a failure, the line alone when it answers nothing.
#include <string>
#include <vector>

#include "core/dpcmd/dpcmd.hpp"

namespace pixoria::test {

inline std::string report(const std::vector<dpcmd::LineResult>& results) {
  std::string out;
  for (const dpcmd::LineResult& r : results) {
    if (!out.empty()) out += '\n';
    out += dpcmd::shown_line(r).value_or(r.line);
  }
  return out;
}

// One interpreter and one document that a table's rows share or start afresh.
struct Session {
  explicit Session(ScreenMode mode = ScreenMode::PalLores, uint32_t w = 320, uint32_t h = 256)
      : doc(mode, w, h) {}
  std::string run(std::string_view script) { return report(dpcmd::run_script(state, doc, script)); }
  dpcmd::DpcmdState state;
  Document doc;
};

}  // namespace pixoria::test

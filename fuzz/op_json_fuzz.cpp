// Any bytes as the text of an operation list: parsed with the nesting cap, then read as
// operations and as the value types; whatever is read must show as debug text, and a cycle
// range must survive our own writer.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/ops/op.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixoria;
  auto value = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  if (auto ops = op::deserialize_list(*value)) {
    for (const auto& o : *ops) (void)op::debug_text(o);
  }
  if (auto o = op::deserialize(*value)) (void)op::debug_text(*o);
  (void)json::read<ScreenMode>(*value);
  (void)json::read<std::vector<ColorSpec>>(*value, json::Route::Buffered);
  if (auto range = json::read<CycleRange>(*value, json::Route::Buffered)) {
    auto back = json::read<CycleRange>(json::write(*range), json::Route::Buffered);
    // A rate that is not finite is written as null, which no reader takes back.
    if (std::isfinite(range->rate) && (!back || !(*back == *range))) std::abort();
  }
  (void)json::dump(*value);
  return 0;
}

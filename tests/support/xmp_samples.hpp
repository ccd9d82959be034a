#pragma once
// Sample lengths and loops of a module as libxmp loads it, the independent reading of our files.
#include <xmp.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace pixoria::test {

struct PeerSample {
  int len = 0;  // bytes
  int loop_start = 0;
  int loop_end = 0;
  bool looped = false;
  bool operator==(const PeerSample&) const = default;
};

// The 31 samples of a MOD file, or nothing when libxmp refuses it.
inline std::optional<std::vector<PeerSample>> xmp_samples(const std::vector<uint8_t>& mod) {
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, mod.data(), long(mod.size())) != 0) {
    xmp_free_context(ctx);
    return std::nullopt;
  }
  xmp_module_info info{};
  xmp_get_module_info(ctx, &info);
  std::vector<PeerSample> out;
  for (int i = 0; i < info.mod->smp; ++i) {
    const xmp_sample& s = info.mod->xxs[i];
    const bool looped = (s.flg & XMP_SAMPLE_LOOP) != 0;
    out.push_back({s.len, looped ? s.lps : 0, looped ? s.lpe : 0, looped});
  }
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return out;
}

}  // namespace pixoria::test

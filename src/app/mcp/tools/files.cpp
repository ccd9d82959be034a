/*
 * File tools and their call bodies: load reads a file into the shared document under its lock and
 * logs only on success; save picks one export path while holding the lock for the whole write. The
 * bodies read the parameter record first and pass a failed read back unchanged as the
 * invalid-parameters error.
 */
#include "app/mcp/tools/files.hpp"

#include <string>
#include <utility>

#include "app/mcp/server.hpp"
#include "app/mcp/tools/common.hpp"
#include "core/formats/load_save.hpp"

namespace pixoria::mcp {

ToolResult load(SharedState& state, const LoadParams& params) {
  CoreResult<void> loaded;
  {
    auto doc = state.document.lock();
    loaded = doc->load_file(params.path);
  }
  if (!loaded) return error_result(loaded.error().text());
  log_action_owned(state, "IA : ouvert " + params.path);
  return text_result("ouvert ; " + page_summary(state));
}

ToolResult save(SharedState& state, const SaveParams& params) {
  // Scale defaults to 1; the resize branch does not use it.
  const uint32_t scale = params.scale.value_or(1);
  // Held while the file is written, so that the window cannot change the page half-way.
  auto doc = state.document.lock();
  CoreResult<void> saved;
  // The order decides the path: a GIF of more than one frame is animated even when resize is
  // given; a one-frame GIF falls through to resize or save_file.
  if (load_save::lower_extension(params.path) == "gif" && doc->frames.size() > 1) {
    saved = doc->export_gif(params.path, scale);
  } else if (params.resize) {
    saved = doc->export_scaled(params.path, (*params.resize)[0], (*params.resize)[1]);
  } else {
    // An IFF is written as indexed planes unless 24 bits were asked for.
    saved = doc->save_file(params.path, !params.ilbm24, scale);
  }
  if (!saved) return error_result(saved.error().text());
  return text_result("enregistré : " + params.path);
}

ToolOutcome load_body(const CallContext& ctx) {
  auto params = tools::read_record<LoadParams>(ctx);
  // The record error goes back as is, before any lock is taken.
  if (!params) return std::unexpected(std::move(params.error()));
  return load(*ctx.server.state, *params);
}

ToolOutcome save_body(const CallContext& ctx) {
  auto params = tools::read_record<SaveParams>(ctx);
  if (!params) return std::unexpected(std::move(params.error()));
  return save(*ctx.server.state, *params);
}

}  // namespace pixoria::mcp

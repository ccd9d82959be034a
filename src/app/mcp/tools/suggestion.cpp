#include "app/mcp/tools/suggestion.hpp"

#include <fmt/format.h>

#include <optional>
#include <span>
#include <utility>

#include "core/document/suggestion.hpp"

namespace pixoria::mcp {

ToolResult suggest(SharedState& state, SuggestParams params) {
  BatchOutcome outcome;
  {
    auto doc = state.document.lock();
    outcome = doc->apply_suggestion(std::span<const op::Op>(params.ops), params.note);
  }
  // The page was never changed, so there is no batch to speak of as cancelled.
  if (outcome.error) {
    return error_result(
        fmt::format("opération {} refusée : {}", outcome.count, outcome.error->text()));
  }
  log_action_owned(state, "suggestion : " + params.note);
  return text_result(fmt::format("suggestion prête : {} pixels proposés (calque fantôme). « {} »",
                                 outcome.count, params.note));
}

ToolResult accept_suggestion(SharedState& state, const AcceptParams& params) {
  std::optional<uint64_t> taken;
  {
    auto doc = state.document.lock();
    if (doc->suggestion && !suggestion::is_stale(*doc)) {
      doc->push_undo(doc->snapshot(false));
      std::optional<AcceptDisc> disc;
      if (params.disc) disc = AcceptDisc{(*params.disc)[0], (*params.disc)[1], (*params.disc)[2]};
      taken = doc->accept_suggestion(disc);
    } else {
      // A proposal for another frame, size or kind can no longer be taken: the document drops it.
      doc->accept_suggestion();
    }
  }
  if (!taken) return error_result("aucune suggestion en attente");
  log_action(state, "suggestion acceptée");
  return text_result(fmt::format("{} pixels acceptés", *taken));
}

ToolResult reject_suggestion(SharedState& state) {
  {
    auto doc = state.document.lock();
    doc->suggestion.reset();
    ++doc->revision;
  }
  log_action(state, "suggestion refusée");
  return text_result("suggestion refusée");
}

}  // namespace pixoria::mcp

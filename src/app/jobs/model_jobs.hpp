#pragma once
// The jobs that send the whole page or a zone of it to the local image model once: the
// remaster towards a later era, the suggestion in the ghost layer and the generative fill.
// Each locks the document only to copy what it needs and to bring the result back, never while
// the model runs, and answers a French report or a French error.
#include <expected>
#include <optional>
#include <string>

#include "app/jobs/runner.hpp"
#include "app/state.hpp"
#include "core/engine/paint.hpp"
#include "core/retro/era.hpp"

namespace pixoria::jobs {

using JobResult = std::expected<std::string, std::string>;

// The page repainted by the model for `target` and brought back through the era conversion
// (one undo step); refused when the page is already there, dropped when it changed meanwhile.
JobResult remaster(SharedState& state, Era target, const std::optional<std::string>& description,
                   float dither, const Workshop& ws = default_workshop());

// The page retouched by the model, in the page's own colours, as the ghost layer's proposal.
JobResult suggest_ai(SharedState& state, const std::optional<std::string>& instruction,
                     float dither, const Workshop& ws = default_workshop());

// The shape's zone repainted by the model after `prompt` and pasted through the shape.
JobResult generative_fill(SharedState& state, const paint::Shape& shape, const std::string& prompt,
                          float margin, float dither, const Workshop& ws = default_workshop());

// The prompts, for the tests' eyes as much as for the model's.
std::string remaster_prompt(Era target, const std::optional<std::string>& description);
std::string suggest_prompt(const std::optional<std::string>& instruction);

}  // namespace pixoria::jobs

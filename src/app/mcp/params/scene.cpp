/*
 * Instantiates params::read and params::read_text for SceneAnimationParams, so callers that see
 * only params.hpp can link.
 */
#include "app/mcp/params/scene.hpp"

#include "app/mcp/params/reading.hpp"

namespace pixoria::mcp::params {

template std::expected<SceneAnimationParams, std::string> read<SceneAnimationParams>(
    const nlohmann::json&);
template std::expected<SceneAnimationParams, std::string> read_text<SceneAnimationParams>(std::string_view);

}  // namespace pixoria::mcp::params

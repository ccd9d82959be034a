/*
 * Emits both readers, from parsed JSON and from argument text, for the five AI painting job
 * records. SpritePoseParams here is the jobs type brought into pixoria::mcp, so its readers are
 * instantiated for that type, described by the Record in jobs.hpp.
 */
#include "app/mcp/params/jobs.hpp"

#include "app/mcp/params/reading.hpp"

namespace pixoria::mcp::params {

template std::expected<PainterlyParams, std::string> read<PainterlyParams>(const nlohmann::json&);
template std::expected<PainterlyParams, std::string> read_text<PainterlyParams>(std::string_view);
template std::expected<WalkParams, std::string> read<WalkParams>(const nlohmann::json&);
template std::expected<WalkParams, std::string> read_text<WalkParams>(std::string_view);
template std::expected<GenFillParams, std::string> read<GenFillParams>(const nlohmann::json&);
template std::expected<GenFillParams, std::string> read_text<GenFillParams>(std::string_view);
template std::expected<SpeedpaintParams, std::string> read<SpeedpaintParams>(const nlohmann::json&);
template std::expected<SpeedpaintParams, std::string> read_text<SpeedpaintParams>(std::string_view);
template std::expected<SpritePoseParams, std::string> read<SpritePoseParams>(const nlohmann::json&);
template std::expected<SpritePoseParams, std::string> read_text<SpritePoseParams>(std::string_view);

}  // namespace pixoria::mcp::params

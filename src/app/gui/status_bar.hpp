#pragma once
// The AI status bar along the bottom of the window, in every workspace: the jobs that run, the
// window's status line (drawing workspace only), the page pixel under the pointer and the last
// line of the shared message list.
#include <optional>
#include <string>
#include <vector>

#include "core/engine/raster.hpp"

namespace pixoria::gui {

struct App;

// The names of the running jobs in the bar's order: the menu job's name, "cycle de marche",
// "correcteur", "remastérisation", "peinture".
std::vector<std::string> running_job_names(const App& app);
// "IA : " and the names joined by ", ".
std::string jobs_label(const std::vector<std::string>& names);
// "x 12  y 34".
std::string pointer_label(raster::Point pixel);
// "MCP · " and the line, or nothing for an empty line.
std::optional<std::string> mcp_label(const std::string& last);

// The widths given to the status line and the last MCP line in `room` points, from the widths
// they want: both whole when they fit; else the status line first, the MCP line keeping at least
// two fifths of the room (or what it wants, when less).
struct BarShares {
  float status = 0;
  float mcp = 0;
};
BarShares share_bar(float room, float status, float mcp);

// The bar's body.
void ai_status_bar(App& app);

}  // namespace pixoria::gui

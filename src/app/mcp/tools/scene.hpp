#pragma once
// The scene_animation tool: a background and cut-out sprites composed into the steps of a little
// cartoon, written as pictures with a contact sheet, and on request made into an intro floppy in
// which every character keeps colours of its own.
#include "app/mcp/params/scene.hpp"
#include "app/mcp/results.hpp"

namespace pixoria::mcp {

class McpServer;

ToolResult scene_animation_body(McpServer& server, SceneAnimationParams params);

}  // namespace pixoria::mcp

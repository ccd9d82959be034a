/*
 * Builds and caches the JSON input schemas of the MCP tools' parameter records. generate_root
 * produces a record's schema document, generated caches it as a Schema, and cached passes it
 * through publish, which rejects any root that is not an object of type "object" and strips its
 * title and description. record_input_schema returns that cached Outcome, while input_schema
 * aborts on failure. Both caches are per thread, so each thread builds a record's schema once.
 */
#include "app/mcp/schemas.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

#include "app/mcp/params/params.hpp"
#include "core/json/record.hpp"

namespace pixoria::mcp::schemas {

namespace {

using Json = nlohmann::json;
using Generator = Json (*)();

constexpr const char* kContext = "inputSchema";

// Two caches per thread, keyed by record type; entries are never removed, so references into
// them stay valid for the thread's life.
struct Caches {
  std::shared_mutex schema_lock;
  std::unordered_map<std::type_index, Schema> schemas;
  std::shared_mutex input_lock;
  std::unordered_map<std::type_index, Outcome> inputs;
};

Caches& thread_caches() {
  thread_local Caches caches;
  return caches;
}

// Looks up under the shared lock and generates outside any lock. A generator that throws yields an
// error that is not stored, so the next call tries again. emplace keeps any entry already there.
std::expected<Schema, std::string> generated(std::type_index type, Generator generate) {
  Caches& c = thread_caches();
  {
    std::shared_lock lock(c.schema_lock);
    if (auto it = c.schemas.find(type); it != c.schemas.end()) return it->second;
  }
  Schema root;
  try {
    root = std::make_shared<const Json>(generate());
  } catch (const std::exception&) {
    return std::unexpected(std::string("failed to serialize schema"));
  }
  std::unique_lock lock(c.schema_lock);
  return c.schemas.emplace(type, std::move(root)).first->second;
}

// Unlike the schema cache, this one also stores failures, so a record whose schema fails to
// generate or publish gets the same error on every later call from this thread.
const Outcome& cached(std::type_index type, Generator generate) {
  Caches& c = thread_caches();
  {
    std::shared_lock lock(c.input_lock);
    if (auto it = c.inputs.find(type); it != c.inputs.end()) return it->second;
  }
  auto root = generated(type, generate);
  Outcome out = root ? publish(**root) : Outcome(std::unexpected(std::move(root.error())));
  std::unique_lock lock(c.input_lock);
  return c.inputs.emplace(type, std::move(out)).first->second;
}

template <class T>
Json generate_root() {
  return json::schema_document<T>();
}

}  // namespace

// Checks run in order: the root is an object, has a 'type' member, that member is a string, and it
// equals "object". A root of {"type":"array"} passes the first three checks and fails the last
// with found 'array'.
Outcome publish(const Json& root) {
  if (!root.is_object()) {
    return std::unexpected(
        "Schema serialization produced non-object value: expected JSON object but got " +
        json::dump(root));
  }
  auto type = root.find("type");
  if (type == root.end()) {
    return std::unexpected(
        std::string("Schema is missing 'type' field. The MCP protocol requires ") + kContext +
        " to have root type 'object'.");
  }
  if (!type->is_string()) {
    return std::unexpected("Schema 'type' field has unexpected format: " + json::dump(*type) +
                           ". Expected \"object\".");
  }
  if (type->get_ref<const std::string&>() != "object") {
    return std::unexpected(std::string("The MCP protocol requires tool ") + kContext +
                           " to have root type 'object', but found '" +
                           type->get_ref<const std::string&>() + "'.");
  }
  // Works on a copy so the cached root keeps its title and description; erasing a key that is
  // absent leaves the copy unchanged.
  Json published = root;
  published.erase("title");
  published.erase("description");
  return std::make_shared<const Json>(std::move(published));
}

template <class T>
Outcome record_input_schema() {
  return cached(std::type_index(typeid(T)), &generate_root<T>);
}

template <class T>
const Json& input_schema() {
  // A bad schema is fatal here: the message goes to stderr and the process aborts, where
  // record_input_schema would return the same Outcome instead.
  const Outcome& out = cached(std::type_index(typeid(T)), &generate_root<T>);
  if (!out) {
    std::fprintf(stderr, "Invalid input schema: %s\n", out.error().c_str());
    std::abort();
  }
  return **out;
}

// A function-local static, built once and shared by every thread, unlike the per-thread caches.
const Schema& empty_object_schema() {
  static const Schema schema =
      std::make_shared<const Json>(Json{{"type", "object"}, {"properties", Json::object()}});
  return schema;
}

const Json& empty_object() { return *empty_object_schema(); }

// Explicit instantiations of both templates for each parameter record; a record left off this list
// gets neither of them from this file.
#define PIXORIA_MCP_SCHEMA(T)                \
  template Outcome record_input_schema<T>(); \
  template const Json& input_schema<T>();

PIXORIA_MCP_SCHEMA(DrawParams)
PIXORIA_MCP_SCHEMA(ScriptParams)
PIXORIA_MCP_SCHEMA(PaletteParams)
PIXORIA_MCP_SCHEMA(ViewParams)
PIXORIA_MCP_SCHEMA(NewCanvasParams)
PIXORIA_MCP_SCHEMA(SaveParams)
PIXORIA_MCP_SCHEMA(LoadParams)
PIXORIA_MCP_SCHEMA(SuggestParams)
PIXORIA_MCP_SCHEMA(AcceptParams)
PIXORIA_MCP_SCHEMA(SuggestAiParams)
PIXORIA_MCP_SCHEMA(EraParams)
PIXORIA_MCP_SCHEMA(RemasterParams)
PIXORIA_MCP_SCHEMA(PainterlyParams)
PIXORIA_MCP_SCHEMA(WalkParams)
PIXORIA_MCP_SCHEMA(GenFillParams)
PIXORIA_MCP_SCHEMA(SpeedpaintParams)
PIXORIA_MCP_SCHEMA(SpritePoseParams)
PIXORIA_MCP_SCHEMA(AutoCycleParams)
PIXORIA_MCP_SCHEMA(AmigaImportParams)
PIXORIA_MCP_SCHEMA(GameConvertParams)
PIXORIA_MCP_SCHEMA(ModNewParams)
PIXORIA_MCP_SCHEMA(ModSampleParams)
PIXORIA_MCP_SCHEMA(ModPatternParams)
PIXORIA_MCP_SCHEMA(ModOrderParams)
PIXORIA_MCP_SCHEMA(ModShowParams)
PIXORIA_MCP_SCHEMA(ModSaveParams)
PIXORIA_MCP_SCHEMA(ModAmigaParams)
PIXORIA_MCP_SCHEMA(AmigaSendParams)
PIXORIA_MCP_SCHEMA(AmigaLiveParams)
PIXORIA_MCP_SCHEMA(AmigaCommandParams)
PIXORIA_MCP_SCHEMA(AmigaDrawParams)
PIXORIA_MCP_SCHEMA(IntroDiskParams)
PIXORIA_MCP_SCHEMA(SceneAnimationParams)

#undef PIXORIA_MCP_SCHEMA

}  // namespace pixoria::mcp::schemas

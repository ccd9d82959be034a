/*
 * Checks the shape of MCP request parameters by hand. member and absent_or give null-tolerant
 * lookups that the initialize check, the _meta checks and the capabilities check all build on.
 * negotiate_version answers initialize with the requested version when it is known and older than
 * kInlineVersion, and otherwise with the newest such version. meta_faults and meta_error turn a
 * missing or malformed per-request _meta into one invalid-params error that names each bad key.
 */
#include "app/mcp/protocol.hpp"

#include <algorithm>

namespace pixoria::mcp {

const json::Value* member(const json::Value& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Takes a pointer to a json::Value test such as is_object, so one helper covers every type check;
// a null pointer and a JSON null both count as absent and pass.
bool absent_or(const json::Value* v, bool (json::Value::*is)() const noexcept) {
  return v == nullptr || v->is_null() || (v->*is)();
}

namespace {

const json::Value* own_meta(const json::Value& params) {
  const json::Value* meta = member(params, "_meta");
  return meta != nullptr && meta->is_object() ? meta : nullptr;
}

bool optional_object(const json::Value& obj, std::string_view key) {
  return absent_or(member(obj, key), &json::Value::is_object);
}

}  // namespace

// An object whose known members have their types; others are not looked at.
bool readable_capabilities(const json::Value& caps) {
  if (!caps.is_object()) return false;
  // Each listed key may be missing or null but otherwise must be an object; keys not in the list
  // are never looked at.
  for (std::string_view key : {"experimental", "roots", "sampling", "elicitation", "tasks"})
    if (!optional_object(caps, key)) return false;
  if (const json::Value* experimental = member(caps, "experimental");
      experimental != nullptr && experimental->is_object()) {
    for (const auto& [name, value] : experimental->items())
      if (!value.is_object()) return false;
  }
  if (const json::Value* roots = member(caps, "roots"); roots != nullptr && roots->is_object())
    if (!absent_or(member(*roots, "listChanged"), &json::Value::is_boolean)) return false;
  return true;
}

bool is_known_version(std::string_view version) {
  return std::find(kProtocolVersions.begin(), kProtocolVersions.end(), version) !=
         kProtocolVersions.end();
}

std::string negotiate_version(std::string_view requested) {
  // Versions compare as fixed-width year-month-day strings, so < is date order. A known version
  // below kInlineVersion comes back as asked, while kInlineVersion itself, anything newer and any
  // unknown string all fall through to the loop.
  if (requested < kInlineVersion && is_known_version(requested)) return std::string(requested);
  // The latest known version before the one that needs no handshake.
  std::string_view latest;
  // The list runs oldest first, so the last version below kInlineVersion wins: the one just before
  // it.
  for (auto v : kProtocolVersions)
    if (v < kInlineVersion) latest = v;
  return std::string(latest);
}

std::optional<std::string_view> own_version(const json::Value& params) {
  const json::Value* meta = own_meta(params);
  if (meta == nullptr) return std::nullopt;
  const json::Value* v = member(*meta, kVersionKey);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  // The view points into params, so it must not outlive that JSON or see it change.
  return std::string_view(v->get_ref<const std::string&>());
}

std::vector<std::string_view> meta_faults(const json::Value& params) {
  std::vector<std::string_view> faults;
  const json::Value* meta = own_meta(params);
  // Without a usable _meta both pointers stay null and both keys are reported, version first.
  const json::Value* version = meta ? member(*meta, kVersionKey) : nullptr;
  const json::Value* caps = meta ? member(*meta, kCapabilitiesKey) : nullptr;
  if (version == nullptr || !version->is_string()) faults.push_back(kVersionKey);
  if (caps == nullptr || !readable_capabilities(*caps)) faults.push_back(kCapabilitiesKey);
  return faults;
}

bool has_initialize_form(const json::Value& params) {
  const json::Value* version = member(params, "protocolVersion");
  const json::Value* caps = member(params, "capabilities");
  const json::Value* client = member(params, "clientInfo");
  if (version == nullptr || !version->is_string()) return false;
  if (caps == nullptr || !readable_capabilities(*caps)) return false;
  if (client == nullptr || !client->is_object()) return false;
  const json::Value* name = member(*client, "name");
  const json::Value* v = member(*client, "version");
  return name != nullptr && name->is_string() && v != nullptr && v->is_string();
}

ErrorRecord meta_error(std::span<const std::string_view> faults) {
  std::string message = "request _meta is missing or has malformed required fields: ";
  for (size_t i = 0; i < faults.size(); ++i) {
    if (i > 0) message += ", ";
    message += faults[i];
  }
  return ErrorRecord{kInvalidParams, std::move(message), std::nullopt};
}

ErrorRecord unsupported_version(std::string_view requested) {
  json::Value supported = json::Value::array();
  for (auto v : kProtocolVersions) supported.push_back(v);
  json::Value data = json::Value::object();
  data["requested"] = requested;
  data["supported"] = std::move(supported);
  return ErrorRecord{kUnsupportedVersion, "Unsupported protocol version", std::move(data)};
}

}  // namespace pixoria::mcp

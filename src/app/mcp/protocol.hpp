#pragma once
// The protocol-version rules: the known versions, the negotiation of initialize, and the
// metadata that requests of the newer protocol carry in their own "_meta".
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/mcp/framing.hpp"

namespace pixoria::mcp {

// The protocol versions the server knows, oldest first.
inline constexpr std::array<std::string_view, 5> kProtocolVersions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};
// From this version on, requests carry their version and capabilities in their own "_meta".
inline constexpr std::string_view kInlineVersion = "2026-07-28";
inline constexpr std::string_view kVersionKey = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view kCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";

// The member `key` of an object; null when it is absent or `obj` is no object.
const json::Value* member(const json::Value& obj, std::string_view key);
// True when the member is absent, null, or of the kind that `is` tests.
bool absent_or(const json::Value* v, bool (json::Value::*is)() const noexcept);

bool is_known_version(std::string_view version);
// The version `initialize` answers for the one asked for.
std::string negotiate_version(std::string_view requested);
// The version named in the request's own "_meta", when it is a string.
std::optional<std::string_view> own_version(const json::Value& params);
// The required "_meta" keys that are missing or malformed, in order.
std::vector<std::string_view> meta_faults(const json::Value& params);
// True when the value reads as the client-capabilities record.
bool readable_capabilities(const json::Value& caps);
// True when the parameters have the form of `initialize`.
bool has_initialize_form(const json::Value& params);
ErrorRecord meta_error(std::span<const std::string_view> faults);
ErrorRecord unsupported_version(std::string_view requested);

}  // namespace pixoria::mcp

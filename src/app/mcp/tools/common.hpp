#pragma once
// What every tool body shares: reading its parameter record from the call's arguments.
#include <expected>
#include <optional>
#include <utility>

#include "app/mcp/catalogue.hpp"
#include "app/mcp/params/params.hpp"

namespace pixoria::mcp::tools {

// The tool's record, or the invalid-parameters error ("failed to deserialize parameters: ...")
// that dispatch turns into an error result.
template <class P>
std::expected<P, ErrorRecord> read_record(const CallContext& ctx) {
  auto record = params::read<P>(ctx.arguments);
  if (!record) return std::unexpected(ErrorRecord{kInvalidParams, record.error(), std::nullopt});
  return std::move(*record);
}

}  // namespace pixoria::mcp::tools

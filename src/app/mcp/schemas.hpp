#pragma once
// The input schemas that tools/list publishes: one per parameter record, generated from the
// record's table once per thread and then shared, and one empty-object schema for the tools that
// take no record.
//
//   const nlohmann::json& s = mcp::schemas::input_schema<mcp::DrawParams>();  // cached, shared
//   auto checked = mcp::schemas::record_input_schema<mcp::DrawParams>();  // or the check's reason
//   const nlohmann::json& none = mcp::schemas::empty_object();  //
//   {"properties":{},"type":"object"}
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace pixoria::mcp::schemas {

using Schema = std::shared_ptr<const nlohmann::json>;
// The published schema, or the reason text of a root that fails the check.
using Outcome = std::expected<Schema, std::string>;

// The published input schema of record T (another reference to the cached one), or the reason
// text of a failed check. Instantiated for the thirty-three tool records.
template <class T>
Outcome record_input_schema();

// The published input schema of record T, alive as long as the calling thread. Every tool record
// passes the check; a record that did not would be a programming error, which aborts.
template <class T>
const nlohmann::json& input_schema();

// {"type": "object", "properties": {}}, made once per process.
const Schema& empty_object_schema();
const nlohmann::json& empty_object();

// The check of a generated root schema (its "type" must be "object") and its published form: the
// root without "title" and "description".
Outcome publish(const nlohmann::json& root);

}  // namespace pixoria::mcp::schemas

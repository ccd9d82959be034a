#pragma once
// The definition of params::read, instantiated once per record in the record files.
#include <utility>

#include "app/mcp/params/params.hpp"
#include "core/json/record.hpp"

namespace pixoria::mcp::params {

template <class T>
std::expected<T, std::string> read(const nlohmann::json& args) {
  auto r = args.is_null() ? json::read<T>(nlohmann::json::object(), json::Route::Direct)
                          : json::read<T>(args, json::Route::Direct);
  if (!r) return std::unexpected(invalid_params_message(r.error().message));
  return std::move(*r);
}

}  // namespace pixoria::mcp::params

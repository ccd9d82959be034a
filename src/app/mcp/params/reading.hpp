/*
 * read_text ends in read whenever its quick path yields nothing, so both entry points share the
 * same json::read call and the same message prefix.
 */
#pragma once
// The definition of params::read, instantiated once per record in the record files.
#include <utility>

#include "app/mcp/params/params.hpp"
#include "core/json/record.hpp"

namespace pixoria::mcp::params {

template <class T>
std::expected<T, std::string> read(const nlohmann::json& args) {
  // A null arguments value is replaced by an empty object, so records with only nullable or
  // defaulted keys still read, while required keys report their absence.
  auto r = args.is_null() ? json::read<T>(nlohmann::json::object(), json::Route::Direct)
                          : json::read<T>(args, json::Route::Direct);
  if (!r) return std::unexpected(invalid_params_message(r.error().message));
  return std::move(*r);
}

template <class T>
std::expected<T, std::string> read_text(std::string_view arguments) {
  // If the quick path yields nothing, the text is parsed in full; its own failure is never shown,
  // and a parse error gets the same prefix as a read error.
  if (auto quick = json::read_plain<T>(arguments)) return std::move(*quick);
  auto parsed = json::parse(arguments);
  if (!parsed) return std::unexpected(invalid_params_message(parsed.error().message));
  return read<T>(*parsed);
}

}  // namespace pixoria::mcp::params

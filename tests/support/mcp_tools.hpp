#pragma once
// What the tests of the tool bodies share: a fresh shared state, parameter records read from
// JSON, and the parts of a tool result.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "app/mcp/params/params.hpp"
#include "app/mcp/results.hpp"
#include "app/state.hpp"

namespace pixoria::test {

// The studio's start page: PAL low resolution, 320x256.
inline std::shared_ptr<SharedState> lores() {
  return SharedState::create(Document(ScreenMode::PalLores, 320, 256));
}

// The parameter record of a tool read from its arguments; a test fails when they are refused.
template <class P>
P record(const nlohmann::json& arguments) {
  auto r = mcp::params::read<P>(arguments);
  EXPECT_TRUE(r.has_value()) << arguments.dump();
  return r ? std::move(*r) : P{};
}

// The same from the arguments' JSON text.
template <class P>
P record_of_text(const std::string& arguments) {
  return record<P>(nlohmann::json::parse(arguments));
}

inline const std::string& text_of(const mcp::ToolResult& r, size_t i = 0) {
  return std::get<mcp::TextContent>(r.content.at(i)).text;
}

inline bool is_error(const mcp::ToolResult& r) { return r.is_error.value_or(false); }

inline std::vector<uint8_t> base64_decode(const std::string& b64) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : b64) {
    if (c == '=') break;
    acc = acc << 6 | uint32_t(alphabet.find(c));
    if ((bits += 6) >= 8) out.push_back(uint8_t(acc >> (bits -= 8)));
  }
  return out;
}

}  // namespace pixoria::test

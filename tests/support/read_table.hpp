#pragma once
// Tables of JSON texts and what a record reader makes of them: the debug text of the value read,
// or the reader's message, or the parser's prefixed with "parse: ".
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/json/record.hpp"

namespace pixoria::test {

template <class T>
std::string outcome(const std::string& text, json::Route route = json::Route::Direct) {
  auto v = json::parse(text);
  if (!v) return "parse: " + v.error().message;
  auto r = json::read<T>(*v, route);
  if (!r) return r.error().message;
  return json::debug(*r);
}

struct Row {
  const char* input;
  const char* want;
};

template <class T>
void check(std::initializer_list<Row> rows, json::Route route = json::Route::Direct) {
  for (const auto& row : rows) EXPECT_EQ(outcome<T>(row.input, route), row.want) << row.input;
}

// Values inside an operation (its shape, a layer mask) are read from its set-aside body; screen
// modes and the like straight from a tool parameter.
template <class T>
void check_buffered(std::initializer_list<Row> rows, json::Route route = json::Route::Buffered) {
  check<T>(rows, route);
}

}  // namespace pixoria::test

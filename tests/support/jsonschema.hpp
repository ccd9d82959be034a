#pragma once
// Python's jsonschema (draft 2020-12) as the outside judge of the schemas we publish.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/json/record.hpp"

namespace pixoria::test {

// Checks schema documents by name (an object of name -> schema), written to `file` in the test's
// temporary folder: each must be a valid schema, then the Python lines `asserts` run with d (the
// documents), V (the validator class) and ok(name, instance). The exit status of python3: 0 when
// every check held.
inline int check_named_schemas(const json::Value& docs, const std::string& file,
                               const std::string& asserts) {
  const std::string path = ::testing::TempDir() + "/" + file;
  std::ofstream(path) << json::dump(docs);
  const std::string cmd =
      "python3 -c 'import json,sys\n"
      "from jsonschema import Draft202012Validator as V\n"
      "d=json.load(open(sys.argv[1]))\n"
      "[V.check_schema(s) for s in d.values()]\n"
      "ok=lambda n,x: V(d[n]).is_valid(x)\n" +
      asserts + "' " + path;
  return std::system(cmd.c_str());
}

}  // namespace pixoria::test

// Any bytes as what a client writes on standard input: cut into lines in chunks whose sizes the
// input picks, each line decoded as a message and its protocol metadata read; every answer line
// we would write must be one line of valid JSON with its members in order.
#include <cstdint>
#include <cstdlib>
#include <string_view>

// The framing and the metadata rules live in the executable's sources, which the fuzz build
// does not archive; they depend on nothing but the core library, so they are compiled in here.
#include "app/mcp/framing.cpp"
#include "app/mcp/protocol.cpp"

namespace {

using namespace pixoria;
using namespace pixoria::mcp;

void check_line(const std::string& line) {
  if (line.find('\n') != std::string::npos) std::abort();
  auto back = json::parse(line);
  if (!back || !back->is_object() || !line.starts_with(R"({"jsonrpc":"2.0",)")) std::abort();
}

void one_line(std::string_view text) {
  const framing::Decoded d = framing::decode(text);
  if (d.what != framing::Decoded::What::Message) return;
  const framing::Message& m = d.message;
  const json::Value& params = m.params();
  if (!params.is_null() && !params.is_object()) std::abort();
  const auto faults = meta_faults(params);
  const auto own = own_version(params);
  if (own.has_value() == (!faults.empty() && faults.front() == kVersionKey)) std::abort();
  if (own) {
    (void)negotiate_version(*own);
    check_line(framing::error_line(&m.id(), unsupported_version(*own)));
  }
  (void)has_initialize_form(params);
  if (m.kind == framing::Kind::Request) {
    check_line(framing::result_line(m.id(), "{}"));
    check_line(framing::error_line(&m.id(), meta_error(faults)));
    check_line(framing::error_line(&m.id(), ErrorRecord{kMethodNotFound, m.method, {}}));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the chunk size, so that lines are cut at every place.
  const size_t chunk = size_t(data[0]) + 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  framing::LineReader reader;
  while (!rest.empty()) {
    const size_t n = std::min(chunk, rest.size());
    reader.push(rest.substr(0, n));
    rest.remove_prefix(n);
    while (auto line = reader.next()) {
      if (line->empty()) std::abort();
      one_line(*line);
    }
  }
  return 0;
}

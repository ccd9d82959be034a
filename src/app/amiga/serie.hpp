#pragma once
// What the painting jobs tell the serial live link: the reference picture it may take its
// palette from, and that the page changed. Without a running link both return at once, which
// is all they do until the link itself is built.
#include <string_view>

#include "app/state.hpp"

namespace pixoria::serie {

inline void push_snapshot(SharedState& /*state*/, std::string_view /*reference_path*/) {}
inline void notify_change(SharedState& /*state*/) {}

}  // namespace pixoria::serie

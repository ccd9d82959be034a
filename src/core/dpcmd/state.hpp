#pragma once
// What the Deluxe Paint V command interpreter keeps between lines and scripts. Empty until the
// interpreter's variables and settings are added.

namespace pixoria::dpcmd {

struct DpcmdState {};

}  // namespace pixoria::dpcmd

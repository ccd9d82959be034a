#pragma once
// The running serial live link: its stop flag, shared status and thread. Held by the shared state
// while the link runs; its members come with the serial link.

namespace pixoria::amiga {

struct LiveLink {};

}  // namespace pixoria::amiga

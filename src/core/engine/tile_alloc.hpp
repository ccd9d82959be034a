#pragma once
// Pixel storage of the surface tiles. Tile-sized blocks are carved from 2 MiB-aligned slabs that
// ask the kernel for huge pages, so a big page costs a few dozen page faults instead of thousands.
// Freed blocks are reused; wholly free slabs beyond a reserve go back to the system. Thread-safe:
// a tile is freed on whichever thread drops the last surface holding it.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace pixoria::tile_alloc {

inline constexpr size_t kSlabBytes = size_t(2) << 20;
// Blocks come in multiples of this size; smaller requests go to operator new.
inline constexpr size_t kBlockStep = size_t(64) << 10;
// The largest block: a whole 256 x 256 RGBA tile. Larger requests go to operator new.
inline constexpr size_t kMaxBlock = size_t(256) << 10;
// Wholly free slabs kept mapped for the next pictures (a 4096 x 4096 RGBA page is 64 MiB).
inline constexpr size_t kReserveBytes = size_t(128) << 20;

// `bytes` of storage aligned to at least 64 bytes; throws std::bad_alloc when none is left.
void* allocate(size_t bytes);
// Gives back storage from allocate(bytes) with the same `bytes`.
void deallocate(void* p, size_t bytes) noexcept;

struct Stats {
  size_t slabs = 0;          // slabs mapped
  size_t empty_slabs = 0;    // of which wholly free
  size_t blocks_in_use = 0;  // blocks handed out and not yet given back
};
Stats stats();

// A std::allocator stand-in over the pool. Elements made without a value are left unset: a
// tile's pixels are always filled or overwritten whole, so clearing them first is wasted work.
template <class T>
struct Allocator {
  using value_type = T;

  Allocator() noexcept = default;
  template <class U>
  Allocator(const Allocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(tile_alloc::allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { tile_alloc::deallocate(p, n * sizeof(T)); }

  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }

  template <class U>
  bool operator==(const Allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace pixoria::tile_alloc

#include "core/engine/tile_alloc.hpp"

#include <bit>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define PIXORIA_TILE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PIXORIA_TILE_ASAN 1
#endif
#endif

#if defined(PIXORIA_TILE_ASAN)
#include <sanitizer/asan_interface.h>
// Blocks in the pool are poisoned, so a read or write through a freed tile is still caught.
#define TILE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TILE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TILE_POISON(p, n) ((void)(p), (void)(n))
#define TILE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace pixoria::tile_alloc {

namespace {

constexpr size_t kClasses = kMaxBlock / kBlockStep;
static_assert(kSlabBytes / kBlockStep <= 32, "a slab's free blocks are one 32-bit mask");

struct Slab {
  uint8_t* base = nullptr;
  int cls = -1;            // size class while carved, -1 while wholly free
  uint32_t blocks = 0;     // blocks carved
  uint32_t free_mask = 0;  // bit i: block i is free
  size_t partial_at = 0;   // place in its class's list of slabs with free blocks
};

size_t block_bytes(size_t cls) { return (cls + 1) * kBlockStep; }

uint8_t* map_slab() {
#if defined(__linux__)
  // Mapped one slab larger, then cut to a 2 MiB boundary so that a huge page can back it.
  const size_t span = 2 * kSlabBytes;
  void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(m);
  const uintptr_t base = (start + kSlabBytes - 1) & ~(uintptr_t(kSlabBytes) - 1);
  if (base > start) munmap(m, base - start);
  const uintptr_t end = start + span, slab_end = base + kSlabBytes;
  if (end > slab_end) munmap(reinterpret_cast<void*>(slab_end), end - slab_end);
#if defined(MADV_HUGEPAGE)
  madvise(reinterpret_cast<void*>(base), kSlabBytes, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<uint8_t*>(base);
#else
  return static_cast<uint8_t*>(
      ::operator new(kSlabBytes, std::align_val_t(kSlabBytes), std::nothrow));
#endif
}

void unmap_slab(uint8_t* base) {
#if defined(__linux__)
  munmap(base, kSlabBytes);
#else
  ::operator delete(base, std::align_val_t(kSlabBytes));
#endif
}

class Pool {
 public:
  void* take(size_t cls) {
    std::lock_guard lock(mu_);
    auto& list = partial_[cls];
    Slab* s;
    if (!list.empty()) {
      s = list.back();
    } else {
      s = empty_.empty() ? fresh_slab() : pop_empty();
      if (!s) return nullptr;
      carve(*s, cls);
    }
    const unsigned i = unsigned(std::countr_zero(s->free_mask));
    s->free_mask &= s->free_mask - 1;
    if (s->free_mask == 0) drop_partial(*s);
    ++in_use_;
    uint8_t* p = s->base + i * block_bytes(cls);
    TILE_UNPOISON(p, block_bytes(cls));
    return p;
  }

  // False when `p` is not a pool block.
  bool give(void* p) noexcept {
    const auto addr = reinterpret_cast<uintptr_t>(p);
    std::lock_guard lock(mu_);
    const auto it = slabs_.find(addr & ~(uintptr_t(kSlabBytes) - 1));
    if (it == slabs_.end()) return false;
    Slab& s = *it->second;
    // A block given back twice, or a pointer into a block, would corrupt the lists: stop here,
    // as the system allocator does.
    if (s.cls < 0) std::abort();
    const size_t cls = size_t(s.cls), bytes = block_bytes(cls);
    const uintptr_t off = addr - reinterpret_cast<uintptr_t>(s.base);
    const uint32_t i = uint32_t(off / bytes);
    if (off % bytes != 0 || i >= s.blocks || (s.free_mask >> i & 1u) != 0) std::abort();
    TILE_POISON(p, bytes);
    --in_use_;
    const bool was_full = s.free_mask == 0;
    s.free_mask |= 1u << i;
    if (s.free_mask != all_blocks(s.blocks)) {
      if (was_full) add_partial(s);
      return true;
    }
    if (!was_full) drop_partial(s);
    s.cls = -1;
    if ((empty_.size() + 1) * kSlabBytes > kReserveBytes) {
      TILE_UNPOISON(s.base, kSlabBytes);
      unmap_slab(s.base);
      slabs_.erase(it);
    } else {
      empty_.push_back(&s);
    }
    return true;
  }

  Stats stats() {
    std::lock_guard lock(mu_);
    return {slabs_.size(), empty_.size(), in_use_};
  }

 private:
  static uint32_t all_blocks(uint32_t n) { return n >= 32 ? ~0u : (1u << n) - 1; }

  Slab* fresh_slab() {
    uint8_t* base = map_slab();
    if (!base) return nullptr;
    auto slab = std::make_unique<Slab>();
    slab->base = base;
    Slab* s = slab.get();
    slabs_.emplace(reinterpret_cast<uintptr_t>(base), std::move(slab));
    // Room in every list for every slab, so that giving a block back never allocates.
    const size_t room = slabs_.size();
    for (auto& list : partial_) {
      if (list.capacity() < room) list.reserve(2 * room);
    }
    if (empty_.capacity() < room) empty_.reserve(2 * room);
    TILE_POISON(base, kSlabBytes);
    return s;
  }
  Slab* pop_empty() {
    Slab* s = empty_.back();
    empty_.pop_back();
    return s;
  }
  void carve(Slab& s, size_t cls) {
    s.cls = int(cls);
    s.blocks = uint32_t(kSlabBytes / block_bytes(cls));
    s.free_mask = all_blocks(s.blocks);
    add_partial(s);
  }
  void add_partial(Slab& s) {
    auto& list = partial_[size_t(s.cls)];
    s.partial_at = list.size();
    list.push_back(&s);
  }
  void drop_partial(Slab& s) {
    auto& list = partial_[size_t(s.cls)];
    Slab* last = list.back();
    list[s.partial_at] = last;
    last->partial_at = s.partial_at;
    list.pop_back();
  }

  std::mutex mu_;
  std::unordered_map<uintptr_t, std::unique_ptr<Slab>> slabs_;
  std::vector<Slab*> partial_[kClasses];
  std::vector<Slab*> empty_;
  size_t in_use_ = 0;
};

// Never destroyed: tiles of static surfaces are freed after every other static is gone.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

bool pooled(size_t bytes) { return bytes >= kBlockStep && bytes <= kMaxBlock; }

}  // namespace

void* allocate(size_t bytes) {
  if (pooled(bytes)) {
    if (void* p = pool().take((bytes + kBlockStep - 1) / kBlockStep - 1)) return p;
  }
  // Outside the block sizes, or no slab could be mapped.
  return ::operator new(bytes == 0 ? 1 : bytes);
}

void deallocate(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (pooled(bytes) && pool().give(p)) return;
  ::operator delete(p);
}

Stats stats() { return pool().stats(); }

}  // namespace pixoria::tile_alloc

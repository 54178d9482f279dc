#include "base/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zarnik::base::memory {
namespace {

constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = false;  // the sanitizer's allocator takes no such advice
#else
constexpr bool kOwnAllocator = true;
#endif

}  // namespace

void adviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) noexcept {
#ifdef MADV_HUGEPAGE
    auto from = reinterpret_cast<std::uintptr_t>(data);
    auto to = from + size;
    from = (from + kHuge - 1) & ~(kHuge - 1);
    to &= ~(kHuge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

void prepareHeap([[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD) && defined(MADV_HUGEPAGE)
    static bool prepared = false;
    if (!kOwnAllocator || prepared || bytes < 4 * kHuge) return;
    prepared = true;
    // glibc serves a block of 32 MiB and more from a mapping whatever the threshold says.
    constexpr std::size_t kLargestFromHeap = std::size_t{30} << 20;
    bytes = std::min<std::size_t>(bytes, kLargestFromHeap);
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestFromHeap + (1 << 20)));
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // Grow the heap by one block of the size asked for and give it back at once: the
    // room stays as the heap's free top, which the objects of the run are carved from.
    void* before = ::sbrk(0);
    void* block = std::malloc(bytes);
    void* after = ::sbrk(0);
    std::free(block);
    if (block && before != reinterpret_cast<void*>(-1) && after > before)
        adviseHugePages(before, static_cast<std::size_t>(static_cast<char*>(after) - static_cast<char*>(before)));
#endif
}

}  // namespace zarnik::base::memory

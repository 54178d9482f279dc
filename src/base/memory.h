#pragma once
// Advice to the kernel and the allocator about memory that a run is about to touch. On a
// virtual machine the first touch of each 4 KiB page costs 10-20 µs, more than writing the
// page; a run that builds tens of megabytes at once spends most of its system time there
// unless the memory is backed by 2 MiB pages. Everything here is only advice: nothing
// changes in what the program computes when it is not taken.
#include <cstddef>

namespace zarnik::base::memory {

// Asks for huge pages behind the whole 2 MiB pages inside [data, data + size).
void adviseHugePages(void* data, std::size_t size) noexcept;

// Readies the heap of a run that is about to build about `bytes` of objects (a decoded
// document, its lists and strings): the heap grows by that much in one step, with huge
// pages asked for behind it, blocks up to the allocator's largest threshold come from it
// instead of mappings of their own, and it is not handed back while the run lasts. A
// second call, or one for less than a few huge pages, does nothing.
void prepareHeap(std::size_t bytes) noexcept;

}  // namespace zarnik::base::memory

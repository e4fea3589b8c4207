#pragma once
// Counts every heap allocation made through operator new, so a benchmark can report how
// many calls and bytes its work allocates. It replaces the program's global allocation
// functions (malloc underneath): include it in exactly one file of a benchmark program.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace BenchAllocations {

inline std::atomic<uint64_t> calls{0};
inline std::atomic<uint64_t> bytes{0};

/// Allocations between its construction and each call of Calls or Bytes.
class Probe {
public:
    uint64_t Calls() const { return calls.load(std::memory_order_relaxed) - _calls; }
    uint64_t Bytes() const { return bytes.load(std::memory_order_relaxed) - _bytes; }

private:
    uint64_t _calls = calls.load(std::memory_order_relaxed);
    uint64_t _bytes = bytes.load(std::memory_order_relaxed);
};

inline void* Allocate(std::size_t size, std::size_t alignment) {
    calls.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(size, std::memory_order_relaxed);
    if (size == 0) size = 1;
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace BenchAllocations

// g++ 12 flags free() of memory from this very operator new as mismatched; it is not.
#pragma GCC diagnostic push
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) { return BenchAllocations::Allocate(size, 0); }
void* operator new[](std::size_t size) { return BenchAllocations::Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
    return BenchAllocations::Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return BenchAllocations::Allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

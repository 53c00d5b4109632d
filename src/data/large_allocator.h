#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

// `bytes` rounded up to whole huge pages and aligned to one, to be released
// with std::free. With `advise`, the system is asked to back it with huge
// pages, where it gives them.
inline void* allocateHugeAligned(std::size_t bytes, bool advise) {
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    const std::size_t size = (bytes + hugePage - 1) / hugePage * hugePage;
    void* p = std::aligned_alloc(hugePage, size);
    if (p == nullptr)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (advise)
        ::madvise(p, size, MADV_HUGEPAGE);
#else
    (void)advise;
#endif
    return p;
}

// Memory for arrays of a record each (a million of them in a large table).
// Fresh memory costs a page fault every 4 KB when it is first written, which
// on some systems costs more than filling it; arrays this large ask for huge
// pages, where the system gives them, and take a fault every 2 MB instead.
template <typename T> struct LargeAllocator {
    using value_type = T;
    static constexpr std::size_t hugePage = std::size_t(2) << 20;

    LargeAllocator() = default;
    template <typename U> LargeAllocator(const LargeAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < hugePage / 2)
            return std::allocator<T>().allocate(n);
        return static_cast<T*>(allocateHugeAligned(bytes, true));
    }

    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < hugePage / 2)
            std::allocator<T>().deallocate(p, n);
        else
            std::free(p);
    }

    template <typename U> bool operator==(const LargeAllocator<U>&) const noexcept { return true; }
};

template <typename T> using LargeVector = std::vector<T, LargeAllocator<T>>;

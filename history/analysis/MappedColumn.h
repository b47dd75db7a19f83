// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A column of a million values and its copies while it is read and sorted:
// blocks of a megabyte and more are mapped from the system and given back
// when freed, so that they do not stay in the heap of a window that has
// just freed a large report.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace zelminor {

template <typename T>
struct MappedAllocator {
    using value_type = T;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer sees overruns only in memory from its own heap.
    static constexpr std::size_t kMapped = SIZE_MAX;
#else
    static constexpr std::size_t kMapped = std::size_t{1} << 20;
#endif

    MappedAllocator() = default;
    template <typename U>
    MappedAllocator(const MappedAllocator<U>&) {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kMapped) {
            if (void* p = std::malloc(bytes ? bytes : 1)) return static_cast<T*>(p);
            throw std::bad_alloc();
        }
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kMapped) std::free(p);
        else ::munmap(p, bytes);
    }
    template <typename U>
    bool operator==(const MappedAllocator<U>&) const {
        return true;
    }
};

template <typename T>
using MappedColumn = std::vector<T, MappedAllocator<T>>;

}  // namespace zelminor

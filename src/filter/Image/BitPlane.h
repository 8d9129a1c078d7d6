#pragma once
// One bit per pixel of an image: which pixels hold one byte value. It keeps a
// mask that every side of a job applies in an eighth of the memory of the
// 8-bit mask it was made from.

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <vector>

class xImage;

// Memory of its own from the system for what a job keeps to its end: kept in
// the heap, it would lie between the page buffers that every side frees and
// allocates again, and split their free space so that the heap grows.
template <typename T>
struct MappedAllocator {
    using value_type = T;
    MappedAllocator() = default;
    template <typename U>
    MappedAllocator(const MappedAllocator<U>&)
    {}
    T* allocate(size_t count)
    {
        void* memory = mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, size_t count) { munmap(memory, count * sizeof(T)); }
    template <typename U>
    bool operator==(const MappedAllocator<U>&) const
    {
        return true;
    }
    template <typename U>
    bool operator!=(const MappedAllocator<U>&) const
    {
        return false;
    }
};

class BitPlane {
public:
    // The pixels of an 8-bit image that hold `value`; an image of another
    // depth gives an empty plane.
    static BitPlane Where(const xImage& image, unsigned char value);

    unsigned Width() const { return m_width; }
    unsigned Height() const { return m_height; }
    // Row y as one byte per pixel: 1 where the bit is set, 0 elsewhere.
    void ExpandRow(unsigned y, unsigned char* flags) const;

private:
    unsigned m_width = 0;
    unsigned m_height = 0;
    size_t m_rowBytes = 0;
    std::vector<unsigned char, MappedAllocator<unsigned char>> m_bits;
};

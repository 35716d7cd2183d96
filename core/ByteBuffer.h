#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace valdrune {

// An allocator that leaves new bytes uninitialised when a vector grows with
// resize(n). The save is reloaded from disk on every field read, and the
// reload reads straight into a buffer that already has the room; zeroing
// that room first would be wasted work on every read. resize(n, 0) still
// zero-fills, which is what a write past the end uses.
template <typename T> struct DefaultInitAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = DefaultInitAllocator<U>; };

    DefaultInitAllocator() = default;
    template <typename U> DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        std::allocator_traits<std::allocator<T>>::construct(static_cast<std::allocator<T>&>(*this), p,
                                                            std::forward<Args>(args)...);
    }
};

// The bytes of a save file.
using ByteBuffer = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

} // namespace valdrune

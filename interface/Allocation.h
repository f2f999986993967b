// Owning allocations that give null instead of throwing when memory runs out,
// for the buffers and windows the device makes on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace zyn {

template <typename T>
std::unique_ptr<T> MakeOrNull() {
    try {
        return std::make_unique<T>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

inline std::unique_ptr<uint8_t[]> MakeBytesOrNull(size_t count) {
    try {
        return std::make_unique_for_overwrite<uint8_t[]>(count);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace zyn

// Reads from a mapped region that another process writes. Every read names its offset and is
// checked against the mapped size first, so no pointer outside the mapping is ever formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct MappedRegion {
    const uint8_t* base = nullptr;
    size_t size = 0;

    // True when [offset, offset + length) lies inside the mapping; offsets may come signed
    // from the region itself.
    bool contains(int64_t offset, int64_t length) const {
        return base != nullptr && offset >= 0 && length >= 0 && uint64_t(offset) <= size &&
               uint64_t(length) <= size - uint64_t(offset);
    }

    template <class Value>
    bool read(int64_t offset, Value& out) const {
        if (!contains(offset, int64_t(sizeof(Value)))) {
            return false;
        }
        std::memcpy(&out, base + offset, sizeof(Value));
        return true;
    }
};

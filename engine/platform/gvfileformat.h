#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Constants of the GVF binary form and of numeric element storage.
namespace gvFormat {

const unsigned char MAGIC[7] = {0x01, 'G', 'V', 'F', '0', '0', '2'};

enum Record { GROUP = 0x11, END = 0x12, VALUE = 0x13, INCLUDE = 0x14, GLOBAL = 0x15 };

// Bytes per element of the numeric types bool, int32, uint32, float, int64.
const size_t ELEMENT_SIZES[5] = {1, 4, 4, 4, 8};

// A float of either form is a finite number: the text form has no spelling
// for an infinity or a NaN, so neither form reads or writes one. → whether
// the count floats at data (in the host's order) all are.
inline bool finiteFloats(const void* data, uint32_t count)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (uint32_t i = 0; i < count; ++i, p += sizeof(float)) {
        float f;
        memcpy(&f, p, sizeof(f));
        if (!std::isfinite(f))
            return false;
    }
    return true;
}

}  // namespace gvFormat

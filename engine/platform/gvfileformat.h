#pragma once

#include <cstddef>

// Constants of the GVF binary form and of numeric element storage.
namespace gvFormat {

const unsigned char MAGIC[7] = {0x01, 'G', 'V', 'F', '0', '0', '2'};

enum Record { GROUP = 0x11, END = 0x12, VALUE = 0x13, INCLUDE = 0x14, GLOBAL = 0x15 };

// Bytes per element of the numeric types bool, int32, uint32, float, int64.
const size_t ELEMENT_SIZES[5] = {1, 4, 4, 4, 8};

}  // namespace gvFormat

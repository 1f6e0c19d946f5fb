#pragma once

#include <cstddef>
#include <cstdint>

// Number readers of the GVF text form. Each reads the longest number at the
// start of n bytes and ignores what follows, giving exactly what the C
// library's decimal scanners give ("%d", "%u", "%lld", "%f"), including their
// wrap and saturation on overflow, without copying the token or touching a
// locale. → false when no digit starts the text.
bool gvReadInt32(const char* p, size_t n, int32_t* out);
bool gvReadUint32(const char* p, size_t n, uint32_t* out);
bool gvReadInt64(const char* p, size_t n, int64_t* out);
bool gvReadFloat(const char* p, size_t n, float* out);

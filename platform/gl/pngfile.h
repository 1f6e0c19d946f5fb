#pragma once

#include <cstdint>
#include <vector>

namespace pg {

// Writes RGBA pixels (rows top first, stride bytes apart) as an 8-bit RGBA
// PNG file; → false when the file cannot be written.
bool writePng(const char* path, const uint8_t* rgba, int width, int height, int stride);
// Reads a PNG file as RGBA rows, top first; → false when it is not one.
bool readPng(const char* path, std::vector<uint8_t>* rgba, int* width, int* height);

// Reads the current framebuffer's width x height pixels at (x, y) and turns
// them into an upright RGBA picture, top row first: GL's rows come bottom
// first, and a picture drawn turned by degrees (a multiple of 90,
// clockwise as the viewer sees it) is turned back. Out: the picture's size.
void readFramebuffer(
    int x, int y, int width, int height, float degrees, std::vector<uint8_t>* rgba, int* outWidth, int* outHeight);

}  // namespace pg

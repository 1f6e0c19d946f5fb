#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Finding the names of a binary document's name table in its bytes.
namespace gvBinaryNames {

// A name's bytes, from the table's start.
struct Span {
    size_t at;
    uint32_t length;
};

// The table as its lengths tell it: → whether all count names fit in the
// size bytes at data, with *end just after the last.
bool readAsWritten(const unsigned char* data, size_t size, int32_t count, std::vector<Span>* names, size_t* end);

// Whether the document's own body (no name, no type) starts at data.
bool rootStarts(const unsigned char* data, size_t size);

// What readAround put right.
struct Mended {
    int lengths;  // length fields that did not match their name
    bool count;  // the name count did not match the table
};

// The table read again when its lengths do not lead to the document's body:
// the body's start bounds the table, and a name is text an identifier can
// hold between length fields that give it. One wrong length, or a wrong
// count, is put right; anything more is → false.
bool readAround(
    const unsigned char* data, size_t size, int32_t count, std::vector<Span>* names, size_t* end, Mended* mended);

}  // namespace gvBinaryNames

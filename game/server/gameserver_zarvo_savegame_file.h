#pragma once

#include <cstddef>

// Puts a save file in place so that a crash or kill at any moment leaves
// either the old file or the new one whole, through the file layer's atomic
// writer, and answers in save results.
class gameSaveFile {
public:
    // Writes one piece of the file; → bytes written, -1 on error.
    typedef long (*WriteFunction)(int fd, const void* data, size_t size);

    // → 0 (written), 3 (the temporary file does not open), 4 (not
    // written whole, the old file kept) or 5 (the old file cannot be read,
    // so it stays: not counted as a failed save).
    static int s_replace(const char* path, const unsigned char* data, size_t size);
    // How the saves went so far in this process, for telling the player:
    // counts of saves written and failed, and whether the last failure
    // found the disk full. Any thread.
    struct Outcome {
        unsigned saved;
        unsigned failed;
        bool diskFull;
    };
    static Outcome s_outcome();
    // Tests put a writer here that fails or stops the process midway; null
    // restores the plain one.
    static void s_setWriteFunction(WriteFunction write);
};

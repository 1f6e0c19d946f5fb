#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Builds data archives in the layout the engine's archive reader mounts:
// header, entry table, then each entry's data in table order.
class qzzWriter {
public:
    enum { MAX_PATH_LENGTH = 254 };  // the stored length byte also counts the NUL

    struct Entry {
        std::string path;
        uint32_t flags;
        uint32_t unpackedSize;
        std::vector<unsigned char> data;  // as stored: plain bytes, or packed header and stream
    };

    // → 1, or 0 (message in error()) for a path that cannot be stored or data that cannot be packed.
    int add(const std::string& path, const unsigned char* data, size_t size, bool pack);
    // Adds every file under folder, sorted by path, named prefix + path relative
    // to folder. Files matching an exclude pattern are skipped; those matching
    // a store pattern stay plain. Patterns are fnmatch patterns tried on the
    // relative path and on the file name. → 1, or 0 (message in error()).
    int addFolder(const std::string& folder, const std::string& prefix, const std::vector<std::string>& store,
        const std::vector<std::string>& exclude);

    // → the archive's bytes, or an empty vector (message in error()) when it exceeds 32-bit offsets.
    std::vector<unsigned char> build();
    // → 1, or 0 (message in error()).
    int save(const std::string& outPath);

    const std::vector<Entry>& entries() const { return m_entries; }
    const std::string& error() const { return m_error; }

    // LZMA-alone data of a packed entry: 5 property bytes, 64-bit size, stream.
    static int packLzma(const unsigned char* data, size_t size, std::vector<unsigned char>* out);

private:
    int fail(const std::string& message);

    std::vector<Entry> m_entries;
    std::string m_error;
};

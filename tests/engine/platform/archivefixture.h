#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/file.h"
#include "tools/qzz/writer/qzzwriter.h"

typedef std::vector<unsigned char> Bytes;

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-XXXXXX").string();
        m_path = mkdtemp(&pattern[0]) ? pattern : std::string();
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

inline bool writeBytes(const std::string& path, const Bytes& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

inline Bytes textBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Deterministic bytes that do not compress to nothing.
inline Bytes noiseBytes(size_t size, unsigned seed)
{
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<unsigned char>(seed >> 16);
    }
    return out;
}

struct ArchiveItem {
    std::string path;
    Bytes data;
    bool pack;
};

inline Bytes buildArchive(const std::vector<ArchiveItem>& items)
{
    qzzWriter writer;
    for (const ArchiveItem& item : items)
        if (!writer.add(item.path, item.data.data(), item.data.size(), item.pack))
            return Bytes();
    return writer.build();
}

// The file layer, started for one test and shut down after it.
class FileLayer {
public:
    explicit FileLayer(int archiveOnly = 0) { File::initialize(archiveOnly); }
    ~FileLayer() { File::shutdown(); }
};

// Reads a whole handle through File::read in small steps; closes it.
inline Bytes readAndClose(File* file)
{
    Bytes out;
    unsigned char chunk[777];
    int n;
    while ((n = File::read(chunk, 1, sizeof(chunk), file)) > 0)
        out.insert(out.end(), chunk, chunk + n);
    File::close(file);
    return out;
}

// Runs a test inside a folder and goes back afterwards.
class InFolder {
public:
    explicit InFolder(const std::string& folder) : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(m_previous); }

private:
    std::filesystem::path m_previous;
};

/*
 * Collects files in memory, packs them with LZMA where asked, and writes them out as one archive.
 * addFolder passes each chosen file to add, which appends an entry holding the bytes exactly as
 * they will be stored; build lays the entries out as header, table and data, and save puts the
 * result on disk. Entries are only ever appended, so several addFolder calls can feed one table
 * before a save. Failures leave their message through fail, except in the static packLzma, whose
 * caller words it.
 */
#include "tools/qzz/writer/qzzwriter.h"

#include <fnmatch.h>
#include <lzma.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/platform/qzzfile.h"

namespace fs = std::filesystem;

namespace {

void putU32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

bool matchesAny(const std::vector<std::string>& patterns, const std::string& relative)
{
    const std::string name = fs::path(relative).filename().string();
    for (const std::string& p : patterns)
        if (fnmatch(p.c_str(), relative.c_str(), 0) == 0 || fnmatch(p.c_str(), name.c_str(), 0) == 0)
            return true;
    return false;
}

bool readWholeFile(const fs::path& path, std::vector<unsigned char>* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A dictionary no larger than the data keeps the decoder's allocation small.
uint32_t dictionaryFor(size_t size, uint32_t presetDictionary)
{
    // Doubles from the 4 KiB minimum until the data fits or the preset's size is reached: 5000
    // bytes get 8192, not the preset's 8 MiB.
    uint32_t dict = LZMA_DICT_SIZE_MIN;
    while (dict < size && dict < presetDictionary)
        dict <<= 1;
    return dict;
}

}  // namespace

// Returns 0 so that a caller can record the message and fail in one statement.
int qzzWriter::fail(const std::string& message)
{
    m_error = message;
    return 0;
}

int qzzWriter::packLzma(const unsigned char* data, size_t size, std::vector<unsigned char>* out)
{
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 6))
        return 0;
    options.dict_size = dictionaryFor(size, options.dict_size);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    // The header is filled in place before the stream is appended: properties in bytes 0 to 4, the
    // unpacked size in 5 to 12, low byte first. PACKED_HEADER_SIZE must therefore match those 13
    // bytes.
    out->assign(qzzFile::PACKED_HEADER_SIZE, 0);
    if (lzma_properties_encode(&filters[0], out->data()) != LZMA_OK)
        return 0;
    for (int i = 0; i < 8; ++i)
        (*out)[5 + i] = static_cast<unsigned char>(static_cast<uint64_t>(size) >> (8 * i));

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        return 0;
    stream.next_in = data;
    stream.avail_in = size;
    lzma_ret result = LZMA_OK;
    unsigned char chunk[1 << 16];
    // All input is handed over at once, so LZMA_FINISH is right from the first call. Each round
    // drains up to 64 KiB; any code but LZMA_OK ends the loop, and only LZMA_STREAM_END means a
    // complete stream.
    while (result == LZMA_OK) {
        stream.next_out = chunk;
        stream.avail_out = sizeof(chunk);
        result = lzma_code(&stream, LZMA_FINISH);
        out->insert(out->end(), chunk, chunk + (sizeof(chunk) - stream.avail_out));
    }
    lzma_end(&stream);
    return result == LZMA_STREAM_END;
}

int qzzWriter::add(const std::string& path, const unsigned char* data, size_t size, bool pack)
{
    if (path.empty() || path.size() > MAX_PATH_LENGTH)
        return fail("cannot store the path \"" + path + "\" (1 to 254 bytes)");
    if (size > UINT32_MAX)
        return fail(path + ": larger than 4 GiB");
    // The reader finds one entry per path, ignoring case: a second one would never be read.
    for (const Entry& existing : m_entries)
        if (strcasecmp(existing.path.c_str(), path.c_str()) == 0)
            return fail(path + ": stored twice");
    Entry e;
    e.path = path;
    e.unpackedSize = static_cast<uint32_t>(size);
    e.flags = 0;
    if (pack) {
        if (!packLzma(data, size, &e.data))
            return fail(path + ": LZMA packing failed");
        e.flags = qzzFile::FLAG_PACKED | qzzFile::FLAG_LZMA;
    } else {
        e.data.assign(data, data + size);
    }
    m_entries.push_back(std::move(e));
    return 1;
}

int qzzWriter::addFolder(const std::string& folder, const std::string& prefix, const std::vector<std::string>& store,
    const std::vector<std::string>& exclude)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return fail(folder + ": not a folder");
    std::vector<std::string> files;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            files.push_back(fs::relative(it->path(), folder, ec).generic_string());
    if (ec)
        return fail(folder + ": " + ec.message());
    // Directory order varies between file systems; sorting makes the entry order depend on the
    // paths alone.
    std::sort(files.begin(), files.end());
    for (const std::string& relative : files) {
        if (matchesAny(exclude, relative))
            continue;
        std::vector<unsigned char> bytes;
        if (!readWholeFile(fs::path(folder) / relative, &bytes))
            return fail(relative + ": cannot read");
        // Patterns see the path without the prefix. A failure here leaves the files already added
        // in the writer.
        if (!add(prefix + relative, bytes.data(), bytes.size(), !matchesAny(store, relative)))
            return 0;
    }
    return 1;
}

std::vector<unsigned char> qzzWriter::build()
{
    std::vector<unsigned char> out(qzzFile::MAGIC, qzzFile::MAGIC + 4);
    uint64_t dataOffset = qzzFile::HEADER_SIZE;
    uint32_t sum = 0;
    // Data offsets count from the start of the file, so the whole table is measured first.
    // ENTRY_FIXED_SIZE has to equal the four words and the length byte written below, 17 bytes, or
    // every offset is wrong. The sum wraps at 32 bits.
    for (const Entry& e : m_entries) {
        dataOffset += qzzFile::ENTRY_FIXED_SIZE + e.path.size() + 1;
        sum += e.unpackedSize;
    }
    putU32(out, qzzFile::VERSION);
    putU32(out, static_cast<uint32_t>(m_entries.size()));
    putU32(out, qzzFile::checksumOf(sum));
    for (const Entry& e : m_entries) {
        if (dataOffset + e.data.size() > UINT32_MAX) {
            fail("the archive outgrows 32-bit offsets");
            return {};
        }
        putU32(out, e.flags);
        putU32(out, static_cast<uint32_t>(dataOffset));
        putU32(out, e.unpackedSize);
        // A plain entry stores 0 here; its length is the unpacked size.
        putU32(out, (e.flags & qzzFile::FLAG_PACKED) ? static_cast<uint32_t>(e.data.size()) : 0);
        out.push_back(static_cast<unsigned char>(e.path.size() + 1));
        out.insert(out.end(), e.path.begin(), e.path.end());
        out.push_back(0);
        dataOffset += e.data.size();
    }
    for (const Entry& e : m_entries)
        out.insert(out.end(), e.data.begin(), e.data.end());
    return out;
}

int qzzWriter::save(const std::string& outPath)
{
    const std::vector<unsigned char> bytes = build();
    // Even an archive with no entries has a header, so an empty result can only mean failure.
    if (bytes.empty())
        return 0;
    // A game may be reading the old archive: the new one is written beside
    // it and renamed over it, so the old file's open handles keep whole entries.
    const std::string temporary = outPath + ".tmp." + std::to_string(getpid());
    FILE* f = fopen(temporary.c_str(), "wb");
    if (!f)
        return fail(outPath + ": cannot create " + temporary + ": " + strerror(errno));
    const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (fclose(f) != 0 || !written) {
        // Saved before remove, which may change errno.
        const std::string why = strerror(errno);
        remove(temporary.c_str());
        return fail(outPath + ": write failed: " + why);
    }
    if (rename(temporary.c_str(), outPath.c_str()) != 0) {
        const std::string why = strerror(errno);
        remove(temporary.c_str());
        return fail(outPath + ": cannot replace: " + why);
    }
    return 1;
}

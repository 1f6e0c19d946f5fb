#include "engine/platform/gvfilebinarynames.h"

#include "engine/platform/gvfile.h"
#include "engine/platform/gvfileformat.h"

namespace gvBinaryNames {

namespace {

uint32_t u32At(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Only names an identifier can hold serve to find the table again: a
// length's upper bytes are zero, so none of them reads as one.
bool nameAt(const unsigned char* data, size_t at, size_t length)
{
    return length > 0 && gvFile::isIdentifier(reinterpret_cast<const char*>(data + at), length);
}

bool wordByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The body's start is the first run of eight 0xFF bytes: no length below
// 2^24 and no name holds even one 0xFF in its upper bytes or its text.
bool findRoot(const unsigned char* data, size_t size, size_t* root)
{
    size_t run = 0;
    for (size_t i = 0; i < size; ++i) {
        run = data[i] == 0xFF ? run + 1 : 0;
        if (run == 8) {
            *root = i + 1 - run;
            return rootStarts(data + *root, size - *root);
        }
    }
    return false;
}

// Where the names start, from the table's start on, as long as each length
// gives a name that ends before end; the last entry is where that stopped.
std::vector<size_t> startsAhead(const unsigned char* data, size_t end)
{
    std::vector<size_t> at = {0};
    for (size_t p = 0; end - p >= 4;) {
        const uint32_t n = u32At(data + p);
        if (n > end - p - 4 || !nameAt(data, p + 4, n))
            break;
        p += 4 + n;
        at.push_back(p);
    }
    return at;
}

// The same from end back: a name ends where the one after it starts, and
// starts where the one length that gives it stands.
std::vector<size_t> startsBehind(const unsigned char* data, size_t end)
{
    std::vector<size_t> at = {end};
    for (;;) {
        const size_t e = at.back();
        size_t start = 0;
        int found = 0;
        for (size_t k = 1; k <= e && wordByte(data[e - k]); ++k)
            if (k + 4 <= e && u32At(data + e - k - 4) == k && nameAt(data, e - k, k)) {
                start = e - k - 4;
                ++found;
            }
        if (found != 1)
            return at;
        at.push_back(start);
    }
}

}  // namespace

bool readAsWritten(const unsigned char* data, size_t size, int32_t count, std::vector<Span>* names, size_t* end)
{
    names->clear();
    if (count < 0 || static_cast<size_t>(count) > size / 4)
        return false;
    names->reserve(static_cast<size_t>(count));
    size_t p = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (size - p < 4)
            return false;
        const uint32_t n = u32At(data + p);
        if (n > size - p - 4)
            return false;
        names->push_back({p + 4, n});
        p += 4 + n;
    }
    *end = p;
    return true;
}

bool rootStarts(const unsigned char* data, size_t size)
{
    if (size < 8)
        return false;
    for (size_t i = 0; i < 8; ++i)
        if (data[i] != 0xFF)
            return false;
    if (size == 8)
        return true;
    switch (data[8]) {
    case gvFormat::GROUP:
    case gvFormat::END:
    case gvFormat::VALUE:
    case gvFormat::INCLUDE:
    case gvFormat::GLOBAL: return true;
    default: return false;
    }
}

bool readAround(
    const unsigned char* data, size_t size, int32_t count, std::vector<Span>* names, size_t* end, Mended* mended)
{
    size_t root;
    if (!findRoot(data, size, &root))
        return false;
    const std::vector<size_t> ahead = startsAhead(data, root);
    std::vector<Span> found;
    *mended = {0, false};
    if (ahead.back() == root) {
        // Every length gives its name: only the count was wrong.
        for (size_t i = 0; i + 1 < ahead.size(); ++i)
            found.push_back({ahead[i] + 4, static_cast<uint32_t>(ahead[i + 1] - ahead[i] - 4)});
        mended->count = count < 0 || found.size() != static_cast<size_t>(count);
    } else {
        // One length is wrong: the names before it read from the start, those
        // after it from the end, and its own name is what lies between.
        const std::vector<size_t> behind = startsBehind(data, root);
        const size_t after = behind.size() - 1;
        if (count < 1 || after >= static_cast<size_t>(count))
            return false;
        const size_t damaged = static_cast<size_t>(count) - 1 - after;
        if (damaged >= ahead.size())
            return false;
        const size_t from = ahead[damaged];
        const size_t to = behind.back();
        if (to < from + 4 || !nameAt(data, from + 4, to - from - 4))
            return false;
        for (size_t i = 0; i < damaged; ++i)
            found.push_back({ahead[i] + 4, static_cast<uint32_t>(ahead[i + 1] - ahead[i] - 4)});
        found.push_back({from + 4, static_cast<uint32_t>(to - from - 4)});
        for (size_t j = after; j > 0; --j)
            found.push_back({behind[j] + 4, static_cast<uint32_t>(behind[j - 1] - behind[j] - 4)});
        mended->lengths = 1;
    }
    names->swap(found);
    *end = root;
    return true;
}

}  // namespace gvBinaryNames

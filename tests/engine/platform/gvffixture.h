/*
 * Sets up a temporary folder with an initialized file factory for a test, and turns
 * zero-terminated code points or UTF-8 into std::u32string.
 */
#pragma once

#include <cstdint>
#include <string>

#include "engine/common/str.h"
#include "engine/platform/gvfilefactory.h"
#include "tests/engine/platform/archivefixture.h"

// The file layer and the document cache for one test, run in a fresh folder.
class GvfWorld {
public:
    GvfWorld() : m_inFolder(m_dir.path()) { m_factory.initialize(); }

    std::string path(const std::string& name) const { return m_dir / name; }
    bool write(const std::string& name, const std::string& text) const
    {
        return writeBytes(m_dir / name, textBytes(text));
    }

private:
    // Members are built in this order and destroyed in reverse: m_inFolder takes its path from
    // m_dir, so m_dir must stay first.
    TempDir m_dir;
    InFolder m_inFolder;
    FileLayer m_files;
    gvFileFactory m_factory;
};

inline std::u32string wide(const uint32_t* text)
{
    std::u32string out;
    // A null text gives an empty string.
    for (; text && *text; ++text)
        out += static_cast<char32_t>(*text);
    return out;
}

inline std::u32string wide(const char* utf8)
{
    std::u32string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    // Unlike the overload above, utf8 must not be null.
    while (*p) {
        uint32_t c;
        p += strDecodeUtf8(p, &c);
        out += static_cast<char32_t>(c);
    }
    return out;
}

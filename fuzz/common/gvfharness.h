#pragma once

// The file layer and document cache the GVF readers run in, started once
// per process, and the checks every document read must pass.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/file.h"
#include "engine/platform/gvfile.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/platform/logsink.h"
#include "engine/platform/memorymanager.h"
#include "fuzz/common/fuzztarget.h"

// With ZARVO_FUZZ_LOG set the log goes to stderr, to see why a finding failed.
class FuzzLogToStderr : public LogSink {
public:
    void write(int, const char* text) override { fputs(text, stderr); }
};

inline void fuzzStartGvf()
{
    static FuzzLogToStderr* sink = [] {
        FuzzLogToStderr* made = getenv("ZARVO_FUZZ_LOG") ? new FuzzLogToStderr : nullptr;
        if (made)
            made->attach();
        return made;
    }();
    (void)sink;
    static gvFileFactory* cache = [] {
        if (!File::initialize(0))
            abort();
        gvFileFactory* made = memNew(MEM_GVF, gvFileFactory)();
        if (!made->initialize())
            abort();
        return made;
    }();
    (void)cache;
}

// → whether the document was written, its bytes in *out.
inline bool fuzzWriteGvf(gvFile& doc, int binary, std::string* out)
{
    unsigned char* data = nullptr;
    size_t size = 0;
    const bool written = doc.saveToMemory(binary, &data, &size) == gvFile::RESULT_WRITTEN;
    out->assign(reinterpret_cast<char*>(data), written ? size : 0);
    memFree(MEM_MAIN, data);
    return written;
}

inline std::string fuzzSaveGvf(gvFile& doc, int binary)
{
    std::string out;
    if (!fuzzWriteGvf(doc, binary, &out))
        abort();  // a loaded document always writes
    return out;
}

// A loaded document written in either form must load again: a file the
// program writes and then cannot read loses the player's data.
inline void fuzzCheckGvf(const uint8_t* data, size_t size)
{
    fuzzStartGvf();
    gvFile doc(nullptr);
    if (doc.loadBuffer(data, size, 1) != gvFile::RESULT_LOADED)
        return;
    // A group header of the binary form may hold what the text form has no
    // spelling for (a signed or fractional array, a text before other
    // values): such a document is not written as text, and rather refused
    // than written to read back otherwise. Nothing read from text is.
    std::string text;
    const bool asText = fuzzWriteGvf(doc, 0, &text);
    if (!asText && !(size >= 4 && data[0] == 0x01 && memcmp(data + 1, "GVF", 3) == 0))
        abort();
    // Globals are named process-wide: loading a document again redefines
    // them, which is refused by design, so such documents are not reread.
    if (text.find("global") != std::string::npos)
        return;
    for (int binary = asText ? 0 : 1; binary < 2; ++binary) {
        const std::string written = binary ? fuzzSaveGvf(doc, 1) : text;
        gvFile back(nullptr);
        if (back.loadBuffer(reinterpret_cast<const unsigned char*>(written.data()), written.size(), 1) !=
            gvFile::RESULT_LOADED)
            abort();
    }
}

// Every GVF document of the data set, as text.
inline void fuzzAddGvfData(std::vector<FuzzSeed>& seeds)
{
    fuzzAddSourceFiles(seeds, "data/scripts/game", ".gvf");
    fuzzAddSourceFiles(seeds, "data/scripts/styles", ".gvf");
    fuzzAddSourceFiles(seeds, "data/levels", ".gvf");
    fuzzAddSourceFiles(seeds, "data/levels", ".lvl");
    seeds.push_back({"version.gvf", fuzzReadSourceFile("data/version.gvf")});
    seeds.push_back({"types.gvf",
        "a = 1\nb = -2.5\nc = \"text\"\nd = [ 1, 2, 3 ]\ne = ident\nf = 0x10\n"
        "G name 1 \"h\"\n{\n  x = [ \"s\", \"t\" ]\n  H\n  {\n  }\n}\n/* c */\n// d\n"});
}

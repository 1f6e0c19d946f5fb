/*
 * Answers lookups of a fixed list of bundle keys from a cached copy of the bundle's info file.
 * ps_getBundleText goes through ps_getBundleValue, which holds the cache's mutex while it loads,
 * if needed, and copies the value out. Loading reads the file into memory, parses it as a gvFile
 * document and keeps the listed values that are single strings. Any other key gives 0, or an empty
 * text.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/gvfile.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/mutex.h"
#include "platform/app/bundle.h"

namespace {

// The bundle identity values the program asks for.
const char* const kKeys[] = {
    "CFBundleDisplayName",
    "CFBundleVersion",
    "CFBundleIdentifier",
    "QZ3_iTunesProductNumber",
    "QZ3_Analytics_Tally_AppKey",
    "QZ3_Analytics_Tally_URL",
    "QZ3_Marketing_Marquee_ApiToken",
    "QZ3_Marketing_Marquee_Secret",
    "QZ3_Marketing_Marquee_URL",
};
const int kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);
// Counts the terminating zero, so a longer value is cut to 259 bytes.
const size_t kValueSize = 260;

struct BundleInfo {
    Mutex mutex;
    std::string path;  // of the file the values came from
    bool loaded = false;
    bool present[kKeyCount] = {};
    char values[kKeyCount][kValueSize] = {};
};

BundleInfo& info()
{
    static BundleInfo s_info;
    return s_info;
}

bool readFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    unsigned char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}

void readValues(BundleInfo& b, const std::vector<unsigned char>& bytes)
{
    gvFile document(nullptr);
    MutexLock lock(document.mutex());
    if (document.loadBuffer(bytes.data(), bytes.size(), 1) != gvFile::RESULT_LOADED)
        return;
    for (int i = 0; i < kKeyCount; ++i) {
        const gvValue* v = gvFile::findValue(document.root(), kKeys[i], 0, nullptr);
        if (v && v->type == GVT_STRING && v->count == 1 && v->data.text) {
            std::snprintf(b.values[i], kValueSize, "%s", v->data.text);
            b.present[i] = true;
        }
    }
}

// Start-up asks before the file layer and the document cache exist, so the
// file is read whole here and parsed from memory.
void load(BundleInfo& b)
{
    b.path = pa::Bundle::infoPath();
    // Set before the read, so a file that is missing or does not parse is not tried again at each
    // lookup; only a changed info path loads anew.
    b.loaded = true;
    for (int i = 0; i < kKeyCount; ++i) {
        b.present[i] = false;
        b.values[i][0] = 0;
    }
    std::vector<unsigned char> bytes;
    if (b.path.empty() || !readFile(b.path, bytes))
        return;
    // Parsing needs the tables. They are destroyed only if they were made here, and after
    // readValues() has returned, when its local document is already gone.
    const bool ownTables = !gvFile::tablesExist();
    if (ownTables)
        gvFile::createTables();
    readValues(b, bytes);
    if (ownTables)
        gvFile::destroyTables();
}

}  // namespace

int ps_getBundleValue(const char* key, char* out, size_t size)
{
    if (!key || !out || size == 0)
        return 0;
    BundleInfo& b = info();
    MutexLock lock(b.mutex);
    if (!b.loaded || b.path != pa::Bundle::infoPath())
        load(b);
    for (int i = 0; i < kKeyCount; ++i) {
        if (b.present[i] && std::strcmp(kKeys[i], key) == 0) {
            // A value too long for the caller's buffer is cut to size - 1 bytes and still returns
            // 1.
            std::snprintf(out, size, "%s", b.values[i]);
            return 1;
        }
    }
    return 0;
}

// An absent key and a present but empty value both come back as an empty text.
std::string ps_getBundleText(const char* key)
{
    char value[kValueSize];
    return ps_getBundleValue(key, value, sizeof(value)) ? std::string(value) : std::string();
}

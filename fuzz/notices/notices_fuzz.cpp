// The damaged files' notices as a start finds them, and as a start keeps
// them: whatever a notices file holds, a start neither crashes nor loses a
// notice that read, and every notice kept names the file it was told of when
// read back, however that file's path was spelled.
//
// An input starting with "P" is a list of lines: how the notices' folder is
// spelled after a scratch folder ("/", "//", ...), then the paths of notices
// under it. Any other input is a notices file.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/filenotices.h"
#include "fuzz/common/gvfharness.h"

namespace fs = std::filesystem;

namespace {

std::string g_folder;

void removeFolder()
{
    std::error_code ec;
    fs::remove_all(g_folder, ec);
}

// One spelling of each file: "a//b" and "a/./b" name "a/b".
std::string named(const std::string& path)
{
    return fs::path(path).lexically_normal().string();
}

std::vector<std::string> pendingPaths()
{
    std::vector<std::string> out;
    for (const FileNotices::Pending& p : FileNotices::s_pending())
        out.push_back(named(p.notice.path) + "|" + named(p.notice.keptAs) + "|" + p.notice.owner);
    return out;
}

void startAfresh()
{
    FileNotices::s_close();
    removeFolder();
    fs::create_directories(g_folder);
}

// The notices a start kept must read back at the next one as they were.
void checkReadBack(const std::string& notices, const std::vector<std::string>& before)
{
    FileNotices::s_close();
    gvFileFactory::instance()->garbageCollect(1);
    FileNotices::s_open(notices.c_str());
    if (pendingPaths() != before)
        abort();
}

void paths(const std::string& input)
{
    std::vector<std::string> lines;
    size_t start = 1;
    for (size_t end; (end = input.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(input.substr(start, end - start));
    lines.push_back(input.substr(start));
    const std::string& spelled = lines[0];
    if (spelled.empty() || spelled[0] != '/' || spelled.find_first_not_of("/.") != std::string::npos)
        return;
    const std::string notices = g_folder + spelled + "notices.gvf";
    FileNotices::s_open(notices.c_str());
    for (size_t i = 1; i < lines.size(); ++i) {
        // Paths under the folder only, spelled any way, of text a file keeps.
        const std::string& line = lines[i];
        if (line.empty() || line.find('\0') != std::string::npos || line.find("..") != std::string::npos ||
            line.size() > 200)
            continue;
        const std::string path = g_folder + "/" + line;
        if (FileNotices::s_add({1, path, path + ".damaged", "", 0}) != 1)
            return;
    }
    checkReadBack(notices, pendingPaths());
}

void file(const uint8_t* data, size_t size)
{
    const std::string notices = g_folder + "/notices.gvf";
    fuzzWriteFile(notices, data, size);
    FileNotices::s_open(notices.c_str());
    // One more notice makes the start write down all it holds.
    const std::string more = g_folder + "/profiles/9.gvf";
    if (FileNotices::s_add({5, more, more + ".damaged", "Zoë", 0}) != 1)
        return;
    checkReadBack(notices, pendingPaths());
}

}  // namespace

void fuzzSeeds(std::vector<FuzzSeed>& seeds)
{
    seeds.push_back({"notices.gvf",
        "\xEF\xBB\xBFNotice\r\n{\r\n   Kind = 5\r\n   Path = \"profiles/2.gvf\"\r\n"
        "   KeptAs = \"profiles/2.gvf.damaged\"\r\n   Owner = \"Bob\"\r\n   Found = 0\r\n}\r\n"});
    seeds.push_back({"old-whole-path.gvf", "Notice\n{\n   Kind = 1\n   Path = \"/old/home/profiles.gvf\"\n}\n"});
    seeds.push_back({"paths", "P/\nprofiles/2.gvf\nsavegames/adventure_zarvo_2/1.sav\n"});
    seeds.push_back({"paths-doubled-folder", "P//\nprofiles.gvf\n"});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzStartGvf();
    if (g_folder.empty()) {
        g_folder = (fs::temp_directory_path() / ("zarvo-fuzz-notices-" + std::to_string(getpid()))).string();
        atexit(removeFolder);
    }
    startAfresh();
    if (size > 0 && data[0] == 'P')
        paths(std::string(reinterpret_cast<const char*>(data), size));
    else
        file(data, size);
    FileNotices::s_close();
    gvFileFactory::instance()->garbageCollect(1);
    return 0;
}

#include "tests/layers/includelayers.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

bool LayerOrder::parse(const std::string& text, std::string* problem)
{
    folders.clear();
    std::istringstream lines(text);
    std::string line;
    int rank = 0;
    while (std::getline(lines, line)) {
        const size_t hash = line.find('#');
        std::istringstream words(line.substr(0, hash));
        std::string word;
        bool any = false;
        while (words >> word) {
            while (!word.empty() && word.back() == '/')
                word.pop_back();
            for (const Folder& f : folders)
                if (f.path == word) {
                    *problem = "\"" + word + "\" is listed twice";
                    return false;
                }
            folders.push_back(Folder{word, rank});
            any = true;
        }
        rank += any ? 1 : 0;
    }
    if (folders.empty()) {
        *problem = "no layer is listed";
        return false;
    }
    return true;
}

int LayerOrder::rankOf(const std::string& path) const
{
    int rank = -1;
    size_t longest = 0;
    for (const Folder& f : folders) {
        const bool inside = path.size() > f.path.size() && path.compare(0, f.path.size(), f.path) == 0 &&
                            path[f.path.size()] == '/';
        if (inside && f.path.size() > longest) {
            longest = f.path.size();
            rank = f.rank;
        }
    }
    return rank;
}

std::vector<UpwardInclude> findUpwardIncludes(const std::string& root, const LayerOrder& order)
{
    std::vector<UpwardInclude> found;
    std::set<std::string> seen;
    for (const LayerOrder::Folder& folder : order.folders) {
        const fs::path top = fs::path(root) / folder.path;
        std::error_code error;
        if (!fs::is_directory(top, error))
            continue;
        for (fs::recursive_directory_iterator it(top, error), end; it != end; it.increment(error)) {
            const fs::path& path = it->path();
            const std::string ext = path.extension().string();
            if (!it->is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".c"))
                continue;
            const std::string file = fs::relative(path, root).generic_string();
            // A file in a nested listed folder is that folder's; each file is read once.
            if (order.rankOf(file) != folder.rank || !seen.insert(file).second)
                continue;
            std::ifstream in(path);
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                size_t at = line.find_first_not_of(" \t");
                if (at == std::string::npos || line[at] != '#')
                    continue;
                at = line.find_first_not_of(" \t", at + 1);
                if (at == std::string::npos || line.compare(at, 7, "include") != 0)
                    continue;
                const size_t open = line.find('"', at);
                const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
                if (close == std::string::npos)
                    continue;
                const std::string included = line.substr(open + 1, close - open - 1);
                if (order.rankOf(included) > folder.rank)
                    found.push_back(UpwardInclude{file, number, included});
            }
        }
    }
    return found;
}

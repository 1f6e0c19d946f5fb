/*
 * Checks a source tree against a ranked list of folders and collects the includes and library
 * links that lead from a lower layer to a higher one. The order text has to be parsed first, since
 * both searches take the ranked folders as input. Both walk those folders through one shared
 * helper, which hands over a file with the rank of its longest listed folder. An include is judged
 * as soon as its line is read, while links are gathered from the whole tree before they are
 * compared.
 */
#include "tests/layers/includelayers.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

bool LayerOrder::parse(const std::string& text, std::string* problem)
{
    // Starting afresh lets one object parse again. After a failure it holds the folders read up to
    // that point.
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
            // Slashes go before the duplicate check, so "a/" and "a" count as one folder. rankOf
            // also needs paths without an end slash, as it looks for the '/' itself.
            while (!word.empty() && word.back() == '/')
                word.pop_back();
            for (const Folder& f : folders)
                if (f.path == word) {
                    *problem = "\"" + word + "\" is listed twice";
                    return false;
                }
            folders.push_back(Folder {word, rank});
            any = true;
        }
        // Only a line that names a folder uses up a rank: "low", a blank line, "mid same" and
        // "high" give low 0, mid and same 1, high 2.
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
        // The '/' must follow the folder's name, which keeps "topper/a.h" out of "top". The size
        // test comes first so that the index stays within the path.
        const bool inside =
            path.size() > f.path.size() && path.compare(0, f.path.size(), f.path) == 0 && path[f.path.size()] == '/';
        if (inside && f.path.size() > longest) {
            longest = f.path.size();
            rank = f.rank;
        }
    }
    return rank;
}

namespace {

// Calls visit(path, file, rank) for each file under the listed folders whose
// path wanted(path) takes, once, as a file of the longest listed folder
// holding it; file is relative to the root.
template <class Wanted, class Visit>
void forEachListedFile(const std::string& root, const LayerOrder& order, Wanted wanted, Visit visit)
{
    std::set<std::string> seen;
    for (const LayerOrder::Folder& folder : order.folders) {
        const fs::path top = fs::path(root) / folder.path;
        std::error_code error;
        // A listed folder that is not in the tree is passed over; the error_code form reports this
        // without throwing.
        if (!fs::is_directory(top, error))
            continue;
        for (fs::recursive_directory_iterator it(top, error), end; it != end; it.increment(error)) {
            if (!it->is_regular_file() || !wanted(it->path()))
                continue;
            const std::string file = fs::relative(it->path(), root).generic_string();
            // Walking "high" also reaches "high/inner/f.c", which is left for the walk of
            // "high/inner" if that has its own rank. The set matters when nested folders share a
            // rank, as both walks then accept the file. The rank test must stay first, or the
            // outer walk would mark files it does not visit.
            if (order.rankOf(file) != folder.rank || !seen.insert(file).second)
                continue;
            visit(it->path(), file, folder.rank);
        }
    }
}

// The CMake text without its comments; no argument of ours holds a '#'.
std::string withoutComments(std::istream& in)
{
    std::string text, line;
    while (std::getline(in, line))
        text += line.substr(0, line.find('#')) + "\n";
    return text;
}

}  // namespace

std::vector<UpwardInclude> findUpwardIncludes(const std::string& root, const LayerOrder& order)
{
    std::vector<UpwardInclude> found;
    const auto source = [](const fs::path& path) {
        const std::string ext = path.extension().string();
        return ext == ".h" || ext == ".cpp" || ext == ".c";
    };
    forEachListedFile(root, order, source, [&](const fs::path& path, const std::string& file, int rank) {
        std::ifstream in(path);
        std::string line;
        // The count goes up in the loop header, so lines skipped by continue still count and the
        // reported number is the line in the file.
        for (int number = 1; std::getline(in, line); ++number) {
            size_t at = line.find_first_not_of(" \t");
            if (at == std::string::npos || line[at] != '#')
                continue;
            at = line.find_first_not_of(" \t", at + 1);
            if (at == std::string::npos || line.compare(at, 7, "include") != 0)
                continue;
            // An include in angle brackets has no quote, so close ends as npos and the line is
            // skipped.
            const size_t open = line.find('"', at);
            const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close == std::string::npos)
                continue;
            const std::string included = line.substr(open + 1, close - open - 1);
            // The quoted text is ranked as written, as a path from the root, and the file need not
            // exist. A path under no listed folder gets -1, which is never above rank.
            if (order.rankOf(included) > rank)
                found.push_back(UpwardInclude {file, number, included});
        }
    });
    return found;
}

namespace {

// The next call of zarvo_library or target_link_libraries at or after at:
// its name and what stands between its parentheses. at moves past it.
bool nextCall(const std::string& text, size_t& at, std::string& name, std::string& arguments)
{
    const auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    while (true) {
        const size_t library = text.find("zarvo_library", at), link = text.find("target_link_libraries", at);
        // npos is the largest size_t, so min picks the one name that was found, and gives npos
        // only when neither was.
        const size_t start = std::min(library, link);
        if (start == std::string::npos)
            return false;
        name = start == library ? "zarvo_library" : "target_link_libraries";
        // Moving one character on before the checks lets a rejected match continue the search
        // without being found again.
        at = start + 1;
        // A name that is only the tail of a longer word is no call; the '(' test below likewise
        // rejects one that is only the start of a longer word.
        if (start > 0 && wordChar(text[start - 1]))
            continue;
        const size_t open = text.find_first_not_of(" \t\r\n\f\v", start + name.size());
        if (open == std::string::npos || text[open] != '(')
            continue;
        const size_t close = text.find(')', open);
        if (close == std::string::npos)
            return false;
        arguments = text.substr(open + 1, close - open - 1);
        at = close + 1;
        return true;
    }
}

}  // namespace

std::vector<UpwardLink> findUpwardLinks(const std::string& root, const LayerOrder& order)
{
    std::map<std::string, std::string> folderOf;  // library → the CMakeLists.txt declaring it
    // Links wait here until the walk ends, because a library may be declared in a file visited
    // after the one that links it.
    std::vector<UpwardLink> links;
    const auto lists = [](const fs::path& path) { return path.filename() == "CMakeLists.txt"; };
    forEachListedFile(root, order, lists, [&](const fs::path& path, const std::string& file, int) {
        std::ifstream in(path);
        const std::string text = withoutComments(in);
        std::string name, arguments;
        for (size_t at = 0; nextCall(text, at, name, arguments);) {
            std::istringstream words(arguments);
            std::string library, word;
            if (!(words >> library))
                continue;
            const bool declares = name == "zarvo_library";
            if (declares)
                folderOf[library] = file;
            // In target_link_libraries the words after the first are dependencies at once. In
            // zarvo_library they count only after a keyword, so words before DEPS are not taken
            // for links.
            bool deps = !declares;
            while (words >> word) {
                if (word == "DEPS" || word == "PUBLIC" || word == "PRIVATE" || word == "INTERFACE")
                    deps = true;
                else if (deps)
                    links.push_back(UpwardLink {file, library, word});
            }
        }
    });
    std::vector<UpwardLink> found;
    for (const UpwardLink& link : links) {
        const auto from = folderOf.find(link.library);
        const auto to = folderOf.find(link.dependency);
        // Outside libraries (PNG::PNG, Threads::Threads) have no layer.
        if (from == folderOf.end() || to == folderOf.end())
            continue;
        // The ranks come from the folders that declare the two libraries, not from the file making
        // the link. A call in low/inner that links low_lib to same_lib is judged from
        // low/CMakeLists.txt to same/CMakeLists.txt.
        if (order.rankOf(to->second) > order.rankOf(from->second))
            found.push_back(link);
    }
    return found;
}

#pragma once

#include <string>
#include <vector>

// The layer order of layers.txt and the includes that break it.
struct LayerOrder {
    struct Folder {
        std::string path;  // "engine/ui", no trailing slash
        int rank;  // 0 is the lowest
    };
    std::vector<Folder> folders;

    // → false with a reason when the text names no layer or a folder twice.
    bool parse(const std::string& text, std::string* problem);
    // The rank of the longest folder holding the path, -1 when none does.
    int rankOf(const std::string& path) const;
};

struct UpwardInclude {
    std::string file;  // relative to the root
    int line;
    std::string included;
};

// Every quoted include in the .h, .c and .cpp files under the root's listed
// folders that names a file of a higher layer.
std::vector<UpwardInclude> findUpwardIncludes(const std::string& root, const LayerOrder& order);

struct UpwardLink {
    std::string file;  // the CMakeLists.txt that makes the link, relative to the root
    std::string library;
    std::string dependency;
};

// Every link between two libraries of the house (zarvo_library's DEPS and
// target_link_libraries in the CMakeLists.txt under the listed folders) from
// a library to one declared in a higher layer's folder.
std::vector<UpwardLink> findUpwardLinks(const std::string& root, const LayerOrder& order);

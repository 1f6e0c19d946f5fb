#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The temporary files of the atomic writer beside file ("<name>.tmp" and
// "<name>.tmp.<process>.<n>"), by name.
inline std::vector<std::string> temporaryFilesOf(const std::filesystem::path& file)
{
    std::vector<std::string> found;
    const std::string prefix = file.filename().string() + ".tmp";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0)
            found.push_back(name);
    }
    return found;
}

#pragma once

// What the program tests read back from a run: its folders, the pictures it
// took, judged as drawn screens, and the error lines of its log.
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// A run's own folders below the temporary folder, a documents folder "home"
// and a picture folder "shots", gone however the test ends.
struct ProgramScratch {
    explicit ProgramScratch(const std::string& name)
        : root(std::filesystem::temp_directory_path() / name), home(root / "home"), shots(root / "shots")
    {
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(shots);
    }
    ~ProgramScratch() { std::filesystem::remove_all(root); }
    ProgramScratch(const ProgramScratch&) = delete;
    ProgramScratch& operator=(const ProgramScratch&) = delete;

    std::filesystem::path root;
    std::filesystem::path home;
    std::filesystem::path shots;
};

struct ProgramPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB
};

// A picture's pixels as bytes in a libpng format (PNG_FORMAT_RGB, _RGBA...).
struct PictureBytes {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<unsigned char> bytes;
    const unsigned char* at(int x, int y) const
    {
        return &bytes[(static_cast<size_t>(y) * width + x) * static_cast<size_t>(channels)];
    }
};

inline bool readPictureBytes(const std::filesystem::path& path, png_uint_32 format, PictureBytes* out)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = format;
    out->bytes.resize(PNG_IMAGE_SIZE(image));
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->channels = static_cast<int>(PNG_IMAGE_PIXEL_CHANNELS(format));
    return png_image_finish_read(&image, nullptr, out->bytes.data(), 0, nullptr) != 0;
}

inline bool readProgramPicture(const std::filesystem::path& path, ProgramPicture* out)
{
    PictureBytes rgb;
    if (!readPictureBytes(path, PNG_FORMAT_RGB, &rgb))
        return false;
    out->width = rgb.width;
    out->height = rgb.height;
    out->pixels.resize(static_cast<size_t>(out->width) * out->height);
    // By pointer: the tests' files are unoptimised, and a checked operator[]
    // three times a pixel made a window test's pictures cost it seconds.
    const unsigned char* from = rgb.bytes.data();
    uint32_t* to = out->pixels.data();
    for (uint32_t* end = to + out->pixels.size(); to != end; ++to, from += 3)
        *to = (uint32_t(from[0]) << 16) | (uint32_t(from[1]) << 8) | from[2];
    return true;
}

// A drawn frame has many colours and no one colour over most of it.
struct PictureJudgement {
    size_t colours = 0;
    double largestShare = 1.0;
};

inline PictureJudgement judgePicture(const ProgramPicture& picture)
{
    std::map<uint32_t, size_t> counts;
    for (uint32_t pixel : picture.pixels)
        ++counts[pixel];
    size_t largest = 0;
    for (const auto& entry : counts)
        largest = std::max(largest, entry.second);
    PictureJudgement j;
    j.colours = counts.size();
    j.largestShare = picture.pixels.empty() ? 1.0 : static_cast<double>(largest) / picture.pixels.size();
    return j;
}

// The first picture "dialog_<frame>_<name>.png" of one of the dialog names.
inline std::filesystem::path dialogShot(const std::filesystem::path& folder, const std::vector<std::string>& dialogs)
{
    std::vector<std::filesystem::path> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    for (const std::filesystem::path& name : names) {
        const std::string file = name.filename().string();
        for (const std::string& dialog : dialogs) {
            const std::string tail = "_" + dialog + ".png";
            if (file.rfind("dialog_", 0) == 0 && file.size() > tail.size() &&
                file.compare(file.size() - tail.size(), tail.size(), tail) == 0 &&
                file.find_first_not_of("0123456789", 7) == file.size() - tail.size())
                return name;
        }
    }
    return {};
}

// Error lines of the log, leaving out the audio library's own (no sound
// device on a machine without one).
inline std::vector<std::string> programErrorLines(const std::string& log)
{
    std::vector<std::string> errors;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const bool error = line.find("[ Error ]") != std::string::npos || line.find("ERROR") != std::string::npos;
        const bool audio = line.find("AUD::") != std::string::npos || line.rfind("ALSA lib", 0) == 0 ||
            line.find("Error initializing output device") != std::string::npos;
        if (error && !audio)
            errors.push_back(line);
    }
    return errors;
}

// The screens the client reached, in order, from its log lines
// "gameClientLocal_Zarvo: <state>" (the name may come after colour codes).
inline std::vector<std::string> programScreens(const std::string& log)
{
    static const std::string kMark = "gameClientLocal_Zarvo: ";
    std::vector<std::string> names;
    for (size_t at = log.find(kMark); at != std::string::npos; at = log.find(kMark, at)) {
        at += kMark.size();
        while (at + 1 < log.size() && log[at] == '\x1b' && log[at + 1] == '[') {
            const size_t end = log.find('m', at);
            at = end == std::string::npos ? log.size() : end + 1;
        }
        size_t end = at;
        while (end < log.size() && (std::isalpha(static_cast<unsigned char>(log[end])) || log[end] == '_'))
            ++end;
        if (end > at)
            names.push_back(log.substr(at, end - at));
    }
    return names;
}

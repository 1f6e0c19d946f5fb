// The whole road of the game, played by the program itself: title, main
// menu, Adventure, a level to its end and its result, headless with a fixed
// frame step, judged by its summary, its profile files, its log and the
// pictures it takes.
#include <gtest/gtest.h>

#include "tests/game/program/programrun.h"

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes parts of its own <regex> for uninitialised when optimising.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB
};

bool readPng(const fs::path& path, Picture* out)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        return false;
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->pixels.resize(static_cast<size_t>(out->width) * out->height);
    for (size_t i = 0; i < out->pixels.size(); ++i)
        out->pixels[i] = (bytes[i * 3] << 16) | (bytes[i * 3 + 1] << 8) | bytes[i * 3 + 2];
    return true;
}

// A drawn frame: many colours, and no one colour over most of it.
struct Judgement {
    size_t colours = 0;
    double largestShare = 1.0;
};

Judgement judge(const Picture& picture)
{
    std::map<uint32_t, size_t> counts;
    for (uint32_t pixel : picture.pixels)
        ++counts[pixel];
    size_t largest = 0;
    for (const auto& entry : counts)
        largest = std::max(largest, entry.second);
    Judgement j;
    j.colours = counts.size();
    j.largestShare = picture.pixels.empty() ? 1.0 : static_cast<double>(largest) / picture.pixels.size();
    return j;
}

// The first picture whose name ends in one of the dialog names.
fs::path shotOf(const fs::path& folder, const std::vector<std::string>& dialogs)
{
    std::vector<fs::path> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    for (const fs::path& name : names)
        for (const std::string& dialog : dialogs)
            if (name.filename().string().size() > dialog.size() + 4 &&
                name.filename().string().rfind("_" + dialog + ".png") ==
                    name.filename().string().size() - dialog.size() - 5)
                return name;
    return {};
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sum of every "name = [ a, b, ... ]" array of a GVF text.
long sumOfArrays(const std::string& text, const std::string& name)
{
    long sum = 0;
    const std::regex line("\\b" + name + " = \\[([^\\]]*)\\]");
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
        std::istringstream values((*it)[1].str());
        for (std::string value; std::getline(values, value, ',');)
            sum += std::strtol(value.c_str(), nullptr, 10);
    }
    return sum;
}

// Error lines of the log, leaving out the audio library's own (no sound
// device on a machine without one).
std::vector<std::string> errorLines(const std::string& log)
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

TEST(ProgramRoad, AutoplayPlaysFromTheTitleThroughALevelToItsResult)
{
    const fs::path root = fs::temp_directory_path() / ("zarvo2-road-" + std::to_string(getpid()));
    // Gone however the test ends.
    struct Cleanup {
        fs::path path;
        ~Cleanup() { fs::remove_all(path); }
    } cleanup{root};
    const fs::path home = root / "home";
    const fs::path shots = root / "shots";
    fs::create_directories(home);
    fs::create_directories(shots);

    const ProgramRun run = runProgram("-iphone -autoplay -fixedstep -frames 6000 -screenshots '" + shots.string() + "'",
                                      home.string(), 280);
    ASSERT_EQ(0, run.exitCode) << run.output.substr(run.output.size() > 8000 ? run.output.size() - 8000 : 0);

    // The summary: levels played, an end reached, shots and a collapse.
    std::smatch summary;
    ASSERT_TRUE(std::regex_search(run.output, summary,
                                  std::regex("autoplay: levels (\\d+) won (\\d+) lost (\\d+) shots (\\d+) "
                                             "collapses (\\d+) score (\\d+)")))
        << "no autoplay summary";
    const long levels = std::stol(summary[1]), won = std::stol(summary[2]), lost = std::stol(summary[3]);
    const long shotsFired = std::stol(summary[4]), collapses = std::stol(summary[5]);
    EXPECT_GE(levels, 1);
    EXPECT_GE(won + lost, 1) << "no level ended";
    EXPECT_GE(shotsFired, 1);
    EXPECT_GE(collapses, 1);

    // The profile folder keeps the results: the level records' wins and
    // losses, read through the text form of the profile files.
    long wins = 0, losses = 0;
    ASSERT_TRUE(fs::is_directory(home / "profiles"));
    for (const fs::directory_entry& entry : fs::directory_iterator(home / "profiles")) {
        const fs::path text = root / (entry.path().filename().string() + ".txt");
        const std::string convert = std::string("'") + GVF_TOOL + "' text '" + entry.path().string() + "' '" +
                                    text.string() + "' > /dev/null 2>&1";
        ASSERT_EQ(0, std::system(convert.c_str())) << entry.path();
        wins += sumOfArrays(readAll(text), "Wins");
        losses += sumOfArrays(readAll(text), "Losses");
    }
    EXPECT_EQ(won, wins) << "won levels kept in the profile";
    EXPECT_EQ(lost, losses) << "lost levels kept in the profile";

    const std::vector<std::string> errors = errorLines(run.output);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();

    // The title, the main menu, the play field and a result are drawn.
    const std::vector<std::vector<std::string>> screens = {
        {"splash"}, {"mainmenu"}, {"game"}, {"levelcomplete", "levellost", "gameover"}};
    for (const std::vector<std::string>& screen : screens) {
        const fs::path shot = shotOf(shots, screen);
        ASSERT_FALSE(shot.empty()) << "no picture of " << screen.front();
        Picture picture;
        ASSERT_TRUE(readPng(shot, &picture)) << shot;
        const Judgement j = judge(picture);
        EXPECT_GE(j.colours, 64u) << shot;
        EXPECT_LT(j.largestShare, 0.5) << shot << ": one colour covers " << j.largestShare * 100 << "%";
    }
}

}  // namespace

/*
 * Checks the desktop program's command line and keeps the values the shell needs. parse registers
 * the table's options with the CommandLine, then walks argv and looks each option word up there,
 * so options registered elsewhere are accepted as well. s_asksForHelp is a separate scan that
 * changes nothing and can run before anything starts. The getters are for use after RUN: on HELP
 * or REFUSED, the options read before the deciding word stay set.
 */
#include "shell/ios_programoptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/platform/commandline.h"

namespace {

struct OptionHelp {
    const char* name;
    int values;  // words that must follow
    const char* usage;
};

const OptionHelp kOptions[] = {
    {"-help", 0, "-help               print these options and exit"},
    {"-frames", 1, "-frames N           end after N frames (a whole number above 0)"},
    {"-fixedstep", 0, "-fixedstep          run frames back to back, each 1/60 s of game time"},
    {"-screenshots", 1, "-screenshots DIR    write a PNG of the frame to DIR when a dialog opens and every 600 frames"},
    {"-nodraw", 0, "-nodraw             draw only the frames -screenshots writes; the game plays the same"},
    {"-autoplay", 0, "-autoplay           the game plays itself"},
    {"-autoplay-script", 1, "-autoplay-script FILE  autoplay follows FILE instead of the adventure's script"},
    {"-webplay", 0, "-webplay            start in a visitor's game at once: the adventure at Medium, nothing saved"},
    {"-wavout", 1, "-wavout FILE        write the game's sound to the WAV file FILE instead of the sound device"},
    {"-ipad", 0, "-ipad               run as a tablet, 768 x 1024 (the default)"},
    {"-iphone", 0, "-iphone             run as a phone, 320 x 480"},
    {"-retina", 0, "-retina             twice the pixels of the device"},
};

bool isHelpWord(const char* word)
{
    // Only "-help" is in the table; the other two spellings pass because parse tests for help
    // before it looks a word up.
    return std::strcmp(word, "-help") == 0 || std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0;
}

bool isOptionWord(const char* word)
{
    // A value can therefore not begin with - or +: "-frames -5" is refused as needing a value,
    // before positiveInt sees the number.
    return word[0] == '-' || word[0] == '+';
}

// → true for a whole number in 1 .. INT_MAX, nothing else around it.
bool positiveInt(const char* text, int* value)
{
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // refuse a good number. "600" passes; "12x" fails at *end, "abc" at end == text, "0" at parsed
    // <= 0 and "2147483648" at INT_MAX.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || parsed <= 0 || parsed > INT_MAX)
        return false;
    *value = static_cast<int>(parsed);
    return true;
}

}  // namespace

iOS_ProgramOptions::Result iOS_ProgramOptions::parse(CommandLine& commandLine, int argc, char** argv, std::string* why)
{
    // An option that is already registered keeps its row, and the checks below go by the
    // registered row, not by the table.
    for (const OptionHelp& option : kOptions)
        if (!commandLine.option(option.name))
            commandLine.addOption(option.name, option.values, 0);
    // Stands in when the caller passes no string, so the refusals below need no null check. On RUN
    // and HELP the caller's string is left as it was.
    std::string ignored;
    std::string& reason = why ? *why : ignored;
    for (int at = 1; at < argc; ++at) {
        const char* word = argv[at];
        if (isHelpWord(word))
            return HELP;
        const CommandLineOption* row = isOptionWord(word) ? commandLine.option(word) : nullptr;
        if (!row) {
            reason = std::string(isOptionWord(word) ? "unknown option '" : "unexpected argument '") + word + "'";
            return REFUSED;
        }
        for (int i = 1; i <= row->required; ++i) {
            if (at + i >= argc || isOptionWord(argv[at + i])) {
                reason = std::string("option ") + word + " needs a value";
                return REFUSED;
            }
        }
        const char* value = row->required > 0 ? argv[at + 1] : nullptr;
        if (std::strcmp(word, "-frames") == 0 && !positiveInt(value, &m_frames)) {
            reason = std::string("-frames wants a whole number above 0, not '") + value + "'";
            return REFUSED;
        }
        if (std::strcmp(word, "-fixedstep") == 0)
            m_fixedStep = true;
        else if (std::strcmp(word, "-nodraw") == 0)
            m_noDraw = true;
        else if (std::strcmp(word, "-autoplay") == 0)
            m_autoplay = true;
        else if (std::strcmp(word, "-wavout") == 0)
            m_wavOut = value;
        else if (std::strcmp(word, "-screenshots") == 0) {
            // The error from making the folder is not looked at; what counts is whether a folder
            // is there afterwards. One that already exists passes, and a plain file of that name
            // is refused.
            std::error_code error;
            std::filesystem::create_directories(value, error);
            if (!std::filesystem::is_directory(value, error)) {
                reason = std::string("-screenshots: '") + value + "' is not a folder that can be made";
                return REFUSED;
            }
            m_screenshots = value;
        }
        // Steps over the values: for "-frames 600 -nodraw", at goes from 1 to 2, and the loop's
        // own step then reaches "-nodraw" at 3.
        at += row->required;
        // Further values the option may take.
        for (int more = 0; more < row->maxValues && at + 1 < argc && !isOptionWord(argv[at + 1]); ++more)
            ++at;
    }
    return RUN;
}

bool iOS_ProgramOptions::s_asksForHelp(int argc, char** argv)
{
    // Position does not matter here: "-bogus -help" asks for help, while parse would stop at
    // "-bogus" and refuse.
    for (int at = 1; at < argc; ++at)
        if (isHelpWord(argv[at]))
            return true;
    return false;
}

void iOS_ProgramOptions::printUsage(std::FILE* out, const char* program) const
{
    std::fprintf(out, "Usage: %s [options]\nOptions:\n", program ? program : "zarvo2");
    for (const OptionHelp& option : kOptions)
        std::fprintf(out, "  %s\n", option.usage);
}

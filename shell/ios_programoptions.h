#pragma once

#include <cstdio>
#include <string>

class CommandLine;

// The desktop program's options: registered with the command line (so the
// engine's own reading of it accepts them), checked word by word, and the
// shell's share of them read out.
class iOS_ProgramOptions {
public:
    enum Result { RUN, HELP, REFUSED };

    // Registers the options not yet registered and checks argv against
    // every registered one: an unknown word, a missing or malformed value
    // refuses the command line (why says what), "-help" asks for the usage.
    Result parse(CommandLine& commandLine, int argc, char** argv, std::string* why);
    // → true when a word of argv asks for the usage; read before anything
    // starts, so asking for help leaves the documents folder alone.
    static bool s_asksForHelp(int argc, char** argv);
    void printUsage(std::FILE* out, const char* program) const;

    int frames() const { return m_frames; }  // 0: no limit
    bool fixedStep() const { return m_fixedStep; }
    bool noDraw() const { return m_noDraw; }
    bool autoplay() const { return m_autoplay; }
    const std::string& screenshotFolder() const { return m_screenshots; }
    const std::string& wavOut() const { return m_wavOut; }

private:
    int m_frames = 0;
    bool m_fixedStep = false;
    bool m_noDraw = false;
    bool m_autoplay = false;
    std::string m_screenshots;
    std::string m_wavOut;
};

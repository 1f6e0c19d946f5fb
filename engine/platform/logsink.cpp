/*
 * Gives the log its outputs: a base that tracks whether a sink is on the log's list, a plain text
 * file sink, and an HTML page sink built on that one. Text reaches a sink through its virtual
 * write, with a colour number that the text sink drops and the HTML sink turns into a font tag. A
 * sink joins the list last in construction and leaves it first in destruction.
 */
#include "engine/platform/logsink.h"

#include <cstring>

#include "engine/platform/file.h"
#include "engine/platform/log.h"

namespace {

// Rows stand in LogColour order, since formatColour indexes by colour number; a new colour needs
// its row at the same place.
const float kColourTable[LOG_COLOUR_COUNT][3] = {
    {0.0f, 0.0f, 0.0f},  // black
    {1.0f, 0.0f, 0.0f},  // red
    {0.0f, 1.0f, 0.0f},  // green
    {1.0f, 1.0f, 0.0f},  // yellow
    {0.0f, 0.0f, 1.0f},  // blue
    {0.4f, 0.0f, 0.6f},  // purple
    {1.0f, 0.0f, 1.0f},  // magenta
    {0.0f, 1.0f, 1.0f},  // cyan
    {0.0f, 0.5f, 0.5f},  // teal
    {1.0f, 1.0f, 1.0f},  // white
    {0.64f, 0.64f, 0.64f},  // grey
    {1.0f, 0.5f, 0.0f},  // orange
};

const char* const kHtmlFallback = "logger.html";

// Truncates rather than rounds: 0.5 gives 127 (7F). Components must lie in 0 to 1 to fit two hex
// digits.
unsigned colourByte(float component)
{
    return static_cast<unsigned>(component * 255.0f);
}

// Message text may hold markup characters; the page shows them as text.
void writeEscaped(FILE* f, const char* text)
{
    for (const char* p = text; *p; ++p) {
        switch (*p) {
        case '<': std::fputs("&lt;", f); break;
        case '>': std::fputs("&gt;", f); break;
        case '&': std::fputs("&amp;", f); break;
        default: std::fputc(*p, f); break;
        }
    }
}

}  // namespace

// ---- LogSink ----

LogSink::LogSink() : m_baseColour(LOG_COLOUR_BLACK), m_next(nullptr), m_attached(false) { }

// The derived part is already gone here, so a class whose write needs its own members must detach
// in its own destructor.
LogSink::~LogSink()
{
    detach();
}

void LogSink::attach()
{
    if (m_attached)
        return;
    logAddSink(this);
    m_attached = true;
}

void LogSink::detach()
{
    if (!m_attached)
        return;
    logRemoveSink(this);
    m_attached = false;
}

void LogSink::formatColour(int colour, char* out)
{
    // Catches LOG_COLOUR_DEFAULT (-1) too. Orange (1, 0.5, 0) becomes #FF7F00: seven characters
    // and the null fill the 8 bytes.
    if (colour < 0 || colour >= LOG_COLOUR_COUNT)
        colour = LOG_COLOUR_BLACK;
    const float* rgb = kColourTable[colour];
    std::snprintf(out, 8, "#%02X%02X%02X", colourByte(rgb[0]), colourByte(rgb[1]), colourByte(rgb[2]));
}

// ---- LogFileSink ----

LogFileSink::LogFileSink(const char* path, const char* fallback, bool attachNow) : m_file(nullptr), m_ownsFile(true)
{
    // A pipe in the log's place would take the log until its buffer filled,
    // then hold the game: only a regular file is written.
    m_file = path ? File::openDiskFile(path, "w+") : nullptr;
    if (!m_file && fallback)
        m_file = File::openDiskFile(fallback, "w+");
    if (m_file && attachNow)
        attach();
}

LogFileSink::LogFileSink(FILE* stream, bool attachNow) : m_file(stream), m_ownsFile(false)
{
    if (m_file && attachNow)
        attach();
}

LogFileSink::~LogFileSink()
{
    // The log must drop the sink before its file closes; the base destructor's later detach finds
    // m_attached false and returns.
    detach();
    if (m_file && m_ownsFile)
        std::fclose(m_file);
}

void LogFileSink::write(int /*colour*/, const char* text)
{
    if (m_file)
        std::fputs(text, m_file);
}

void LogFileSink::flush()
{
    if (m_file)
        std::fflush(m_file);
}

// ---- LogHtmlSink ----

LogHtmlSink::LogHtmlSink(const char* path) : LogFileSink(path, kHtmlFallback, false), m_background {164, 164, 164}
{
    // The base was told not to attach, so the page's opening tags are written before a log line
    // can arrive.
    if (FILE* f = file()) {
        char base[8];
        formatColour(m_baseColour, base);
        std::fprintf(f, "<BODY BGCOLOR=#%02X%02X%02X><NOBR>", m_background[0], m_background[1], m_background[2]);
        std::fprintf(f, "<FONT FACE='Monaco' SIZE='2' COLOR=%s>", base);
    }
    attach();
}

LogHtmlSink::~LogHtmlSink()
{
    // Detach first so no other thread writes behind the closing tags.
    detach();
    if (FILE* f = file())
        std::fputs("</FONT>\n</NOBR></BODY>", f);
}

void LogHtmlSink::write(int colour, const char* text)
{
    FILE* f = file();
    if (!f)
        return;
    size_t length = std::strlen(text);
    // The length test keeps empty text from reading index -1.
    bool lineEnd = length && text[length - 1] == '\n';
    if (colour != LOG_COLOUR_DEFAULT) {
        char rgb[8];
        formatColour(colour, rgb);
        std::fprintf(f, "<FONT COLOR=%s>", rgb);
    }
    writeEscaped(f, text);
    if (lineEnd)
        std::fputs("<BR>", f);
    if (colour != LOG_COLOUR_DEFAULT)
        std::fputs("</FONT>", f);
}

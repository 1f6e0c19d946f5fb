#pragma once

#include <cstdio>

// Colour numbers of the log's colour codes; LOG_COLOUR_DEFAULT is no colour.
enum LogColour {
    LOG_COLOUR_DEFAULT = -1,
    LOG_COLOUR_BLACK = 0,
    LOG_COLOUR_RED,
    LOG_COLOUR_GREEN,
    LOG_COLOUR_YELLOW,
    LOG_COLOUR_BLUE,
    LOG_COLOUR_PURPLE,
    LOG_COLOUR_MAGENTA,
    LOG_COLOUR_CYAN,
    LOG_COLOUR_TEAL,
    LOG_COLOUR_WHITE,
    LOG_COLOUR_GREY,
    LOG_COLOUR_ORANGE,
    LOG_COLOUR_COUNT
};

// An output of the log. Writes arrive under the log's sink-list lock.
class LogSink {
public:
    LogSink();
    virtual ~LogSink();

    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

    virtual void write(int colour, const char* text) = 0;
    virtual void flush() { }
    virtual void setLevel(int /*level*/) { }
    virtual void attach();
    virtual void detach();

    bool attached() const { return m_attached; }
    LogSink* next() const { return m_next; }

    // "#RRGGBB" of a colour number into out (8 bytes).
    static void formatColour(int colour, char* out);

protected:
    int m_baseColour;

private:
    friend void logAddSink(LogSink*);
    friend void logRemoveSink(LogSink*);
    LogSink* m_next;
    bool m_attached;
};

// Plain text to a file; colours are dropped.
class LogFileSink : public LogSink {
public:
    // Opens path with "w+", else fallback when given; attaches when a file
    // is open and attachNow is set.
    LogFileSink(const char* path, const char* fallback, bool attachNow);
    // Writes to an open stream it does not own (such as stderr).
    LogFileSink(FILE* stream, bool attachNow);
    ~LogFileSink() override;

    void write(int colour, const char* text) override;
    void flush() override;

    bool isOpen() const { return m_file != nullptr; }

protected:
    FILE* file() const { return m_file; }

private:
    FILE* m_file;
    bool m_ownsFile;
};

// An HTML page with one coloured run per write; the text is escaped.
class LogHtmlSink : public LogFileSink {
public:
    explicit LogHtmlSink(const char* path);
    ~LogHtmlSink() override;

    void write(int colour, const char* text) override;

private:
    unsigned char m_background[3];
};

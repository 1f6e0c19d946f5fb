/*
 * Collects log text per thread and writes it out as whole messages to a list of sinks. The logging
 * calls format into a local buffer and pass it to logWrite(), which adds a level byte and, at a
 * line start, a prefix to the calling thread's record. scanPending() then looks for line ends: a
 * form feed sends the text to logOutput(), while text without one waits in the record for the next
 * call. logOutput() turns colour marks and level bytes into sink calls. Records belong to one
 * thread and need no lock; one mutex keeps messages apart and another guards the sink list.
 */
#include "engine/platform/log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/platform/logsink.h"
#include "engine/platform/mutex.h"
#include "engine/platform/threadkey.h"

namespace {

const int kThreshold = LOG_INFO;
const size_t kPendingSize = 4096;
const size_t kFormatSize = 4095;
const int kMaxIndent = 50;
const size_t kNameSize = 64;
// A form feed past this position no longer fits a line feed and the rest.
const size_t kLastFormFeed = 4093;
const int kColourDepth = 16;

// Indexed by level, so logWrite() must turn away levels outside the table before a prefix is made.
const char* const kLevelTags[] = {" ^R[ Error ]^^ ", " ^B[ Warning ]^^ ", " "};

}  // namespace

// Comes zeroed from calloc without a constructor, so all zero must remain a valid empty state: no
// text, no indent, no name.
struct LogRecord {
    char pending[kPendingSize];
    // Excludes the terminator and stays at or below kPendingSize - 1.
    size_t length;
    // Set when text or a prefix was cut; the scan then ends by writing the record out instead of
    // waiting for a form feed.
    bool truncated;
    int indent;
    char indentText[kMaxIndent * 3 + 1];
    char name[kNameSize];
    char idName[16];
};

namespace {

// The log's globals are built on first use and never destroyed, so that
// static initialisers and destructors of any file may log.
template <class T> T& immortal()
{
    alignas(T) static unsigned char storage[sizeof(T)];
    static T* object = new (storage) T();
    return *object;
}

// Pairs with the calloc in logGetRecord().
void freeRecord(void* record)
{
    std::free(record);
}

struct LogGlobals {
    ThreadKey recordKey {freeRecord};
    Mutex outputMutex;
    Mutex sinkMutex;
    LogSink* sinks = nullptr;
};

LogGlobals& globals()
{
    return immortal<LogGlobals>();
}

// Built before main so the first log calls of two threads never race to
// construct the globals.
const bool s_globalsBuilt = (globals(), true);

void appendText(LogRecord* r, const char* text)
{
    size_t room = kPendingSize - 1 - r->length;
    size_t n = std::strlen(text);
    if (n > room) {
        n = room;
        r->truncated = true;
    }
    std::memcpy(r->pending + r->length, text, n);
    r->length += n;
    r->pending[r->length] = '\0';
}

// Without a set name the kernel's thread id in hex stands in. It is written into the record, so
// the returned pointer outlives this call.
const char* threadName(LogRecord* r)
{
    if (r->name[0])
        return r->name;
    std::snprintf(r->idName, sizeof(r->idName), "%08x", static_cast<unsigned>(syscall(SYS_gettid)));
    return r->idName;
}

// An error from a thread named "main" without indent starts with "^D[^^ main ^D]^^ ^R[ Error ]^^
// "; the marks are resolved later, in logOutput().
void formatPrefix(LogRecord* r, int level, char* out, size_t outSize)
{
    std::snprintf(out, outSize, "^D[^^ %s ^D]^^%s%s", threadName(r), r->indentText, kLevelTags[level]);
}

// Inserts the line prefix at pos; → the position just behind it.
size_t insertPrefix(LogRecord* r, size_t pos, int level)
{
    char prefix[kNameSize + sizeof(r->indentText) + 64];
    formatPrefix(r, level, prefix, sizeof(prefix));
    size_t n = std::strlen(prefix);
    // The room is measured for the whole record, so the tail still fits after it moves up by n.
    size_t room = kPendingSize - 1 - r->length;
    if (n > room) {
        n = room;
        r->truncated = true;
    }
    size_t tail = r->length - pos;
    std::memmove(r->pending + pos + n, r->pending + pos, tail);
    std::memcpy(r->pending + pos, prefix, n);
    r->length += n;
    r->pending[r->length] = '\0';
    return pos + n;
}

// Writes out pending[0, end) and keeps the rest at the start of the record.
void emitUpTo(LogRecord* r, size_t end)
{
    // logOutput() reads up to a terminator, so one is put at end for the call and the byte it
    // covers is put back before the rest moves down.
    char saved = r->pending[end];
    r->pending[end] = '\0';
    logOutput(r);
    r->pending[end] = saved;
    std::memmove(r->pending, r->pending + end, r->length - end + 1);
    r->length -= end;
}

// A full record loses its last byte to the line feed; a shorter rest (what
// followed an earlier form feed in a cut text) gets it behind its end.
void emitOverflow(LogRecord* r)
{
    // With 4095 bytes held, end is 4094: the last byte becomes the line feed and the terminator
    // stays at 4095. With 100 bytes held, the line feed goes to 100 and nothing is lost.
    size_t end = r->length < kPendingSize - 1 ? r->length : kPendingSize - 2;
    r->pending[end] = '\n';
    r->pending[end + 1] = '\0';
    r->length = end + 1;
    logOutput(r);
    r->length = 0;
    r->pending[0] = '\0';
    r->truncated = false;
}

// Line feeds get the prefix behind them; a form feed ends the message.
void scanPending(LogRecord* r, size_t pos, int level)
{
    while (pos < r->length) {
        char c = r->pending[pos];
        // A line feed at the very end gets no prefix yet; the next logWrite() sees the line start
        // and adds it with its own level.
        if (c == '\n' && pos + 1 < r->length) {
            pos = insertPrefix(r, pos + 1, level);
            continue;
        }
        if (c == '\f') {
            // Leaves the loop with pos below the length, which makes the test after it write the
            // record out through emitOverflow().
            if (pos > kLastFormFeed)
                break;
            r->pending[pos] = '\n';
            emitUpTo(r, pos + 1);
            // What follows the form feed now begins at 0 as a new line, so it needs its own
            // prefix, and the scan goes on behind that.
            pos = r->length ? insertPrefix(r, 0, level) : 0;
            continue;
        }
        ++pos;
    }
    if (r->truncated || pos < r->length)
        emitOverflow(r);
}

// Three blanks a step; the callers keep the indent within 0 to 50, so 150 blanks and the
// terminator just fill the 151 bytes.
void rebuildIndent(LogRecord* r)
{
    std::memset(r->indentText, ' ', r->indent * 3);
    r->indentText[r->indent * 3] = '\0';
}

void logFormatted(int level, const char* format, va_list args)
{
    if (level > kThreshold)
        return;
    char text[kFormatSize];
    std::vsnprintf(text, sizeof(text), format, args);
    logWrite(logGetRecord(), level, text);
}

// ---- output ----

struct ColourStack {
    int entries[kColourDepth] = {LOG_COLOUR_DEFAULT};
    // The default colour at the bottom is not popped, so current() has an entry to return even
    // after surplus "^^" marks.
    int depth = 1;

    int current() const { return entries[depth - 1]; }
    void push(int colour)
    {
        if (depth < kColourDepth)
            entries[depth++] = colour;
    }
    void pop()
    {
        if (depth > 1)
            --depth;
    }
};

int colourOfLetter(char letter)
{
    static const char kLetters[] = "LRGYBPMCTWEO";
    if (letter == 'D')
        return LOG_COLOUR_DEFAULT;
    // The position in kLetters is the colour: 'L' gives 0, 'R' gives 1. A zero letter is kept from
    // strchr, which would find the string's terminator and return 12; -2 means no such colour.
    const char* at = letter ? std::strchr(kLetters, letter) : nullptr;
    return at ? static_cast<int>(at - kLetters) : -2;
}

void writeToSinks(int colour, const char* text)
{
    LogGlobals& g = globals();
    // Held during the writes, so once logRemoveSink() has returned, no other thread is still
    // writing to that sink.
    MutexLock lock(g.sinkMutex);
    for (LogSink* s = g.sinks; s; s = s->next())
        s->write(colour, text);
}

void setSinksLevel(int level)
{
    LogGlobals& g = globals();
    MutexLock lock(g.sinkMutex);
    for (LogSink* s = g.sinks; s; s = s->next())
        s->setLevel(level);
}

void flushSinks()
{
    LogGlobals& g = globals();
    MutexLock lock(g.sinkMutex);
    for (LogSink* s = g.sinks; s; s = s->next())
        s->flush();
}

// As large as a record's text, so add() needs no bounds check: a run holds at most the 4095
// characters of one record, plus the terminator.
struct TextRun {
    char text[kPendingSize];
    size_t length = 0;

    void add(char c) { text[length++] = c; }
    void writeOut(int colour)
    {
        if (!length)
            return;
        text[length] = '\0';
        writeToSinks(colour, text);
        length = 0;
    }
};

}  // namespace

LogRecord* logGetRecord()
{
    LogGlobals& g = globals();
    LogRecord* r = static_cast<LogRecord*>(g.recordKey.get());
    if (r)
        return r;
    // The C allocator, not the memory manager: the manager logs its own faults.
    r = static_cast<LogRecord*>(std::calloc(1, sizeof(LogRecord)));
    // There is no record to log this failure with, and callers use the result without a null test.
    if (!r)
        std::abort();
    g.recordKey.set(r);
    return r;
}

void logWrite(LogRecord* r, int level, const char* text)
{
    if (level > kThreshold || level < 0)
        return;
    // Must be worked out before the level byte is appended, which would hide the line feed at the
    // end.
    bool lineStart = r->length == 0 || r->pending[r->length - 1] == '\n';
    // Levels 0 to 2 travel in the text as bytes 17 to 19, which logOutput() takes out and passes
    // to the sinks as their level.
    char control[2] = {static_cast<char>(17 + level), '\0'};
    appendText(r, control);
    if (lineStart) {
        char prefix[kNameSize + sizeof(r->indentText) + 64];
        formatPrefix(r, level, prefix, sizeof(prefix));
        appendText(r, prefix);
    }
    // Earlier text was scanned by the call that added it, so only the new text is searched.
    size_t scanFrom = r->length;
    appendText(r, text);
    scanPending(r, scanFrom, level);
}

void logOutput(LogRecord* r)
{
    LogGlobals& g = globals();
    // Held for the whole message, so lines of two threads don't mix. The sink mutex is taken
    // inside it; taking the two in the other order elsewhere could deadlock.
    MutexLock lock(g.outputMutex);
    // Starts afresh on each call, so a colour left open in one message does not run into the next.
    ColourStack colours;
    TextRun run;
    const char* p = r->pending;
    for (; *p; ++p) {
        char c = *p;
        if (c == '\n') {
            run.writeOut(colours.current());
            writeToSinks(colours.current(), "\n");
        } else if (c >= 17 && c <= 19) {
            setSinksLevel(c - 17);
        } else if (c == '^') {
            char next = p[1];
            // A stray caret never takes the line feed with it.
            if (!next || next == '\n')
                continue;
            ++p;
            if (next == '^') {
                run.writeOut(colours.current());
                colours.pop();
                continue;
            }
            int colour = colourOfLetter(next);
            // Both the caret and the unknown letter are dropped, and the run goes on in its
            // colour.
            if (colour == -2)
                continue;
            run.writeOut(colours.current());
            colours.push(colour);
        } else {
            run.add(c);
        }
    }
    run.writeOut(colours.current());
    flushSinks();
}

void logError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logFormatted(LOG_ERROR, format, args);
    va_end(args);
}

void logWarning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logFormatted(LOG_WARNING, format, args);
    va_end(args);
}

void logInfo(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logFormatted(LOG_INFO, format, args);
    va_end(args);
}

void logIndent()
{
    LogRecord* r = logGetRecord();
    if (r->indent < kMaxIndent)
        ++r->indent;
    rebuildIndent(r);
}

void logUnindent()
{
    LogRecord* r = logGetRecord();
    if (r->indent > 0)
        --r->indent;
    rebuildIndent(r);
}

// Cut to 63 characters; null or "" brings back the thread id. Lines already pending keep their old
// prefix.
void logSetThreadName(const char* name)
{
    LogRecord* r = logGetRecord();
    std::snprintf(r->name, sizeof(r->name), "%s", name ? name : "");
}

// Points into the calling thread's record, so a later logSetThreadName() on that thread can change
// the text.
const char* logGetThreadName()
{
    return threadName(logGetRecord());
}

// Appends at the end, so sinks are written in the order they were added. The list links the
// caller's object itself: it must stay alive until removed and must not be in the list already,
// since clearing its link would break the chain.
void logAddSink(LogSink* sink)
{
    LogGlobals& g = globals();
    MutexLock lock(g.sinkMutex);
    LogSink** tail = &g.sinks;
    while (*tail)
        tail = &(*tail)->m_next;
    sink->m_next = nullptr;
    *tail = sink;
}

void logRemoveSink(LogSink* sink)
{
    LogGlobals& g = globals();
    MutexLock lock(g.sinkMutex);
    // Walks the links rather than the sinks, so the first one is unhooked like the others. A sink
    // not in the list is left alone.
    for (LogSink** at = &g.sinks; *at; at = &(*at)->m_next) {
        if (*at == sink) {
            *at = sink->m_next;
            sink->m_next = nullptr;
            return;
        }
    }
}

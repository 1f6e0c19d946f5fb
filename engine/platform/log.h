#pragma once

#include <cstddef>

class LogSink;
struct LogRecord;

enum LogLevel { LOG_ERROR = 0, LOG_WARNING = 1, LOG_INFO = 2 };

// A message ends at a form feed ("\f"); text without one stays pending and
// the next call on the same thread continues its line.
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Indentation of the calling thread's following lines (0 to 50 levels).
void logIndent();
void logUnindent();

// The calling thread's name in every line (colour codes allowed; null clears
// it, and the thread's id shows instead).
void logSetThreadName(const char* name);
const char* logGetThreadName();

// The calling thread's record, made on first use.
LogRecord* logGetRecord();
// Assembles text into the record and emits finished lines.
void logWrite(LogRecord* record, int level, const char* text);
// Writes the record's pending text to every sink.
void logOutput(LogRecord* record);

void logAddSink(LogSink* sink);
void logRemoveSink(LogSink* sink);

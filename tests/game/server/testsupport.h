/*
 * Gathers each logged piece into one string for tests to search, with nothing added between
 * writes, so a match may span two.
 */
#pragma once

#include "engine/platform/logsink.h"

#include <string>

// Collects the log's text while alive.
class LogText : public LogSink {
public:
    LogText() { attach(); }
    ~LogText() override { detach(); }
    void write(int, const char* text) override { text_ += text; }
    bool has(const std::string& part) const { return text_.find(part) != std::string::npos; }
    size_t count(const std::string& part) const
    {
        size_t n = 0;
        // Resuming past the whole match counts without overlap: "aa" is found once in "aaa".
        for (size_t at = text_.find(part); at != std::string::npos; at = text_.find(part, at + part.size()))
            ++n;
        return n;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

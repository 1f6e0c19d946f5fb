/*
 * Keeps the text runs, level changes and flushes the log passes to its sinks from construction to
 * destruction. Each run is stored with its colour and also joined into plain, from which lines()
 * cuts the finished lines; clear() lets one capture serve several cases.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/platform/logsink.h"

// Records what the log hands its sinks while attached.
class LogCapture : public LogSink {
public:
    LogCapture() { attach(); }
    // Detaches while the members still exist, since write() appends to them.
    ~LogCapture() override { detach(); }

    void write(int colour, const char* text) override
    {
        runs.emplace_back(colour, text);
        plain += text;
    }
    void setLevel(int level) override { levels.push_back(level); }
    void flush() override { ++flushes; }

    // Finished lines, without their line feeds.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        size_t start = 0;
        // Text after the last line feed is left out: "a\nb" gives only "a".
        for (size_t at; (at = plain.find('\n', start)) != std::string::npos; start = at + 1)
            out.push_back(plain.substr(start, at - start));
        return out;
    }

    void clear()
    {
        runs.clear();
        plain.clear();
        levels.clear();
        flushes = 0;
    }

    std::vector<std::pair<int, std::string>> runs;
    std::vector<int> levels;
    std::string plain;
    int flushes = 0;
};

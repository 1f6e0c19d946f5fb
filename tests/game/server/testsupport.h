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
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

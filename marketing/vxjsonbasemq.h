#pragma once

#include "marketing/mqerror.h"

#include <vector>

extern const char* const kVXJsonErrorDomain;

// Shared by the JSON parser and writer: the trace of errors of the last
// top-level call (each error links to the one before it) and the nesting
// limit (0 means none beyond the fixed bound that keeps recursion on the
// stack: 4096 levels).
class VXJsonBaseMQ {
public:
    VXJsonBaseMQ();

    void addErrorWithCode(int code, const std::string& description);
    void clearErrorTrace();
    const std::vector<MQError>& errorTrace() const { return m_errorTrace; }
    // Last error of the trace; an empty error when there is none.
    MQError lastError() const;

    unsigned maxDepth() const { return m_maxDepth; }
    void setMaxDepth(unsigned maxDepth) { m_maxDepth = maxDepth; }

protected:
    // Enters one level of nesting; false (with error 7) when that passes the limit.
    bool enterNesting();
    void leaveNesting();
    unsigned depth() const { return m_depth; }
    void resetDepth() { m_depth = 0; }

private:
    std::vector<MQError> m_errorTrace;
    unsigned m_depth;
    unsigned m_maxDepth;
};

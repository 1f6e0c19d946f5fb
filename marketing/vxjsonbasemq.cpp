#include "marketing/vxjsonbasemq.h"

const char* const kVXJsonErrorDomain = "com.zarvo.marketing.json";

VXJsonBaseMQ::VXJsonBaseMQ() : m_depth(0), m_maxDepth(512) { }

void VXJsonBaseMQ::addErrorWithCode(int code, const std::string& description)
{
    MQError error;
    error.domain = kVXJsonErrorDomain;
    error.code = code;
    error.message = description;
    if (!m_errorTrace.empty())
        error.underlying = std::make_shared<MQError>(m_errorTrace.back());
    m_errorTrace.push_back(error);
}

void VXJsonBaseMQ::clearErrorTrace()
{
    m_errorTrace.clear();
}

MQError VXJsonBaseMQ::lastError() const
{
    return m_errorTrace.empty() ? MQError() : m_errorTrace.back();
}

// Both the parser and the writer recurse once per level, so even "no limit"
// (0) or a very large limit stops here rather than running out of stack.
static const unsigned kStackSafeDepth = 4096;

// Depth is always counted (the writer indents by it); only the limit is optional.
bool VXJsonBaseMQ::enterNesting()
{
    ++m_depth;
    if ((m_maxDepth != 0 && m_depth > m_maxDepth) || m_depth > kStackSafeDepth) {
        addErrorWithCode(7, "Nested too deep");
        return false;
    }
    return true;
}

void VXJsonBaseMQ::leaveNesting()
{
    if (m_depth > 0)
        --m_depth;
}

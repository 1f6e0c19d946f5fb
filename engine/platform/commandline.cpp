/*
 * Matches argv against a table of registered options in one left-to-right pass. Options have to be
 * added before parse runs, since it looks only at rows already in the table. A match writes its
 * findings into the row, and option and isFound read them afterwards.
 */
#include "engine/platform/commandline.h"

#include <cstdio>
#include <cstring>

namespace {

bool isOptionLike(const char* text)
{
    return text[0] == '+' || text[0] == '-';
}

}  // namespace

CommandLine::CommandLine() : m_argc(0), m_argv(nullptr), m_options(), m_count(0) { }

int CommandLine::addOption(const char* name, int required, int maxValues)
{
    if (m_count >= MAX_OPTIONS)
        return 0;
    CommandLineOption& row = m_options[m_count++];
    std::snprintf(row.name, sizeof(row.name), "%s", name ? name : "");
    row.required = required;
    row.maxValues = maxValues;
    row.found = false;
    row.index = 0;
    row.valueCount = 0;
    return 1;
}

// → the index after what the row took, or 0 when its arguments are missing.
int CommandLine::match(int at, CommandLineOption& row) const
{
    // Required arguments are checked before the row changes, so a failed match leaves it unfound
    // and open to a later occurrence.
    for (int i = 1; i <= row.required; ++i)
        if (at + i >= m_argc || isOptionLike(m_argv[at + i]))
            return 0;
    row.found = true;
    row.index = at;
    row.valueCount = 0;
    // With required 1 and maxValues 2, a match at index 3 takes values from index 5 on and returns
    // 7 at most.
    int next = at + 1 + row.required;
    while (row.valueCount < row.maxValues && next < m_argc && !isOptionLike(m_argv[next])) {
        ++row.valueCount;
        ++next;
    }
    return next;
}

void CommandLine::parse(int argc, char** argv)
{
    m_argc = argc;
    m_argv = argv;
    int at = 1;
    while (at < argc) {
        int next = at + 1;
        for (int i = 0; i < m_count && m_options[i].name[0]; ++i) {
            CommandLineOption& row = m_options[i];
            // A row matches once, so the first complete occurrence wins; a second row of the same
            // name can take the next one.
            if (row.found || std::strcmp(row.name, argv[at]) != 0)
                continue;
            const int after = match(at, row);
            if (after) {
                next = after;
                break;
            }
        }
        at = next;
    }
}

const CommandLineOption* CommandLine::option(const char* name) const
{
    for (int i = 0; i < m_count; ++i)
        if (std::strcmp(m_options[i].name, name) == 0)
            return &m_options[i];
    return nullptr;
}

bool CommandLine::isFound(const char* name) const
{
    const CommandLineOption* row = option(name);
    return row && row->found;
}

CommandLine& commandLine()
{
    static CommandLine s_commandLine;
    return s_commandLine;
}

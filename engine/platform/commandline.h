#pragma once

// One registered option of the command line.
struct CommandLineOption {
    char name[32];
    int required;  // arguments that must follow
    int maxValues;  // further values it may take
    bool found;
    int index;  // argv index where it was found
    int valueCount;
};

// Matches argv against registered options. Options and their arguments are
// case-sensitive; an argument beginning with '+' or '-' is never taken as a
// value.
class CommandLine {
public:
    enum { MAX_OPTIONS = 32 };

    CommandLine();

    // → 1, or 0 when the table is full. The name is cut to 31 characters.
    int addOption(const char* name, int required, int maxValues);
    void parse(int argc, char** argv);

    // → the row of that name, or null.
    const CommandLineOption* option(const char* name) const;
    bool isFound(const char* name) const;
    int optionCount() const { return m_count; }
    int argc() const { return m_argc; }
    char** argv() const { return m_argv; }

private:
    int match(int at, CommandLineOption& row) const;

    int m_argc;
    char** m_argv;
    CommandLineOption m_options[MAX_OPTIONS];
    int m_count;
};

// The process's command line.
CommandLine& commandLine();

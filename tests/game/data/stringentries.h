/*
 * Collects key and text pairs by searching for one word and checking the quoted parts after it,
 * keeping file order and repeated keys.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

// Every String "KEY" "text" entry of a language's strings file, in order:
// a plain scan, the file's own grammar being no more than that.
inline std::vector<std::pair<std::string, std::string>> stringEntries(const std::string& file)
{
    std::vector<std::pair<std::string, std::string>> out;
    const char* const space = " \t\r\n\f\v";
    const std::string word = "String";
    for (size_t at = file.find(word); at != std::string::npos; at = file.find(word, at + 1)) {
        const size_t after = at + word.size();
        const size_t keyAt = file.find_first_not_of(space, after);
        // White space must follow the word, so a longer word such as "Strings" is passed over.
        if (keyAt == after || keyAt == std::string::npos || file[keyAt] != '"')
            continue;
        const size_t keyEnd = file.find('"', keyAt + 1);
        // An empty key is refused; an empty text is kept.
        if (keyEnd == std::string::npos || keyEnd == keyAt + 1)
            continue;
        const size_t textAt = file.find_first_not_of(space, keyEnd + 1);
        if (textAt == keyEnd + 1 || textAt == std::string::npos || file[textAt] != '"')
            continue;
        const size_t textEnd = file.find('"', textAt + 1);
        if (textEnd == std::string::npos)
            continue;
        // For String "A" "hi" the quotes stand at 7, 9, 11 and 14, giving A and hi.
        out.emplace_back(file.substr(keyAt + 1, keyEnd - keyAt - 1), file.substr(textAt + 1, textEnd - textAt - 1));
        // The search resumes past the closing quote, so the word inside a text starts no entry.
        at = textEnd;
    }
    return out;
}

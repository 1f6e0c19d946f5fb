#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// One player of a list written by hand.
struct ListedPlayer {
    std::string name;
    uint32_t id;
    bool operator==(const ListedPlayer& other) const { return name == other.name && id == other.id; }
};

// Long names are cut in messages.
inline std::ostream& operator<<(std::ostream& out, const ListedPlayer& p)
{
    return out << "\"" << (p.name.size() > 40 ? p.name.substr(0, 40) + "…" : p.name) << "\" " << p.id;
}

// The list of players in the text form, as one written by hand.
inline std::string profileListText(uint32_t currentId, const std::vector<ListedPlayer>& players)
{
    std::string text = "CurrentId = " + std::to_string(currentId) + "\n";
    for (const ListedPlayer& p : players)
        text += "Profile\n{\n   Name = T( \"" + p.name + "\" )\n   Id = " + std::to_string(p.id) + "\n}\n";
    return text;
}

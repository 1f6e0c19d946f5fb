#pragma once

#include <string>

class Profile;
class ProfileList;

// Names the game gives players itself. Every player's name is their own:
// the list calls two players of one name damaged, and a choice by name
// would find the first of them.
class ProfileNames {
public:
    // The first of "stem", "stem 2", "stem 3", … that no player holds (UTF-8).
    static std::string s_firstFree(const ProfileList& list, const char* stem);
    // The name a player linked to Game Center plays under: the alias, unless
    // it is another player's or cannot be a name; then the player's own.
    static std::string s_forLink(const ProfileList& list, const Profile& profile, const char* alias);
    // → whether a player other than profile holds the name (UTF-8).
    static bool s_heldByAnother(const ProfileList& list, const Profile* profile, const char* name);
    // The player's name in UTF-8; empty without a player or a name.
    static std::string s_utf8(const Profile* profile);
};

/*
 * Finds names no other player holds and converts them between UTF-8 and the list's UTF-32. The
 * lookups go through holder(), which reports the holding profile and whether the text can be a
 * name at all.
 */
#include "engine/runtime/profilenames.h"

#include <string>

#include "engine/common/str.h"
#include "engine/platform/memorymanager.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"

namespace {

// The player who holds the name; null when nobody does or it is no name.
const Profile* holder(const ProfileList& list, const std::string& name, bool* acceptable)
{
    uint32_t* wide = nullptr;
    strToUtf32(&wide, name.c_str());
    *acceptable = wide && ProfileList::s_isAcceptableName(wide);
    const Profile* found = wide ? list.findProfile(wide) : nullptr;
    // The converted copy is ours, and is released only after the search has read it.
    memFree(MEM_MAIN, wide);
    return found;
}

}  // namespace

std::string ProfileNames::s_firstFree(const ProfileList& list, const char* stem)
{
    const std::string base = stem ? stem : "";
    std::string name = base;
    bool acceptable = false;
    // The bare stem is tried first: with "Ann" and "Ann 2" held, the result is "Ann 3".
    for (int n = 2; n < 10000 && holder(list, name, &acceptable); ++n)
        name = base + " " + std::to_string(n);
    return name;
}

std::string ProfileNames::s_forLink(const ProfileList& list, const Profile& profile, const char* alias)
{
    bool acceptable = false;
    const Profile* other = holder(list, alias ? alias : "", &acceptable);
    // Finding the player itself is no clash, so linking again keeps the alias.
    if (acceptable && (!other || other == &profile))
        return alias;
    return s_utf8(&profile);
}

bool ProfileNames::s_heldByAnother(const ProfileList& list, const Profile* profile, const char* name)
{
    bool acceptable = false;
    const Profile* other = holder(list, name ? name : "", &acceptable);
    // With a null profile, whoever holds the name counts as another.
    return other && other != profile;
}

std::string ProfileNames::s_utf8(const Profile* profile)
{
    char* text = profile && profile->getProfileName() ? strToUtf8(profile->getProfileName()) : nullptr;
    std::string result = text ? text : "";
    memFree(MEM_MAIN, text);
    return result;
}

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/runtime/object.h"

class AppProfile;
class Profile;

// Every player's profile, as children in creation order, stored in
// "profiles.gvf" of the user-data folder with the highest Id handed out.
class ProfileList : public Object {
public:
    // A name is at most as long as the new player's name entry takes
    // (MaxLength of data/scripts/interface/profile_create.ui), whether typed,
    // taken from Game Center or read from the list: longer ones run across
    // the screen.
    enum { NAME_LENGTH = 24, FILE_NAME_SIZE = 64 };

    static objType s_type;

    ProfileList();
    objType* getType() const override { return &s_type; }
    // The Game Center pump: while the local player is signed in, one
    // report-queue step of that player's profile; → 1.
    int preUpdate(float frameTime) override;

    // Installs the engine's table that makes, loads, saves and updates the list.
    static void s_link();

    // Reads the list file (a bare name in the user-data folder) and makes
    // sure the "profiles" folder exists; → 1 when the file was read and
    // matched the players' files, each player with a name of its own, as it was.
    int load(const char* fileName = "profiles.gvf");
    // → 1 when the list file was written.
    int save();

    // Null for a name that is not acceptable (s_isAcceptableName).
    Profile* createProfile(const uint32_t* name);
    // A visitor's player (web play): never written, to the list or to a file.
    Profile* createTemporaryProfile(const uint32_t* name);
    // Case-sensitive; disabled profiles are found too.
    Profile* findProfile(const uint32_t* name) const;
    // Not empty, at most NAME_LENGTH characters, no separators and no
    // control characters or code points beyond Unicode (nothing to type or draw).
    static int s_isAcceptableName(const uint32_t* name);
    AppProfile* createSettings(Profile* profile);
    AppProfile* resetSettings(Profile* profile);
    void setSettingsType(objType* type);
    objType* getSettingsType() const { return m_settingsType; }

    uint32_t getCurrentId() const { return m_currentId; }
    int listPath(char* out) const;

    uint32_t m_currentId;

private:
    // After a damaged or missing list: a profile for each whole settings
    // file in the folder, under its Id; → how many.
    int rebuildFromSettings(const char* folder);
    // A list that reads but whose players and files disagree (an Id that
    // names no file, two players on one Id, a file no player names) is
    // matched again with the files; → whether anything changed, with
    // found the players who got their file back or were listed again.
    bool matchWithFiles(const char* folder, int* found);
    // A player whose name is missing, unacceptable or an earlier player's
    // (a flipped bit) can be neither shown nor chosen: it takes the first
    // free "Player", "Player 2", …; → how many, their new names in named.
    int nameUnnamedPlayers(std::vector<std::string>* named);
    // The Ids of the settings files in the folder, lowest first.
    static std::vector<uint32_t> settingsFileIds(const char* folder);
    static bool hasSettingsFiles(const char* folder);
    std::vector<Profile*> profiles() const;
    // Names a player whose name was lost: the first free "Player", "Player
    // 2", … from *tried on.
    void nameFoundPlayer(Profile* profile, int* tried) const;
    void sortById();
    bool hasProfiles() const;
    // Deletes every child: what a damaged list made is not kept.
    void clearChildren();
    // Ids of profiles already on disk are never handed out again.
    uint32_t nextFreeId() const;

    objType* m_settingsType;
    char m_fileName[FILE_NAME_SIZE];
    // The list file is damaged and no copy of it could be kept, or it
    // cannot be read: this run plays without writing over it.
    bool m_fileUntouchable;
    // The list's repair could not be told (its notice not kept): it is not
    // written until a new player needs it, so the next start tells it.
    bool m_repairHeld;
};

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/runtime/object.h"

class AppProfile;
class Mutex;

// One player: a name, an Id and the settings kept in "profiles/<Id>.gvf" of
// the user-data folder. A child of the profile list.
class Profile : public Object {
public:
    enum { ID_TEXT_SIZE = 256 };

    static objType s_type;

    Profile();
    // Deletes the settings; their file is not written here.
    ~Profile() override;
    objType* getType() const override { return &s_type; }
    // Loads the settings file once the profile is read.
    void _postLoad(GVFileIter* cursor) override;
    // While one lives, profiles read on this thread leave their settings
    // unloaded: the list first matches their Ids with the files there.
    struct DeferSettings {
        DeferSettings();
        ~DeferSettings();
        DeferSettings(const DeferSettings&) = delete;
        DeferSettings& operator=(const DeferSettings&) = delete;
    };

    // → 1 in every case; a copy of a file that is there but unusable is
    // kept aside, and the file is written over by the settings saved next.
    int loadSettings();
    // For a player made for a file found in the folder: a file that does not
    // load goes aside whole, as no player is listed to write its place.
    int loadSettingsOrMoveAside();
    // → 1 when the file was written (nothing without settings). Written at
    // once, behind every write still queued.
    int saveSettings();
    // The settings as they are now, encoded on this thread, for the file
    // writer's thread to put in place behind the writes queued before it
    // (not at all when the file holds those bytes already); → its ticket
    // (WriteQueue), 0 when nothing is to be written.
    uint32_t queueSaveSettings();
    // The settings file's path into out (ProfileFile::PATH_SIZE bytes); → 0 when too long.
    int settingsPath(char* out) const;

    // Game Center: links the player (the alias becomes the name when it is
    // usable as one), saves the settings and the list.
    void linkGameCenterPlayer(const char* playerId, const char* alias, int enabled);
    // Queues the score and saves the settings; the save-game writer calls it too.
    void submitScore(const char* leaderboard, int64_t score);
    // Settings linked to a player: IsEnabled and a non-empty PlayerId.
    int hasGameCenterPlayer() const;
    // One report-queue step, saved when it did something; → 1 then.
    int updateGameCenter();

    // Serialises settings writes and the report queue across threads.
    static Mutex& s_settingsLock();

    void setClient(int clientIndex);
    int isCheater() const;
    // "%u" of the Id in one static buffer that the next call overwrites.
    const char* getIdString() const;

    AppProfile* getSettings() const { return m_settings; }
    // Takes ownership; the old settings are deleted.
    void setSettings(AppProfile* settings);
    const uint32_t* getProfileName() const { return m_profileName; }
    // A new copy of the text.
    void setProfileName(const uint32_t* name);
    uint32_t getId() const { return m_id; }
    void setId(uint32_t id) { m_id = id; }
    int getClient() const { return m_client; }
    // → 0 while this run must not write the settings file: it cannot be
    // read, or is damaged with no copy kept.
    int canWriteFile() const { return m_fileUntouchable ? 0 : 1; }

    bool m_developer;
    bool m_temporary;
    uint32_t* m_profileName;
    uint32_t m_id;

private:
    // → 1 with path filled when the settings may be written; else 0 with
    // *result what saving gives.
    int _writablePath(char* path, int* result) const;
    // Keeps a copy of the file at path aside and tells the player; → the
    // copy's name, "" when none could be made (the file is then not written over).
    std::string reportDamage(int kind, const char* path);
    // The player's name as the notices tell it; "" when it has none.
    std::string ownerName() const;
    // Settings that were read in part: the file kept aside and replaced by what was read.
    void keepPartlyRead(const char* path, const std::vector<std::string>& problems);

    AppProfile* m_settings;
    int32_t m_client;
    // The settings file is damaged and no copy of it could be kept, or it
    // cannot be read: this run plays without writing over it.
    bool m_fileUntouchable;
    bool m_moveDamaged;
};

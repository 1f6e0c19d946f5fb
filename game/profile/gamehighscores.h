#pragma once

#include <cstdint>

#include "engine/runtime/object.h"

class ProfileList;
struct gameProgress;
struct gameScore;

// The ten-entry high-score table the player sees: default entries from the
// data file merged with the adventure high scores of every enabled profile.
class gameHighScores : public Object {
public:
    enum { ENTRIES = 10, NEW_PLACES = 6 };  // a new high score takes one of the first six places
    struct Entry {
        uint32_t* name;  // owned, "Main Memory"
        int64_t score;
    };

    static objType s_type;

    gameHighScores();
    ~gameHighScores() override;
    objType* getType() const override { return &s_type; }

    // Loads the defaults, then builds the table; → 1.
    int load(const char* path);
    void _rebuildFromProfiles();
    void _resetToDefaults();
    // Null and 0 outside 0-9.
    const uint32_t* getName(int index) const;
    int64_t getScore(int index) const;
    // Records a finished adventure game of the client's current profile in
    // its own ten scores (kept with its settings); → the place 1-10 of the
    // first table entry it changed, or 0.
    int submitScore(int clientIndex, const gameScore* score, const gameProgress* progress);

    // Profiles the table is built from; null takes the running engine's list.
    void setProfileList(ProfileList* list) { m_profiles = list; }

    Entry m_defaults[ENTRIES];
    Entry m_live[ENTRIES];

private:
    ProfileList* profiles() const;
    ProfileList* m_profiles;
};

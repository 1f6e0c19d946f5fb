#pragma once

#include <cstdint>

#include "engine/runtime/object.h"

class Profile;
class enClientLocal;

// A profile's settings: the player's options and Game Center state. Games
// derive their settings class from it and add progress records as children.
class AppProfile : public Object {
public:
    // Switches autoplay on a live client; installed by the local client.
    typedef void (*AutoplaySwitch)(enClientLocal* client, int on);

    static objType s_type;

    // A new object takes the graphics driver's default detail level.
    AppProfile();
    ~AppProfile() override;
    objType* getType() const override { return &s_type; }
    // Missing child records are made after every load.
    void _postLoad(GVFileIter* cursor) override;

    // → 1. The game's class makes the child records it lacks.
    virtual int createChildren() { return 1; }
    // After every load of the settings file, once a damaged one went aside:
    // the game's class may mend what it read and save it.
    virtual void onLoaded() { }
    // After the settings file was written, outside the saving lock.
    virtual void onSaved() { }
    // Drops the pending achievement reports Game Center already holds.
    virtual void removeAchievement(const char* name, float percent);
    // The first sync: the game's class queues its best scores and earned achievements.
    virtual void reportLeaderboardScores() { }
    virtual void reportAchievements() { }

    // The Game Center report queue: the settings' transaction children,
    // oldest first. A report merges into a pending one of the same name
    // (ignoring case), which keeps the better value.
    void submitScore(const char* leaderboard, int64_t score);
    void submitAchievement(const char* name, float percent);
    // One pump step; → 1 when it changed what must be saved.
    int updateGameCenter();

    // Setters: volumes and mute reach the sound groups while bound to a client.
    int setEffectsVolume(float volume);
    int setMusicVolume(float volume);
    int setMute(bool mute);
    // Kept within 0..1.
    int setTimeScale(float scale);
    int setAutoplay(bool on);
    // Binds to a client and pushes every non-string value through its setter.
    void bindClient(int clientIndex);

    static void s_setAutoplaySwitch(AutoplaySwitch change);
    static AutoplaySwitch s_getAutoplaySwitch();
    // The program was started with "-autoplay".
    static int s_autoplayRequested();

    Profile* getProfile() const { return m_profile; }
    void setProfile(Profile* profile) { m_profile = profile; }
    int getClient() const { return m_client; }

    bool m_enabled;
    float m_effectsVolume;
    float m_musicVolume;
    int32_t m_detailLevel;
    bool m_mute;
    bool m_cheater;
    bool m_autoplay;
    float m_timeScale;
    // "GameCenter"
    bool m_gcEnabled;
    char* m_playerId;
    uint32_t m_achState;
    bool m_achSynced;
    bool m_lbSynced;
    bool m_upToDate;
    // Only failed reports are left: nothing is on its way (not kept).
    bool m_syncFailed;

private:
    bool isBound() const { return m_client != -1; }

    Profile* m_profile;
    int32_t m_client;
};

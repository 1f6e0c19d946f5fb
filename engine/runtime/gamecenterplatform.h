#pragma once

#include <cstdint>

class GameCenterTransaction;
class Profile;

// Game Center as the report queue reaches it. Answers arrive later on the
// main thread: a submission sets its transaction's State (1 when sent, then
// 2 accepted, 3 failed or 0 to send again), an achievement-list request
// sets the settings' AchState (1, then 2 or 3), drops the queued
// achievements Game Center already holds and saves the settings.
class GameCenterPlatform {
public:
    virtual ~GameCenterPlatform();

    virtual int isAvailable() const = 0;
    virtual int isAuthenticated() const = 0;
    virtual int isLocalPlayer(const char* playerId) const = 0;
    virtual void requestAchievements(Profile* profile) = 0;
    virtual void submitScore(
        Profile* profile, GameCenterTransaction* transaction, const char* leaderboard, int64_t score) = 0;
    virtual void submitAchievement(
        Profile* profile, GameCenterTransaction* transaction, const char* achievement, float percent) = 0;
    // An answer for the transaction is still to come: it must not be sent again.
    virtual int isSubmitting(const GameCenterTransaction* transaction) const = 0;
    // Called as the objects are deleted: answers still to come for them are dropped.
    virtual void forgetTransaction(const GameCenterTransaction* transaction) = 0;
    virtual void forgetProfile(const Profile* profile) = 0;

    // Never null: without an installed one, a stand-in that is unavailable.
    static GameCenterPlatform* s_get();
    // Not owned; null restores the built-in stand-in. Main thread, while no answer is due.
    static void s_install(GameCenterPlatform* platform);
};

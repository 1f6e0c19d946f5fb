#include <strings.h>

#include "engine/common/str.h"
#include "engine/platform/log.h"
#include "engine/platform/mutex.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/gamecenterplatform.h"
#include "engine/runtime/gamecentertransaction.h"
#include "engine/runtime/profile.h"

namespace {

bool sameName(const char* a, const char* b)
{
    return strcasecmp(a ? a : "", b ? b : "") == 0;
}

template <class T> T* asA(Object* object)
{
    return (object && object->getType()->isA(&T::s_type)) ? static_cast<T*>(object) : nullptr;
}

// Merges into the first pending report of the name, raising its value, or
// queues a new one behind everything else.
template <class T, class V>
void queueReport(AppProfile* settings, char* T::*nameField, V T::*valueField, const char* name, V value)
{
    MutexLock lock(Profile::s_settingsLock());
    for (const ObjectNode* n = settings->firstChildNode(); n; n = n->next) {
        T* queued = asA<T>(n->child);
        if (queued && queued->m_state == GameCenterTransaction::PENDING && sameName(queued->*nameField, name)) {
            if (value > queued->*valueField)
                queued->*valueField = value;
            return;
        }
    }
    T* report = new T();
    report->*nameField = strCopy(name);
    report->*valueField = value;
    settings->addChild(report, nullptr);
}

bool named(const char* name)
{
    return name && name[0];
}

// → 1: sent, or marked done when there is nothing to send.
int send(GameCenterTransaction* head, Profile* profile, GameCenterPlatform* platform)
{
    if (auto* score = asA<GameCenterTransaction_Leaderboard>(head)) {
        if (named(score->m_leaderboard)) {
            platform->submitScore(profile, head, score->m_leaderboard, score->m_score);
            return 1;
        }
    } else if (auto* achievement = asA<GameCenterTransaction_Achievement>(head)) {
        if (named(achievement->m_achievement)) {
            platform->submitAchievement(profile, head, achievement->m_achievement, achievement->m_percent);
            return 1;
        }
    }
    // Nothing to report (no name, or a bare transaction): it must not hold up the queue.
    head->m_state = GameCenterTransaction::DONE;
    return 1;
}

}  // namespace

void AppProfile::submitScore(const char* leaderboard, int64_t score)
{
    queueReport(this, &GameCenterTransaction_Leaderboard::m_leaderboard, &GameCenterTransaction_Leaderboard::m_score,
        leaderboard, score);
}

void AppProfile::submitAchievement(const char* name, float percent)
{
    queueReport(this, &GameCenterTransaction_Achievement::m_achievement, &GameCenterTransaction_Achievement::m_percent,
        name, percent);
}

void AppProfile::removeAchievement(const char* name, float percent)
{
    MutexLock lock(Profile::s_settingsLock());
    const ObjectNode* next = nullptr;
    for (const ObjectNode* n = firstChildNode(); n; n = next) {
        next = n->next;
        auto* queued = asA<GameCenterTransaction_Achievement>(n->child);
        if (queued && queued->m_state == GameCenterTransaction::PENDING && sameName(queued->m_achievement, name) &&
            !(queued->m_percent > percent))
            delete queued;
    }
}

int AppProfile::updateGameCenter()
{
    MutexLock lock(Profile::s_settingsLock());
    if (!m_lbSynced) {
        reportLeaderboardScores();
        m_lbSynced = true;
        return 1;
    }
    if (!m_achSynced) {
        reportAchievements();
        m_achSynced = true;
        return 1;
    }
    if (m_achState == 1 || m_achState == 3)
        return 0;
    GameCenterPlatform* platform = GameCenterPlatform::s_get();
    if (m_achState == 0) {
        // Reports cut short by the end of a run, and those that failed, go
        // again; one whose answer is still to come is not sent twice.
        bool requeued = false;
        for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
            GameCenterTransaction* queued = asA<GameCenterTransaction>(n->child);
            if (queued &&
                (queued->m_state == GameCenterTransaction::FAILED ||
                    (queued->m_state == GameCenterTransaction::SENDING && !platform->isSubmitting(queued)))) {
                queued->m_state = GameCenterTransaction::PENDING;
                requeued = true;
            }
        }
        platform->requestAchievements(m_profile);
        m_upToDate = false;
        // The request's own state starts again at every binding: only a
        // report queued again is worth a write.
        return requeued ? 1 : 0;
    }
    // A failed report stays queued, behind the others, until the list is
    // requested again (the next binding or run): it was earned.
    GameCenterTransaction* head = nullptr;
    bool failedLeft = false;
    for (const ObjectNode* n = firstChildNode(); n && !head; n = n->next) {
        GameCenterTransaction* queued = asA<GameCenterTransaction>(n->child);
        if (queued && queued->m_state == GameCenterTransaction::FAILED)
            failedLeft = true;
        else
            head = queued;
    }
    if (!head) {
        m_upToDate = !failedLeft;
        if (failedLeft && !m_syncFailed)
            logWarning(
                "AppProfile::updateGameCenter(): A Game Center report failed; it goes again at the next sign-in.\f");
        m_syncFailed = failedLeft;
        return 0;
    }
    m_upToDate = false;
    m_syncFailed = false;
    if (head->m_state == GameCenterTransaction::SENDING)
        return 0;
    if (head->m_state == GameCenterTransaction::DONE) {
        delete head;
        return 1;
    }
    return send(head, m_profile, platform);
}

/*
 * Plays Game Center by hand: it records what is submitted and holds one transaction and one
 * achievement-list profile until a caller accepts, fails or answers them. Nothing is answered by
 * itself. Both held pointers are borrowed, so the forget methods must run before their objects go
 * away.
 */
#include "engine/runtime/gamecenterstandin.h"

#include "engine/runtime/appprofile.h"
#include "engine/runtime/gamecentertransaction.h"
#include "engine/runtime/profile.h"

void GameCenterStandIn::signIn(const char* playerId)
{
    m_playerId = playerId ? playerId : "";
}

int GameCenterStandIn::isLocalPlayer(const char* playerId) const
{
    return (isAuthenticated() && playerId && m_playerId == playerId) ? 1 : 0;
}

// Only availability is tested, not sign-in. A second submission replaces the tracked transaction,
// and the earlier one then gets no answer from here.
void GameCenterStandIn::startReport(GameCenterTransaction* transaction, const Report& report)
{
    if (!m_available)
        return;
    m_transaction = transaction;
    if (transaction)
        transaction->setState(GameCenterTransaction::SENDING);
    m_sent.push_back(report);
}

void GameCenterStandIn::submitScore(
    Profile*, GameCenterTransaction* transaction, const char* leaderboard, int64_t score)
{
    startReport(transaction, Report {true, leaderboard ? leaderboard : "", score, 0.0f});
}

void GameCenterStandIn::submitAchievement(
    Profile*, GameCenterTransaction* transaction, const char* achievement, float percent)
{
    startReport(transaction, Report {false, achievement ? achievement : "", 0, percent});
}

int GameCenterStandIn::acceptReport()
{
    // Tracking ends before the state changes, so isSubmitting() already gives 0 when DONE is set.
    GameCenterTransaction* transaction = m_transaction;
    m_transaction = nullptr;
    if (transaction)
        transaction->setState(GameCenterTransaction::DONE);
    return transaction ? 1 : 0;
}

int GameCenterStandIn::failReport(int errorCode)
{
    GameCenterTransaction* transaction = m_transaction;
    m_transaction = nullptr;
    if (!transaction)
        return 0;
    // Passing 0 on would count as accepted. It becomes -1, which answer() matches to no case, so
    // the transaction stays SENDING though it is no longer tracked.
    transaction->answer(errorCode ? errorCode : -1);
    return 1;
}

int GameCenterStandIn::isSubmitting(const GameCenterTransaction* transaction) const
{
    return (transaction && transaction == m_transaction) ? 1 : 0;
}

void GameCenterStandIn::requestAchievements(Profile* profile)
{
    if (!m_available)
        return;
    // Stored before the settings test, so a request without settings still replaces the earlier
    // one; takeListRequest() tests again, as settings may be gone by the time of the answer.
    m_listProfile = profile;
    if (!profile || !profile->getSettings())
        return;
    profile->getSettings()->m_achState = 1;
    ++m_listRequests;
}

Profile* GameCenterStandIn::takeListRequest()
{
    Profile* profile = m_listProfile;
    m_listProfile = nullptr;
    return (profile && profile->getSettings()) ? profile : nullptr;
}

int GameCenterStandIn::answerAchievements(const std::vector<Held>& held)
{
    Profile* profile = takeListRequest();
    if (!profile)
        return 0;
    // Held achievements leave the queue before the save, so the stored settings carry the
    // shortened queue together with state 2.
    for (const Held& achievement : held)
        profile->getSettings()->removeAchievement(achievement.name.c_str(), achievement.percent);
    profile->getSettings()->m_achState = 2;
    profile->saveSettings();
    return 1;
}

int GameCenterStandIn::failAchievements()
{
    Profile* profile = takeListRequest();
    if (!profile)
        return 0;
    profile->getSettings()->m_achState = 3;
    profile->saveSettings();
    return 1;
}

// Reached from the transaction's destructor, so the pointer is only compared, never followed.
void GameCenterStandIn::forgetTransaction(const GameCenterTransaction* transaction)
{
    if (transaction == m_transaction)
        m_transaction = nullptr;
}

void GameCenterStandIn::forgetProfile(const Profile* profile)
{
    if (profile == m_listProfile)
        m_listProfile = nullptr;
}

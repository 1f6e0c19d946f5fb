/*
 * Implements the queued Game Center reports and registers their classes, so the object system can
 * create them by name and reach their values as properties. The base class carries the state, and
 * the two subclasses add what is reported. A report moves from PENDING to SENDING when the
 * platform takes it, and answer() turns the result into the next state. On deletion it tells the
 * platform, which may still hold its address.
 */
#include "engine/runtime/gamecentertransaction.h"

#include "engine/platform/mutex.h"
#include "engine/runtime/gamecenterplatform.h"
#include "engine/runtime/profile.h"

namespace {

void transactionDeclare(objType* t)
{
    // The default 0 equals PENDING.
    t->addUInt("State", OBJ_OFFSET(GameCenterTransaction, m_state), 0);
}

void leaderboardDeclare(objType* t)
{
    t->addString("Leaderboard", OBJ_OFFSET(GameCenterTransaction_Leaderboard, m_leaderboard), 0, nullptr);
    t->addInt64("Score", OBJ_OFFSET(GameCenterTransaction_Leaderboard, m_score), 0);
}

void achievementDeclare(objType* t)
{
    t->addString("Achievement", OBJ_OFFSET(GameCenterTransaction_Achievement, m_achievement), 0, nullptr);
    t->addFloat("Percent", OBJ_OFFSET(GameCenterTransaction_Achievement, m_percent), 0.0f);
}

}  // namespace

objType GameCenterTransaction::s_type(
    "GameCenterTransaction", &Object::s_type, objCreate<GameCenterTransaction>, transactionDeclare);
objType GameCenterTransaction_Leaderboard::s_type("GameCenterTransaction_Leaderboard", &GameCenterTransaction::s_type,
    objCreate<GameCenterTransaction_Leaderboard>, leaderboardDeclare);
objType GameCenterTransaction_Achievement::s_type("GameCenterTransaction_Achievement", &GameCenterTransaction::s_type,
    objCreate<GameCenterTransaction_Achievement>, achievementDeclare);

GameCenterTransaction::GameCenterTransaction() : m_state(PENDING) { }

GameCenterTransaction::~GameCenterTransaction()
{
    GameCenterPlatform::s_get()->forgetTransaction(this);
}

void GameCenterTransaction::setState(uint32_t state)
{
    // Shares the profile settings' lock, so a caller must not hold it here unless that lock can be
    // taken twice by one thread.
    MutexLock lock(Profile::s_settingsLock());
    m_state = state;
}

void GameCenterTransaction::answer(int errorCode)
{
    // Codes outside these ranges, such as 11, 12 or -1, change nothing: a SENDING report stays
    // SENDING.
    if (errorCode == 0)
        setState(DONE);
    else if (errorCode == 7)
        setState(PENDING);
    else if ((errorCode >= 1 && errorCode <= 6) || (errorCode >= 8 && errorCode <= 10) ||
        (errorCode >= 13 && errorCode <= 17))
        setState(FAILED);
}

GameCenterTransaction_Leaderboard::GameCenterTransaction_Leaderboard() : m_leaderboard(nullptr), m_score(0) { }

GameCenterTransaction_Leaderboard::~GameCenterTransaction_Leaderboard()
{
    // The report owns this string, so whatever sets it must allocate from MEM_MAIN.
    memFree(MEM_MAIN, m_leaderboard);
}

GameCenterTransaction_Achievement::GameCenterTransaction_Achievement() : m_achievement(nullptr), m_percent(0.0f) { }

GameCenterTransaction_Achievement::~GameCenterTransaction_Achievement()
{
    memFree(MEM_MAIN, m_achievement);
}

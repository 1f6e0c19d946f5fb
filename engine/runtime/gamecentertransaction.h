#pragma once

#include <cstdint>

#include "engine/runtime/object.h"

// One report waiting for Game Center: a child of a profile's settings,
// stored with them, so a report the player earned outlives the run that
// queued it. Names are given without the application's prefix.
class GameCenterTransaction : public Object {
public:
    enum State : uint32_t { PENDING = 0, SENDING = 1, DONE = 2, FAILED = 3 };

    static objType s_type;

    GameCenterTransaction();
    // The platform drops any answer still to come for it.
    ~GameCenterTransaction() override;
    objType* getType() const override { return &s_type; }

    // Under the settings lock: the save-game writer walks the queue too.
    void setState(uint32_t state);
    // Game Center's answer: 0 accepted; error 7 (invalid player) sends it
    // again, 1-6, 8-10 and 13-17 fail it, any other leaves it sending.
    void answer(int errorCode);

    uint32_t m_state;
};

class GameCenterTransaction_Leaderboard : public GameCenterTransaction {
public:
    static objType s_type;

    GameCenterTransaction_Leaderboard();
    ~GameCenterTransaction_Leaderboard() override;
    objType* getType() const override { return &s_type; }

    char* m_leaderboard;
    int64_t m_score;
};

class GameCenterTransaction_Achievement : public GameCenterTransaction {
public:
    static objType s_type;

    GameCenterTransaction_Achievement();
    ~GameCenterTransaction_Achievement() override;
    objType* getType() const override { return &s_type; }

    char* m_achievement;
    float m_percent;
};

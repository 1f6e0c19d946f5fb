#pragma once

#include <cstdint>

#include "game/client/gegamevisual.h"

struct gameCollapse;
struct gamePowerup;

// The burst of a collapsing group; its effects draw everything. When the
// last of them has ended it clears the record's live bit, which hands the
// pool entry back to the server.
class geGameCollapse : public geGameVisual {
public:
    enum { TYPES = 27 };
    static objType s_type;
    static int32_t s_effects[TYPES];

    static bool s_init();
    static void s_shutdown();

    objType* getType() const override { return &s_type; }
    using geGameVisual::bindData;
    void bindData(int index, gameCollapse* record) { geGameVisual::bindData(record, index); }
    int preUpdate(float frameTime) override;

protected:
    const char* nameFormat() const override { return "Collapse_%d"; }
    int recordLive() const override;
    int32_t recordType() const override;
    void mirror(float) override { }
};

// A falling powerup or reward with its idle and catch effects; once they
// have ended it clears the record's live bit for the server to reuse.
class geGamePowerup : public geGameVisual {
public:
    enum { TYPES = 46 };
    static objType s_type;
    static int32_t s_idle[TYPES];
    static int32_t s_catch[TYPES];

    static bool s_init();
    static void s_shutdown();

    objType* getType() const override { return &s_type; }
    using geGameVisual::bindData;
    void bindData(int index, gamePowerup* record) { geGameVisual::bindData(record, index); }
    int preUpdate(float frameTime) override;
    int catchPlayed() const { return m_catchPlayed; }

protected:
    const char* nameFormat() const override { return "Powerup_%d"; }
    int recordLive() const override;
    int32_t recordType() const override;
    void mirror(float) override { }

private:
    int m_catchPlayed = 0;
};

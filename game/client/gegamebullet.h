/*
 * Declares the two visuals that follow a ball record and a score record of the play field. The
 * static tables are shared by all objects of a class and lie between s_init and s_shutdown; the
 * members hold only what a single object animates. A record is attached through bindData, after
 * which preUpdate and computeLocalMatrix read it each frame.
 */
#pragma once

#include <cstdint>

#include "game/client/geclassfile.h"
#include "game/client/gegamevisual.h"

struct gameBullet;
struct gameScoreText;

// A ball on its way from the shooter (or waiting in it), one per bullet slot.
class geGameBullet : public geGameVisual {
public:
    enum { TYPES = 27 };
    // Art of one piece type; -1 in sprite or idle means there is none, and preUpdate then leaves
    // that part out.
    struct Resource {
        int32_t sprite;
        float size[2];
        int32_t frames;
        int32_t idle;
    };
    static objType s_type;
    static Resource s_resources[TYPES];
    static char s_layers[2][geClassFile::LAYER_NAME_SIZE];
    static int32_t s_debugFont;
    // While zero, preUpdate hides the id text every frame.
    static int s_debug;
    // Played once on the bullet as it leaves the shooter; -1: none.
    static int32_t s_launchEffect;

    static bool s_init();
    static void s_shutdown();

    geGameBullet();
    objType* getType() const override { return &s_type; }
    using geGameVisual::bindData;
    // Mind the order: the base takes the record first and the slot second.
    void bindData(int slot, gameBullet* record) { geGameVisual::bindData(record, slot); }
    int preUpdate(float frameTime) override;
    void computeLocalMatrix() override;

    const float* colour() const { return m_colour; }
    float frameDuration() const { return m_duration; }
    int reversed() const { return m_reverse; }

protected:
    const char* nameFormat() const override { return "Bullet_%d"; }
    int recordLive() const override;
    int32_t recordType() const override;
    void mirror(float) override { }

private:
    // Seconds since the last sprite frame step; it can go briefly negative when a type is set up.
    float m_clock = 0.0f;
    float m_duration = 0.0f;
    // Flight state of the previous frame, kept to notice the launch.
    bool m_inFlight = false;
    int m_reverse = 0;
    float m_colour[4] = {1, 1, 1, 1};
    float m_idColour[4] = {0, 0, 0, 1};
    uint32_t m_blend = BLEND_BLEND;
};

// A floating score text; it shrinks away over the last quarter of its life.
class geGameScore : public geGameVisual {
public:
    enum { TYPES = 27 };
    static objType s_type;
    static int32_t s_fonts[TYPES];
    static float s_colours[TYPES][4];
    // Distance between lines of a score in the type's font, 0 until loaded.
    static float s_lineHeights[TYPES];
    static char s_layer[geClassFile::LAYER_NAME_SIZE];

    static bool s_init();
    static void s_shutdown();

    geGameScore();
    objType* getType() const override { return &s_type; }
    using geGameVisual::bindData;
    void bindData(int index, gameScoreText* record) { geGameVisual::bindData(record, index); }
    int preUpdate(float frameTime) override;
    void computeLocalMatrix() override;
    const float* textColour() const { return m_colour; }

protected:
    const char* nameFormat() const override { return "Score_%d"; }
    int recordLive() const override;
    int32_t recordType() const override;
    void mirror(float) override { }

private:
    float m_colour[4] = {1, 1, 1, 1};
    uint32_t m_blend = BLEND_BLEND;
};

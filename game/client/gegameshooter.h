/*
 * Carries data both ways between one player and the server. A bound gameShooter record comes in
 * and is turned into sprites, while the static input handlers and s_post send the player's actions
 * out. The class fills in the geGameVisual hooks so that a bound record counts as live and has one
 * constant type, and it overrides preUpdate for its own work. Assets and sizes sit in one static
 * Resources, while colours, clocks and matrices belong to the instance.
 */
#pragma once

#include <cstdint>

#include "engine/input/inplistener.h"
#include "game/client/geclassfile.h"
#include "game/client/gegamevisual.h"

class inpContext;
struct inpItem;
struct gameShooter;

// The player's shooter: body leaning with its movement, shadow, the foot
// holding the next ball, the speed-shot beam and the aiming reticles, all
// coloured after the current and next ball. Its input context turns keys,
// mouse and controllers into the game's aim, fire and swap messages.
class geGameShooter : public geGameVisual {
public:
    // SLOT_COUNT comes out at 6, while layers, m_local and m_world have five entries. A slot
    // number therefore cannot index them directly: RETICLE_NEXT is 5 and their last index is 4.
    enum Slot { BODY = 0, FOOT, SHADOW, BEAM, RETICLE, RETICLE_NEXT, SLOT_COUNT };
    enum { TYPES = 27 };

    struct Resources {
        int32_t body;
        int32_t bodyFrames;
        float bodySize[2];
        float velocity[2];  // Vmin, Vmax
        float smoothingFrames;
        float offsetY;
        int32_t shadow;
        float shadowOffset[3];
        int32_t footUnknown;
        int32_t foot[TYPES];
        float footOffset[3];
        int32_t beam;
        float beamSize[2];
        int32_t beamEffect;
        float colorLerpDelay;
        int32_t netEffect;
        char layers[5][geClassFile::LAYER_NAME_SIZE];
        int32_t reticle;
        float reticleSize[2];
        int32_t reticleNext;
        float reticleNextSize[2];
        // Rows hold three components while the colour members hold four, so a row says nothing
        // about the fourth. Valid rows are 0 to 26.
        float reticleColours[TYPES][3];
    };

    static objType s_type;
    static Resources s_res;

    static bool s_init();
    static void s_shutdown();

    geGameShooter();
    ~geGameShooter() override;

    objType* getType() const override { return &s_type; }
    using geGameVisual::bindData;
    // Passing the pointer first selects the virtual overload below, so this forwards once and does
    // not call itself.
    void bindData(int player, gameShooter* record) { bindData(record, player); }
    // Also names the shooter after its player and restarts its lean.
    void bindData(void* record, int32_t player) override;
    int pushInput(float width, float height);
    void popInput();
    inpContext* getInputContext() override;
    static inpContext* s_inputContext();

    int preUpdate(float frameTime) override;
    void computeLocalMatrix() override;
    void updateWorldMatrix() override;

    // Input handlers (the listener is the shooter).
    static int s_onMoveAxis(int user, inpListener* listener, inpItem* item, float x, float y);
    static int s_onMoveStick(int user, inpListener* listener, inpItem* item, float x, float y);
    static int s_onSlideLeft(int user, inpListener* listener, inpItem* item, float value);
    static int s_onSlideRight(int user, inpListener* listener, inpItem* item, float value);
    static int s_onMoveLeft(int user, inpListener* listener, inpItem* item, int pressed);
    static int s_onMoveRight(int user, inpListener* listener, inpItem* item, int pressed);
    static int s_onSwap(int user, inpListener* listener, inpItem* item, int pressed);
    static int s_onFire(int user, inpListener* listener, inpItem* item, int pressed);
    static int s_onDebugVisuals(int user, inpListener* listener, inpItem* item, int pressed);
    static void s_createInputContext();

    // Posts an input message to the server: first word 0, the value's bits next.
    static void s_post(int type, float value);

    int isInputBound() const { return m_inputBound; }
    float smoothedVelocity() const { return m_velocity; }
    // Hands out the member array itself, so the contents change with the shooter and the pointer
    // must not outlive it.
    const float* reticleColour() const { return m_reticleColour; }
    const float* currentColour() const { return m_current; }
    const float* bodyColour() const { return m_bodyColour; }
    float slideLeft() const { return m_slideLeft; }
    float slideRight() const { return m_slideRight; }

protected:
    const char* nameFormat() const override { return "Player_%d"; }
    // Makes the base rename on each non-null bind: a shooter bound as 0 and then as 1 goes from
    // "Player_0" to "Player_1".
    int renameAlways() const override { return 1; }
    int recordLive() const override { return 1; }
    // Never -1, so with recordLive() at 1 the base's preUpdate does not take its dead-record
    // branch while a record is bound.
    int32_t recordType() const override { return 0; }
    void mirror(float) override { }

private:
    int32_t bodyFrame(float u) const;
    void startLerp(float* clock, float* from, const float* current);

    int m_inputBound = 0;
    int32_t m_clientId = -1;
    float m_frameSize[2] = {0, 0};
    // The -1 values lie outside the 0 to 26 that index the TYPES tables, so they match no real
    // entry.
    int32_t m_lastCurrent = -1, m_lastNext = -1, m_lastMode = 0, m_lastFoot = -1;
    int32_t m_player = 0;
    // Neither matrix array has an initialiser here, unlike the fields around them, so both must be
    // written before they are read.
    float m_local[5][16];
    float m_world[5][16];
    float m_currentClock = 0.0f, m_nextClock = 0.0f;
    float m_current[4] = {1, 1, 1, 0};
    float m_reticleColour[4] = {1, 1, 1, 1};
    float m_next[4] = {1, 1, 1, 1};
    // Each pair starts equal to its colour, so blending between the two gives the starting colour
    // at any clock value.
    float m_currentFrom[4] = {1, 1, 1, 0}, m_currentTo[4] = {1, 1, 1, 0};
    float m_nextFrom[4] = {1, 1, 1, 1}, m_nextTo[4] = {1, 1, 1, 1};
    [[maybe_unused]] float m_fieldSize[2] = {1024.0f, 768.0f};
    float m_velocity = 0.0f;
    float m_slideLeft = 0.0f, m_slideRight = 0.0f;
    int m_netShown = 0;
    float m_bodyColour[4] = {1, 1, 1, 1};
    float m_beamColour[4] = {1, 1, 1, 0};
    uint32_t m_blend[2] = {BLEND_BLEND, BLEND_MUL};
};

/*
 * Declares a ball visual whose sprite data, vise effects and layer names sit in static tables
 * shared by all balls, while colours, matrices and the animation clock belong to each object. The
 * const getters hand out pointers into the object's own arrays, so those pointers last no longer
 * than the ball itself.
 */
#pragma once

#include <cstdint>

#include "game/client/geclassfile.h"
#include "game/client/gegamevisual.h"

struct gamePiece;

// The ball of one pooled chain piece: sprite set and sprite by type, roll
// animation, the vise at a chain's head, shadow and reflection, the fade of
// a hidden stretch, all placed at the record's path position.
class geGamePiece : public geGameVisual {
public:
    enum Slot { SPHERE = 0, SHADOW, REFLECT, VISE, STATE, GAP, BLTID, CCHECK, SLOT_COUNT };
    enum { SETS = 2, TYPES = 27, VISE_STATES = 9 };

    struct Resource {
        int32_t sphere;
        int32_t shadow;
        int32_t reflect;
        float size[2];
        int32_t frames;
        float frameDuration;
        int32_t idle;
        int32_t turns;
        float framesPerRadian;
    };

    static objType s_type;
    static Resource s_resources[SETS][TYPES];
    static int32_t s_viseEffects[VISE_STATES];
    static char s_layers[4][geClassFile::LAYER_NAME_SIZE];
    static int32_t s_debugFont;
    static int s_debug;

    static bool s_init();
    static void s_shutdown();

    geGamePiece();
    ~geGamePiece() override;

    objType* getType() const override { return &s_type; }
    using geGameVisual::bindData;
    // On its own this overload would hide the base's methods of the same name; the using line
    // keeps them callable.
    void bindData(gamePiece* record);
    int preUpdate(float frameTime) override;
    const char* getStateName() const override;
    virtual void updateLocalMatrix();
    void computeLocalMatrix() override;
    void updateWorldMatrix() override;

    const gamePiece* record() const { return static_cast<const gamePiece*>(m_record); }
    const float* sphereColour() const { return m_colours[0]; }
    const float* reflectColour() const { return m_colours[1]; }
    const float* sphereWorld() const { return m_world[0]; }
    int32_t lastSet() const { return m_lastSet; }

protected:
    const char* nameFormat() const override { return "Ball_%d"; }
    int renameAlways() const override { return 1; }
    int recordLive() const override;
    int32_t recordType() const override;
    void mirror(float) override { }

private:
    void reset();
    void animateVise(gamePiece* piece, const Resource& res, float dt);
    void ensureViseEffect(int state);
    // The member pointer names the Resource field to look at, so one helper can serve sphere,
    // shadow or reflect.
    static int setOf(int recordSet, int type, int32_t Resource::*field);

    bool m_live;
    float m_clock;
    mutable bool m_hidden;
    // Index 1 is the reflection here but the shadow in m_local, so an index must not be carried
    // from one array to the other.
    float m_colours[3][4];  // sphere, reflection, shadow
    float m_local[3][16];  // sphere, shadow, reflection
    float m_world[3][16];
    int32_t m_lastSet;
    int32_t m_sphereEntrySet;
    uint32_t m_blend[2];
    float m_debugColours[5][4];
};

#pragma once

#include <cstdint>

#include "engine/scene/objscene.h"

class AppProfile;

// A scene object placed by a position, a rotation and a scale. Its local and
// world matrices are brought up to date at the start of every frame, before
// its effects and children run, so render-node descriptions may point
// straight at the world matrix. Matrices are row-major for row vectors
// (a point p becomes p * M); in memory that is the layout the scene graph
// reads, with the translation in elements 12 to 14.
class geObject : public objScene {
public:
    enum Flags : uint8_t { LOCAL_DIRTY = 1, WORLD_DIRTY = 2 };

    static objType s_type;

    geObject();
    ~geObject() override;

    objType* getType() const override { return &s_type; }
    int preUpdate(float frameTime) override;

    virtual void computeLocalMatrix();
    virtual void updateWorldMatrix();

    // The matrix the world matrix is built from: the nearest ancestor that
    // keeps a world matrix of its own (a geObject or a widget), through
    // plain scene objects; the identity when there is none.
    const float* getParentWorldMatrix() const;

    int setPosition(const float* value, int count);
    int setRotation(const float* value, int count);
    int setScale(const float* value, int count);
    int setPosition(float x, float y, float z);
    int setScale(float x, float y, float z);

    const float* position() const { return m_position; }
    const float* rotation() const { return m_rotation; }
    const float* scale() const { return m_scale; }
    uint8_t matrixFlags() const { return m_flags; }
    void markWorldDirty() { m_flags |= WORLD_DIRTY; }

    // The "Autoplay" setting of the profile of the object's client; 0 without
    // client or profile.
    int isAutoplay();
    // The settings of the profile bound to the object's client, or null.
    AppProfile* getAppProfile();
    // The settings of the profile the running engine's profile list binds
    // to the client id, or null.
    static AppProfile* s_getAppProfile(int32_t clientId);

    // Row-major products for row vectors: out = a * b; out may alias either.
    static void s_multiply(float* out, const float* a, const float* b);
    static void s_identity(float* m);
    static void s_translation(float* m, float x, float y, float z);
    static void s_scaling(float* m, float x, float y, float z);
    static void s_rotationZ(float* m, float angle);

protected:
    friend void geObjectDeclare(objType* type);

    float m_position[3];
    float m_rotation[3];
    float m_scale[3];
    uint8_t m_flags;
};

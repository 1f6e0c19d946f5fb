/*
 * Places scene objects by position, rotation and scale, and finds the profile settings of an
 * object's client. The setters store values and raise LOCAL_DIRTY; the matrices stay as they were
 * until preUpdate. There a dirty local matrix is rebuilt first, then the world matrix from it and
 * the parent's, and then the placed descendants are marked so that they rebuild in their own
 * preUpdate. Matrix products take row vectors, so the factor on the left applies first.
 */
#include "engine/scene/geobject.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/runtime/appprofile.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilelist.h"

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kOnes[3] = {1.0f, 1.0f, 1.0f};

// Widgets keep their own world matrix but live above this library, so their
// class is found by name once the type table exists; the record is a static
// of its class, so the first find holds for the program's life.
const objType* widgetType()
{
    // Atomic: whichever thread asks first may fill it in.
    static std::atomic<const objType*> found(nullptr);
    // Relaxed order is enough because threads that race here find and store the same static
    // record. A null result is not kept as final, so the search repeats until the class is
    // registered.
    const objType* type = found.load(std::memory_order_relaxed);
    if (!type) {
        type = objType::s_findType("uiWidget");
        found.store(type, std::memory_order_relaxed);
    }
    return type;
}

}  // namespace

void geObjectDeclare(objType* type)
{
    // The setters are registered with the properties so that a write by name also raises
    // LOCAL_DIRTY.
    type->addArray("pos", OBJ_FLOAT, OBJ_OFFSET(geObject, m_position), 3, nullptr,
        objSetter<static_cast<int (geObject::*)(const float*, int)>(&geObject::setPosition)>);
    type->addArray("rot", OBJ_FLOAT, OBJ_OFFSET(geObject, m_rotation), 3, nullptr, objSetter<&geObject::setRotation>);
    type->addArray("scale", OBJ_FLOAT, OBJ_OFFSET(geObject, m_scale), 3, kOnes,
        objSetter<static_cast<int (geObject::*)(const float*, int)>(&geObject::setScale)>);
}

objType geObject::s_type("geObject", &objScene::s_type, objCreate<geObject>, geObjectDeclare);

// Both flags start raised, so the first preUpdate builds the matrices, which are not filled in
// here.
geObject::geObject() : m_flags(LOCAL_DIRTY | WORLD_DIRTY)
{
    memset(m_position, 0, sizeof(m_position));
    memset(m_rotation, 0, sizeof(m_rotation));
    memcpy(m_scale, kOnes, sizeof(m_scale));
}

geObject::~geObject() = default;

// ---- matrix helpers ----

void geObject::s_multiply(float* out, const float* a, const float* b)
{
    // Each row of a read once, and unsigned indexes: a frame makes many of
    // these, and the sanitizer build checks every read and every signed sum.
    float r[16];
    for (unsigned int row = 0; row < 16; row += 4) {
        const float x0 = a[row], x1 = a[row + 1], x2 = a[row + 2], x3 = a[row + 3];
        for (unsigned int c = 0; c < 4; ++c)
            r[row + c] = x0 * b[c] + x1 * b[4 + c] + x2 * b[8 + c] + x3 * b[12 + c];
    }
    // The result is built in r and copied last, because writing out directly would spoil a or b
    // when they share its memory.
    memcpy(out, r, sizeof(r));
}

void geObject::s_identity(float* m)
{
    memcpy(m, kIdentity, sizeof(kIdentity));
}

void geObject::s_translation(float* m, float x, float y, float z)
{
    s_identity(m);
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

void geObject::s_scaling(float* m, float x, float y, float z)
{
    s_identity(m);
    m[0] = x;
    m[5] = y;
    m[10] = z;
}

void geObject::s_rotationZ(float* m, float angle)
{
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    s_identity(m);
    // A positive angle turns x towards y: at a quarter turn c is 0 and s is 1, so the row vector
    // (1, 0, 0) becomes (0, 1, 0).
    m[0] = c;
    m[1] = s;
    m[4] = -s;
    m[5] = c;
}

// ---- properties ----

int geObject::setPosition(const float* value, int count)
{
    // A count below 3 leaves the remaining components as they were: a count of 1 changes x and
    // keeps y and z.
    for (int i = 0; i < 3 && i < count; ++i)
        m_position[i] = value[i];
    m_flags |= LOCAL_DIRTY;
    return 1;
}

int geObject::setRotation(const float* value, int count)
{
    for (int i = 0; i < 3 && i < count; ++i)
        m_rotation[i] = value[i];
    m_flags |= LOCAL_DIRTY;
    return 1;
}

int geObject::setScale(const float* value, int count)
{
    for (int i = 0; i < 3 && i < count; ++i)
        m_scale[i] = value[i];
    m_flags |= LOCAL_DIRTY;
    return 1;
}

int geObject::setPosition(float x, float y, float z)
{
    const float v[3] = {x, y, z};
    return setPosition(v, 3);
}

int geObject::setScale(float x, float y, float z)
{
    const float v[3] = {x, y, z};
    return setScale(v, 3);
}

// ---- matrices ----

void geObject::computeLocalMatrix()
{
    float* m = m_localMatrix;
    // The y angle is negated before its sine and cosine are taken, so anything that rebuilds this
    // rotation elsewhere must flip the same sign.
    const double rx = m_rotation[0], ry = -static_cast<double>(m_rotation[1]), rz = m_rotation[2];
    const float SX = static_cast<float>(std::sin(rx)), CX = static_cast<float>(std::cos(rx));
    const float SY = static_cast<float>(std::sin(ry)), CY = static_cast<float>(std::cos(ry));
    const float SZ = static_cast<float>(std::sin(rz)), CZ = static_cast<float>(std::cos(rz));
    // This is the product of the turns about z, then x, then y, written out for row vectors.
    const float r[16] = {CY * CZ + SY * SX * SZ, CX * SZ, CY * SX * SZ - SY * CZ, 0, SY * SX * CZ - CY * SZ, CX * CZ,
        CY * SX * CZ + SY * SZ, 0, SY * CX, -SX, CY * CX, 0, 0, 0, 0, 1};
    float s[16];
    s_scaling(s, m_scale[0], m_scale[1], m_scale[2]);
    // Scale comes before rotation, so it acts along the object's own axes. With scale (2, 1, 1)
    // and a quarter turn about z, the point (1, 0, 0) becomes (2, 0, 0) and then (0, 2, 0), before
    // the position is added.
    s_multiply(m, s, r);
    // Neither factor has a translation and both end in 1, so m[12] to m[14] are 0 here and m[15]
    // is 1: the sums store the position itself.
    m[12] += m_position[0] * m[15];
    m[13] += m_position[1] * m[15];
    m[14] += m_position[2] * m[15];
    m_flags &= ~LOCAL_DIRTY;
}

void geObject::updateWorldMatrix()
{
    // The local matrix is on the left so that a point is placed within the parent first and then
    // moved with it.
    s_multiply(m_worldMatrix, m_localMatrix, getParentWorldMatrix());
    m_flags &= ~WORLD_DIRTY;
}

const float* geObject::getParentWorldMatrix() const
{
    const objType* widget = widgetType();
    const float* lastPlain = kIdentity;
    for (Object* a = getParent(); a; a = a->getParent()) {
        const objType* type = a->getType();
        // An ancestor outside the scene classes ends the walk with the matrix of the highest plain
        // scene object passed, or the identity if there was none. Running out of ancestors gives
        // the identity.
        if (!type->isA(&objScene::s_type))
            return lastPlain;
        objScene* scene = static_cast<objScene*>(a);
        if (type->isA(&s_type) || (widget && type->isA(widget)))
            return scene->worldMatrix();
        lastPlain = scene->worldMatrix();
    }
    return kIdentity;
}

// Placed descendants build on this matrix, also those below plain scene
// objects, which pass it through unchanged.
static void markChildrenDirty(Object* parent)
{
    for (const ObjectNode* n = parent->firstChildNode(); n; n = n->next) {
        Object* child = n->child;
        if (!child)
            continue;
        // A geObject is also an objScene, so it must be tested first. The walk stops at it,
        // because it marks its own descendants when it rebuilds its world matrix.
        if (child->getType()->isA(&geObject::s_type))
            static_cast<geObject*>(child)->markWorldDirty();
        else if (child->getType()->isA(&objScene::s_type))
            markChildrenDirty(child);
    }
}

int geObject::preUpdate(float frameTime)
{
    Object* parent = getParent();
    if (m_flags & LOCAL_DIRTY) {
        computeLocalMatrix();
        // The world matrix is derived from the local one, so a new local matrix makes it stale
        // too.
        m_flags |= WORLD_DIRTY;
        if (!parent) {
            // A root's world matrix is its local one; its children still follow.
            memcpy(m_worldMatrix, m_localMatrix, sizeof(m_worldMatrix));
            m_flags &= ~WORLD_DIRTY;
            markChildrenDirty(this);
        }
    }
    // Also reached with a clean local matrix, when an ancestor moved and marked this object. The
    // local matrix is then reused as it is.
    if (parent && (m_flags & WORLD_DIRTY)) {
        updateWorldMatrix();
        markChildrenDirty(this);
    }
    // Left until last so that what the base update runs sees this frame's matrices.
    return objEffectBase::preUpdate(frameTime);
}

// ---- profile ----

AppProfile* geObject::s_getAppProfile(int32_t clientId)
{
    Engine* engine = Engine::s_instance();
    ProfileList* list = engine ? engine->profileList() : nullptr;
    // Negative ids stand for no client and match no profile.
    if (!list || clientId < 0)
        return nullptr;
    for (const ObjectNode* n = list->firstChildNode(); n; n = n->next) {
        if (!n->child || !n->child->getType()->isA(&Profile::s_type))
            continue;
        Profile* profile = static_cast<Profile*>(n->child);
        // The first profile bound to the client wins. Its settings are passed on as they are, so
        // callers test the result for null.
        if (profile->getClient() == clientId)
            return profile->getSettings();
    }
    return nullptr;
}

AppProfile* geObject::getAppProfile()
{
    return s_getAppProfile(getClientId());
}

int geObject::isAutoplay()
{
    AppProfile* settings = getAppProfile();
    return (settings && settings->m_autoplay) ? 1 : 0;
}

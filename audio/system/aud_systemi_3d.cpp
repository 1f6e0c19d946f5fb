/*
 * Turns a speaker mode into placed speakers and a clockwise ring of them, and stores the 3D
 * settings and listener state. applySpeakerMode writes the mode and channel count into the DSP
 * settings, marks the speakers of that mode's table active and calls rebuildSpeakerRing, which
 * sorts them and derives directions, ring positions and how neighbours relate. The listener
 * setters write into mListeners and raise a moved flag that stays up until clearListenerMoves.
 */
#include "audio/system/aud_systemi.h"

#include <cmath>

namespace AUD {

namespace {

// The ring runs clockwise from front left at 0 past straight ahead at 1, right at 3 and back left
// at 6 to left at 7, and closes at 8, so opposite speakers are 4 apart. id is the index into
// mSpeakers.
struct Placement {
    int id;
    float x, z;
    float ring;
};

const Placement s_stereo[] = {{0, -1.0f, 0.0f, 7.0f}, {1, 1.0f, 0.0f, 3.0f}};
const Placement s_quad[] = {
    {0, -1.0f, 1.0f, 0.0f}, {1, 1.0f, 1.0f, 2.0f}, {4, -1.0f, -1.0f, 6.0f}, {5, 1.0f, -1.0f, 4.0f}};
const Placement s_surround[] = {{0, -1.0f, 1.0f, 0.0f}, {1, 1.0f, 1.0f, 2.0f}, {2, 0.0f, 1.0f, 1.0f},
    {4, -1.0f, -1.0f, 6.0f}, {5, 1.0f, -1.0f, 4.0f}};
// Ring positions are measured along the edge of a square, not by angle: x 0.5 and z 0.866 give 1 +
// 0.5 / 0.866, about 1.577.
const Placement s_seven[] = {{0, -0.5f, 0.866f, 0.4226328f}, {1, 0.5f, 0.866f, 1.5773672f}, {2, 0.0f, 1.0f, 1.0f},
    {4, -0.707f, -0.707f, 6.0f}, {5, 0.707f, -0.707f, 4.0f}, {6, -1.0f, 0.0f, 7.0f}, {7, 1.0f, 0.0f, 3.0f}};

struct ModeLayout {
    int channels;  // 0: the mode keeps the channel count
    const Placement* placements;
    int count;
};

template <size_t N> ModeLayout layout(int channels, const Placement (&placements)[N])
{
    return ModeLayout {channels, placements, static_cast<int>(N)};
}

// Mode 0 returns from applySpeakerMode before this is called, so the default serves mode 6 alone.
// Modes 4 and 5 share a table and differ only in channel count.
ModeLayout layoutOf(int mode)
{
    switch (mode) {
    case 1: return ModeLayout {1, nullptr, 0};
    case 2: return layout(2, s_stereo);
    case 3: return layout(4, s_quad);
    case 4: return layout(5, s_surround);
    case 5: return layout(6, s_surround);
    default: return layout(8, s_seven);
    }
}

AUD_VECTOR flatUnit(const AUD_VECTOR& v)
{
    const float length = std::sqrt(v.x * v.x + v.z * v.z);
    if (length == 0.0f)
        return AUD_VECTOR {0.0f, 0.0f, 0.0f};
    return AUD_VECTOR {v.x / length, 0.0f, v.z / length};
}

float ringPositionOf(const AUD_VECTOR& d)
{
    return AUD::ringPositionOf(d.x, d.z);
}

bool isFinite(float value)
{
    return std::isfinite(value);
}

}  // namespace

void SystemI::placeSpeaker(int id, float x, float z, float ringPosition)
{
    Speaker& s = mSpeakers[id];
    s.position = AUD_VECTOR {x, 0.0f, z};
    s.ringPosition = ringPosition;
    s.active = true;
}

AUD_RESULT SystemI::applySpeakerMode(int mode)
{
    if (mode < 0 || mode > 6) {
        // An unknown mode still leaves a stereo layout behind, although the caller gets the error.
        applySpeakerMode(2);
        return AUD_ERR_UNSUPPORTED;
    }
    DSPSettings& settings = mutableSettings();
    settings.speakerMode = mode;
    if (mode == 0)
        return AUD_OK;
    const ModeLayout l = layoutOf(mode);
    settings.outputChannels = l.channels;
    for (int i = 0; i < l.count; ++i) {
        const Placement& p = l.placements[i];
        placeSpeaker(p.id, p.x, p.z, p.ring);
        rebuildSpeakerRing();
    }
    rebuildSpeakerRing();
    return AUD_OK;
}

void SystemI::rebuildSpeakerRing()
{
    const int mode = getSpeakerMode();
    for (const Speaker*& slot : mSpeakerRing)
        slot = nullptr;
    // Mode 4 has five channels, but its back-right speaker is entry 5: like
    // mode 3 it chooses from the first six entries, or that speaker would
    // never be panned to.
    int n = (mode == 3 || mode == 4) ? 6 : getOutputChannels();
    if (n > AUD_MAX_SPEAKERS)
        n = AUD_MAX_SPEAKERS;

    bool picked[AUD_MAX_SPEAKERS] = {};
    int count = 0;
    for (int slot = 0; slot < n; ++slot) {
        int best = -1;
        for (int i = 0; i < n; ++i) {
            const Speaker& s = mSpeakers[i];
            // Entry 3 never joins the ring. Entry 2 may still be active from an earlier mode, as
            // placing speakers does not clear the flag of others, so mode 3 has to skip it by
            // index.
            if (!s.active || i == 3 || (mode == 3 && i == 2) || picked[i] || !(s.ringPosition < 16.0f))
                continue;
            if (best < 0 || s.ringPosition < mSpeakers[best].ringPosition)
                best = i;
        }
        if (best < 0)
            break;
        picked[best] = true;
        mSpeakerRing[count++] = &mSpeakers[best];
    }

    for (int k = 0; k < count; ++k) {
        // The ring holds const pointers, so the speaker is reached again through its id; that
        // works only while each id equals its index in mSpeakers.
        Speaker& s = mSpeakers[mSpeakerRing[k]->id];
        s.direction = flatUnit(s.position);
        s.ringPosition = ringPositionOf(s.direction);
    }
    // Neighbours more than half the ring apart clockwise face each other
    // across the listener instead.
    for (int k = 0; k < count; ++k) {
        Speaker& a = mSpeakers[mSpeakerRing[k]->id];
        Speaker& b = mSpeakers[mSpeakerRing[(k + 1) % count]->id];
        const float ra = a.ringPosition;
        const float rb = b.ringPosition;
        // True when b lies more than 4 clockwise from a, with or without passing 8. Front right at
        // 2 followed by front left at 0 is 6 apart, so the two are turned to 3 and 7. A lone
        // speaker is its own neighbour and is skipped by ra == rb.
        if (ra == rb || !(rb - ra > 4.0f || (ra > rb && ra - rb < 4.0f)))
            continue;
        a.direction = flatUnit(AUD_VECTOR {a.direction.x - b.direction.x, 0.0f, a.direction.z - b.direction.z});
        b.direction = AUD_VECTOR {-a.direction.x, 0.0f, -a.direction.z};
        a.ringPosition = ringPositionOf(a.direction);
        b.ringPosition = ringPositionOf(b.direction);
    }
    for (int k = 0; k < count; ++k) {
        Speaker& a = mSpeakers[mSpeakerRing[k]->id];
        const Speaker& b = *mSpeakerRing[(k + 1) % count];
        if (a.ringPosition == b.ringPosition)
            continue;
        // Opposite speakers, such as stereo at 3 and 7, get false and keep their old winding: the
        // cross product of opposite directions is about 0, so its sign would mean nothing. Front
        // left to front right gives -0.5 - 0.5, so -1.
        a.notOpposite = std::fabs(std::fabs(b.ringPosition - a.ringPosition) - 4.0f) > 0.002f;
        if (a.notOpposite)
            a.winding = (a.direction.x * b.direction.z - b.direction.x * a.direction.z > 0.0f) ? 1.0f : -1.0f;
    }
}

AUD_RESULT SystemI::setSpeakerMode(int mode)
{
    if (mInitialized)
        return AUD_ERR_INITIALIZED;
    return applySpeakerMode(mode);
}

AUD_RESULT SystemI::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    // NaN and infinities are refused with the negative values: either would
    // poison every 3D gain computed from them.
    if (!isFinite(dopplerScale) || !isFinite(distanceFactor) || !isFinite(rolloffScale) || !(distanceFactor > 0.0f) ||
        dopplerScale < 0.0f || rolloffScale < 0.0f)
        return AUD_ERR_INVALID_PARAM;
    mDopplerScale = dopplerScale;
    mDistanceFactor = distanceFactor;
    mRolloffScale = rolloffScale;
    return AUD_OK;
}

AUD_RESULT SystemI::set3DNumListeners(int count)
{
    if (count < 1 || count > AUD_MAX_LISTENERS)
        return AUD_ERR_INVALID_PARAM;
    mNumListeners = count;
    return AUD_OK;
}

AUD_RESULT SystemI::set3DListenerAttributes(
    int index, const AUD_VECTOR* position, const AUD_VECTOR* velocity, const AUD_VECTOR* forward, const AUD_VECTOR* up)
{
    if (index < 0 || index >= AUD_MAX_LISTENERS)
        return AUD_ERR_INVALID_PARAM;
    Listener& l = mListeners[index];
    if (forward)
        l.forward = *forward;
    if (up)
        l.up = *up;
    if (position) {
        if (position->x != l.lastPosition.x || position->y != l.lastPosition.y || position->z != l.lastPosition.z)
            l.moved = true;
        l.position = *position;
        l.lastPosition = *position;
    }
    if (velocity) {
        if (velocity->x != l.previousVelocity.x || velocity->y != l.previousVelocity.y ||
            velocity->z != l.previousVelocity.z)
            l.moved = true;
        l.previousVelocity = l.velocity;
        l.velocity = *velocity;
    }
    // right is up cross forward, worked on copies so the stored vectors keep the host's z. Up (0,
    // 1, 0) with forward (0, 0, 1) gives (1, 0, 0); right-handed, forward (0, 0, -1) gives the
    // same.
    AUD_VECTOR u = l.up;
    AUD_VECTOR f = l.forward;
    if (getInitFlags() & AUD_INIT_3D_RIGHTHANDED) {
        u.z = -u.z;
        f.z = -f.z;
    }
    l.right = AUD_VECTOR {u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x};
    return AUD_OK;
}

// Covers the listeners in use: one beyond mNumListeners keeps its flag until the count includes
// it.
void SystemI::clearListenerMoves()
{
    for (int i = 0; i < mNumListeners; ++i)
        mListeners[i].moved = false;
}

}  // namespace AUD

/*
 * Pans a voice by turning the source position into a direction seen from the listener and that
 * direction into speaker gains. update3D drives it: sourceDirection gives the right and front
 * parts, panColumn fills one table column per source channel, and the table leaves through
 * setSpeakerLevels or setSpeakerMix. The angle is stored before the final setVolume, because a
 * derived voice may read it there to set its filters.
 */
#include "audio/channels/aud_channelrealmanual3d.h"

#include "audio/dsp/aud_dspi.h"

#include <algorithm>
#include <cmath>

namespace AUD {

namespace {

const float SQRT2 = 1.41421356f;

struct SpeakerShape {
    int speakers;  // rows delivered
    int ringSize;
};

// The ring size leaves out the LFE speaker, so 6 rows go with a ring of 5 and 8 rows with a ring
// of 7.
SpeakerShape shapeOf(int mode)
{
    switch (mode) {
    case 2: return {2, 2};
    case 3: return {4, 4};
    case 4: return {5, 5};
    case 5:
    case 7: return {6, 5};
    case 6:
    case 8: return {8, 7};
    default: return {0, 0};
    }
}

}  // namespace

AUD_RESULT ChannelRealManual3D::prepareSound()
{
    mAngle = 0.0f;
    return ChannelReal::prepareSound();
}

AUD_RESULT ChannelRealManual3D::sourceDirection(float* x, float* z) const
{
    *x = *z = 0.0f;
    // Unless there is exactly one listener no single direction exists; x and z stay 0 and
    // panColumn spreads the sound evenly.
    if (mSystem->getNumListeners() != 1)
        return AUD_OK;
    Listener listener;
    const AUD_RESULT result = mSystem->getListener(0, &listener);
    if (result != AUD_OK)
        return result;
    const bool headRelative = (getMode() & MODE_HEADRELATIVE) != 0;
    const AUD_VECTOR& p = mParent->mPosition3D;
    AUD_VECTOR d =
        headRelative ? p : AUD_VECTOR {p.x - listener.position.x, p.y - listener.position.y, p.z - listener.position.z};
    AUD_VECTOR right = headRelative ? AUD_VECTOR {1.0f, 0.0f, 0.0f} : listener.right;
    AUD_VECTOR forward = headRelative ? AUD_VECTOR {0.0f, 0.0f, 1.0f} : listener.forward;
    if (mSystem->isRightHanded()) {
        d.z = -d.z;
        forward.z = -forward.z;
    }
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A source right at the listener keeps a zero vector instead of dividing by zero.
    if (length > 0.0f)
        d = AUD_VECTOR {d.x / length, d.y / length, d.z / length};
    else
        d = AUD_VECTOR {0.0f, 0.0f, 0.0f};
    const float dx = d.x * right.x + d.y * right.y + d.z * right.z;
    const float dz = d.x * forward.x + d.y * forward.y + d.z * forward.z;
    // The direction has length one or zero here, so a larger product comes from listener vectors
    // that are too long. Slight rounding excess is clamped below, which also keeps the acos in
    // update3D within its domain.
    if (std::fabs(dx) > 1.01f || std::fabs(dz) > 1.01f)
        return AUD_ERR_INVALID_VECTOR;
    *x = std::min(1.0f, std::max(-1.0f, dx));
    *z = std::min(1.0f, std::max(-1.0f, dz));
    return AUD_OK;
}

void ChannelRealManual3D::panColumn(LevelTable& levels, int column, float x, float z, int ringSize) const
{
    // No direction: each active speaker except the LFE gets the same gain, about 0.283 for a ring
    // of 5.
    if (x == 0.0f && z == 0.0f) {
        for (int s = 0; s < AUD_MAX_SPEAKERS; ++s)
            if (s != 3 && mSystem->getSpeaker(s).active)
                levels[s][column] = SQRT2 / static_cast<float>(ringSize);
        return;
    }
    // The ring is a list of speakers ended by a null entry.
    const Speaker* const* ring = mSystem->getSpeakerRing();
    int count = 0;
    while (count < AUD_MAX_SPEAKERS && ring[count])
        ++count;
    if (count == 0)
        return;
    if (count == 1) {
        levels[ring[0]->id][column] = 1.0f;
        return;
    }
    const float a = ringPositionOf(x, z);
    for (int k = 0; k < count; ++k) {
        const Speaker& cur = *ring[k];
        const Speaker& next = *ring[(k + 1) % count];
        const float from = cur.ringPosition;
        float to = next.ringPosition;
        if (from == to)
            continue;
        // Ring positions run around a circle of 8, so the closing pair is unrolled. A pair from 7
        // to 1 becomes 7 to 9, and a source at 0.5 is found in it as 8.5.
        if (to < from)
            to += 8.0f;
        if (!((from <= a && a < to) || (from <= a + 8.0f && a + 8.0f < to)))
            continue;
        float gCur, gNext;
        if (cur.notOpposite) {
            // Each gain is the cross product of the source with the other speaker, so it falls to
            // zero when the source points at that other one. Dividing by the norm makes the
            // squares add up to one before the winding factor.
            gCur = x * next.direction.z - z * next.direction.x;
            gNext = z * cur.direction.x - x * cur.direction.z;
            const float norm = std::sqrt(gCur * gCur + gNext * gNext);
            const float scale = norm > 0.0f ? cur.winding / norm : 0.0f;
            gCur *= scale;
            gNext *= scale;
        } else {
            // Constant power across a pair facing each other over the listener.
            const float c = x * cur.direction.x + z * cur.direction.z;
            // With c = 1 the gains are 1 and 0; with c = 0, halfway between, both are about 0.707.
            const float root = std::sqrt(std::max(0.0f, 2.0f - c * c));
            gCur = (root + c) / 2.0f;
            gNext = (root - c) / 2.0f;
        }
        levels[cur.id][column] = gCur;
        levels[next.id][column] = gNext;
        return;
    }
    // No pair encloses the source, for example when the ring positions are all equal, so the whole
    // ring plays at full level.
    for (int k = 0; k < count; ++k)
        levels[ring[k]->id][column] = 1.0f;
}

AUD_RESULT ChannelRealManual3D::update3D()
{
    if (!(getMode() & MODE_3D))
        return AUD_OK;
    int channels = 0;
    if (mSound)
        channels = mSound->ownerChannels();
    else if (mDSP)
        channels = mDSP->getDescription().channels;
    else
        return AUD_ERR_INVALID_HANDLE;
    if (!mParent || !mSystem)
        return AUD_ERR_INVALID_HANDLE;
    // The level table has 16 columns, and a source reporting no channels still gets one.
    channels = std::max(1, std::min(channels, 16));
    float x = 0.0f, z = 0.0f;
    const AUD_RESULT result = sourceDirection(&x, &z);
    if (result != AUD_OK)
        return result;
    // Degrees from 0 in front to 180 behind; left and right give the same angle.
    mAngle = std::acos(z) * 57.29578f;
    setFrequency(mParent->mFrequency);
    const int mode = mSystem->getSpeakerMode();
    if (mode >= 2) {
        const SpeakerShape shape = shapeOf(mode);
        LevelTable levels = {};
        // The LFE is not panned: its level comes from the channel's own speaker mix.
        const float lfe = mParent->mSpeakerMix[3];
        if (mSystem->getSpeaker(3).active)
            for (int c = 0; c < channels; ++c)
                levels[3][c] = lfe;
        for (int c = 0; c < channels; ++c)
            panColumn(levels, c, x, z, shape.ringSize);
        if (channels > 1) {
            for (int s = 0; s < shape.speakers; ++s)
                setSpeakerLevels(s, levels[s], channels);
        } else
            setSpeakerMix(
                levels[0][0], levels[1][0], levels[2][0], lfe, levels[4][0], levels[5][0], levels[6][0], levels[7][0]);
    }
    return setVolume(mParent->mVolume);
}

}  // namespace AUD

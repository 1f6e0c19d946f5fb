/*
 * Turns a channel's 3D position, velocity, distance range and cone into a distance gain, a cone
 * gain and a doppler factor. The setters need a first voice in 3D mode; they store their values
 * and raise FLAG_3D_CHANGED to mark them as new. calculate3D then measures the channel against the
 * system's listeners, asks rolloffGain and coneGain about the nearest one, and stores the three
 * results as members. It sends nothing to the voices itself and leaves the flag raised.
 */
#include "audio/channels/aud_channeli.h"

#include "audio/channels/aud_channelreal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace AUD {

namespace {

const unsigned int ROLLOFF_INVERSE = 0x100000;
const unsigned int ROLLOFF_LINEAR = 0x200000;
const unsigned int ROLLOFF_LINEARSQUARE = 0x400000;
const unsigned int ROLLOFF_CUSTOM = 0x4000000;
const unsigned int ROLLOFF_BITS = ROLLOFF_INVERSE | ROLLOFF_LINEAR | ROLLOFF_LINEARSQUARE | ROLLOFF_CUSTOM;
const float RADIANS_TO_DEGREES = 57.29578f;

bool sameVector(const AUD_VECTOR& a, const AUD_VECTOR& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

AUD_VECTOR minus(const AUD_VECTOR& a, const AUD_VECTOR& b)
{
    return AUD_VECTOR {a.x - b.x, a.y - b.y, a.z - b.z};
}

float dot(const AUD_VECTOR& a, const AUD_VECTOR& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float length(const AUD_VECTOR& a)
{
    return std::sqrt(dot(a, a));
}

// Gain of a custom curve; before its first point the previous gain stays.
float customRolloff(const RolloffPoint* points, int count, float dist, float previous)
{
    // Without a curve the gain is full, so distance has no effect.
    if (!points || count <= 0)
        return 1.0f;
    // From the last point outward the gain holds that point's volume.
    if (dist >= points[count - 1].distance)
        return points[count - 1].volume;
    for (int i = 1; i < count; ++i) {
        const RolloffPoint& a = points[i - 1];
        const RolloffPoint& b = points[i];
        // The range is half open, so two points at the same distance never match and the division
        // below can't be by zero. With points (10, 1.0) and (20, 0.5), a distance of 15 gives t =
        // 0.5 and a gain of 0.75.
        if (a.distance <= dist && dist < b.distance) {
            const float t = (dist - a.distance) / (b.distance - a.distance);
            return (1.0f - t) * a.volume + t * b.volume;
        }
    }
    return previous;
}

}  // namespace

// Either pointer may be null, which leaves that value as it was. The voices are called even when
// neither value differs.
AUD_RESULT ChannelI::set3DAttributes(const AUD_VECTOR* position, const AUD_VECTOR* velocity)
{
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    if (!(voice0()->getMode() & ChannelReal::MODE_3D))
        return AUD_ERR_NEEDS3D;
    // The comparison has to come before the stores below, or no change would ever be seen.
    if ((position && !sameVector(*position, mPosition3D)) || (velocity && !sameVector(*velocity, mVelocity)))
        mFlags |= FLAG_3D_CHANGED;
    if (position)
        mPosition3D = *position;
    if (velocity)
        mVelocity = *velocity;
    return eachVoice([](ChannelReal* v, int) { return v->set3DAttributes(); });
}

AUD_RESULT ChannelI::set3DMinMaxDistance(float minDistance, float maxDistance)
{
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    const unsigned int mode = voice0()->getMode();
    if (!(mode & ChannelReal::MODE_3D))
        return AUD_ERR_NEEDS3D;
    if (minDistance < 0.0f || maxDistance < 0.0f || maxDistance < minDistance)
        return AUD_ERR_INVALID_PARAM;
    // An unchanged range ends here, so neither the flag nor the voices are touched.
    if (minDistance == mMinDistance && maxDistance == mMaxDistance)
        return AUD_OK;
    mMinDistance = minDistance;
    mMaxDistance = maxDistance;
    mFlags |= FLAG_3D_CHANGED;
    // With a rolloff bit or a callback the gain comes from rolloffGain, so the channel is updated
    // and its volume sent again. Otherwise the range goes to the voices.
    if ((mode & ROLLOFF_BITS) || (mSystem && mSystem->getRolloffCallback())) {
        const AUD_RESULT result = update(0, false);
        if (result != AUD_OK)
            return result;
        return setVolume(mVolume, false);
    }
    return eachVoice([](ChannelReal* v, int) { return v->set3DMinMaxDistance(); });
}

AUD_RESULT ChannelI::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume)
{
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    if (!(voice0()->getMode() & ChannelReal::MODE_3D))
        return AUD_ERR_NEEDS3D;
    // Equal angles are accepted: coneGain then returns on one side or the other and never reaches
    // its division by their difference.
    if (insideAngle > outsideAngle)
        return AUD_ERR_INVALID_PARAM;
    mConeInsideAngle = insideAngle;
    mConeOutsideAngle = outsideAngle;
    mConeOutsideVolume = std::min(1.0f, std::max(0.0f, outsideVolume));
    mFlags |= FLAG_3D_CHANGED;
    return AUD_OK;
}

AUD_RESULT ChannelI::set3DConeOrientation(const AUD_VECTOR* orientation)
{
    if (!voice0())
        return AUD_ERR_INVALID_HANDLE;
    if (!(voice0()->getMode() & ChannelReal::MODE_3D))
        return AUD_ERR_NEEDS3D;
    if (!orientation)
        return AUD_ERR_INVALID_PARAM;
    mConeOrientation = *orientation;
    mFlags |= FLAG_3D_CHANGED;
    return AUD_OK;
}

// Works over each 3D voice and each listener, but keeps the gains of the smallest distance found.
// The members for the gains and doppler are written only at the end, so an early return leaves the
// earlier ones in place.
AUD_RESULT ChannelI::calculate3D()
{
    if (!mSystem)
        return AUD_OK;
    // Neutral values, which stand if there is no 3D voice or no listener.
    float distanceGain = 1.0f, cone = 1.0f, doppler = 1.0f;
    float best = FLT_MAX;
    float gain = 1.0f;
    const bool rightHanded = mSystem->isRightHanded();
    const int listeners = mSystem->getNumListeners();
    for (int v = 0; v < mNumRealChannels; ++v) {
        const ChannelReal* voice = mRealChannels[v];
        if (!voice || (voice->getMode() & ChannelReal::MODE_2D))
            continue;
        const unsigned int mode = voice->getMode();
        const bool headRelative = (mode & ChannelReal::MODE_HEADRELATIVE) != 0;
        for (int l = 0; l < listeners; ++l) {
            Listener listener;
            AUD_RESULT result = mSystem->getListener(l, &listener);
            if (result != AUD_OK)
                return result;
            if (!(mFlags & FLAG_3D_CHANGED) && !listener.moved)
                return AUD_OK;
            float dopplerScale = 0.0f, distanceFactor = 1.0f, rolloffScale = 1.0f;
            if ((result = mSystem->get3DSettings(&dopplerScale, &distanceFactor, &rolloffScale)) != AUD_OK)
                return result;
            // A head-relative position is already an offset from the listener, so nothing is
            // subtracted.
            AUD_VECTOR d = headRelative ? mPosition3D : minus(mPosition3D, listener.position);
            // The flip doesn't alter the length. It matters for the cone, where coneGain flips the
            // orientation in the same way.
            if (rightHanded)
                d.z = -d.z;
            const float dist = length(d);
            // The test is strict, so on a tie the first voice and listener win, and with them that
            // voice's rolloff mode.
            if (dist < best) {
                best = dist;
                mDistance = dist;
                gain = rolloffGain(mode, dist, rolloffScale, gain);
                // A callback or a custom curve can return a value outside 0 to 1, so the gain is
                // limited here.
                distanceGain = std::min(1.0f, std::max(0.0f, gain));
                if (mConeOutsideAngle < 360.0f || mConeInsideAngle < 360.0f)
                    cone = coneGain(d, dist, rightHanded);
            }
            // With several listeners there is no single direction of travel to use, so doppler
            // stays at 1.
            if (listeners == 1 && dopplerScale > 0.0f) {
                const AUD_VECTOR velocity = headRelative ? mVelocity : minus(mVelocity, listener.velocity);
                const AUD_VECTOR p = headRelative ? mPosition3D : minus(mPosition3D, listener.position);
                const float span = length(p);
                // The speed along the line from listener to channel, positive when moving away. At
                // zero distance there is no such line and the speed counts as 0.
                const float towards = span > 0.0f ? dot(velocity, p) / span : 0.0f;
                const float sound = 340.0f * distanceFactor;
                // Moving away at 34 with both scales at 1 gives (340 - 34) / 340 = 0.9;
                // approaching at 34 gives 1.1.
                doppler = (sound - towards * dopplerScale) / sound;
            }
            // Moving away at the speed of sound or faster would give zero or less, so the factor
            // is kept just above zero.
            doppler = std::max(doppler, 0.000001f);
        }
    }
    mDistanceGain = distanceGain;
    mConeGain = cone;
    mDopplerFactor = doppler;
    return AUD_OK;
}

// The first rule that applies wins: the callback, then the custom curve, then the minimum
// distance, then the linear or inverse formula. previous is used only by the custom curve, for a
// distance before its first point.
float ChannelI::rolloffGain(unsigned int mode, float dist, float rolloffScale, float previous) const
{
    if (AUD_3D_ROLLOFFCALLBACK callback = mSystem ? mSystem->getRolloffCallback() : nullptr)
        return callback(mHandle, dist);
    if (mode & ROLLOFF_CUSTOM)
        return customRolloff(mRolloff, mRolloffCount, dist, previous);
    if (dist <= mMinDistance)
        return 1.0f;
    // Beyond the maximum the gain stops changing: linear rolloff has reached 0 and inverse rolloff
    // keeps the value it had there.
    float d = std::min(dist, mMaxDistance);
    if (mode & (ROLLOFF_LINEAR | ROLLOFF_LINEARSQUARE)) {
        // With a range of 1 to 11, a distance of 6 gives 5 / 10 = 0.5, or 0.25 squared. An empty
        // range gives 1 instead of dividing by zero.
        const float linear = mMinDistance < mMaxDistance ? (mMaxDistance - d) / (mMaxDistance - mMinDistance) : 1.0f;
        return (mode & ROLLOFF_LINEAR) ? linear : linear * linear;
    }
    // Only the part beyond the minimum is scaled. With a minimum of 1, a distance of 5 and a scale
    // of 2, d becomes 9 and the gain 1/9.
    if (d > 0.0f && d > mMinDistance && rolloffScale != 1.0f)
        d = (d - mMinDistance) * rolloffScale + mMinDistance;
    return mMinDistance / d;
}

// Measures the full cone angle, twice the angle off the axis, to match the inside and outside
// settings. d points from listener to channel, hence the -c: a listener straight ahead gives c =
// -1 and angle 0, one straight behind gives 360.
float ChannelI::coneGain(const AUD_VECTOR& d, float dist, bool rightHanded) const
{
    float angle = 0.0f;
    if (dist > 0.0f) {
        AUD_VECTOR orientation = mConeOrientation;
        if (rightHanded)
            orientation.z = -orientation.z;
        const float c = dot(AUD_VECTOR {d.x / dist, d.y / dist, d.z / dist}, orientation);
        // Rounding, or an orientation longer than one unit, can push c past 1 or -1, where acos
        // has no result. Such values are taken as straight behind or straight ahead.
        if (c > 1.0f)
            angle = 360.0f;
        else if (c < -1.0f)
            angle = 0.0f;
        else
            angle = 2.0f * std::acos(-c) * RADIANS_TO_DEGREES;
    }
    if (angle < mConeInsideAngle)
        return 1.0f;
    if (angle >= mConeOutsideAngle)
        return mConeOutsideVolume;
    // Between the angles the gain slides from 1 to the outside volume. Angles of 90 and 270 with
    // an outside volume of 0.2 give 0.5 + 0.5 * 0.2 = 0.6 at 180.
    const float t = (angle - mConeInsideAngle) / (mConeOutsideAngle - mConeInsideAngle);
    return (1.0f - t) + t * mConeOutsideVolume;
}

}  // namespace AUD

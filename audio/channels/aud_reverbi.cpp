/*
 * Holds reverb settings for several instances, each with an optional DSP unit and a table with one
 * record per channel; the system's own reverbs and the application's zones share this code. After
 * init, settings are clamped and stored whether or not a unit exists; createInstance later makes
 * the unit and brings it up to the stored values, and from then on setProperties forwards only
 * what changed. The channel methods reach their records through recordFor, which does the range
 * checks. For zones, getPresence turns a distance into a gain and a weight, and the accumulate
 * methods with finishMix blend several settings into one.
 */
#include "audio/channels/aud_reverbi.h"

#include "audio/channels/aud_channelsystem.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_memorytracker.h"
#include "audio/core/aud_output.h"
#include "audio/dsp/aud_dspi.h"

#include <cmath>
#include <cstring>

namespace AUD {

namespace {

const int SFX_REVERB_TYPE = 17;

template <class T> T clamp(T value, T lo, T hi)
{
    return value < lo ? lo : (value > hi ? hi : value);
}

// Starts from a full copy, so fields without a range here, such as instance, pass through
// unchanged.
AUD_REVERB_PROPERTIES clamped(const AUD_REVERB_PROPERTIES& p)
{
    AUD_REVERB_PROPERTIES c = p;
    c.environment = clamp(p.environment, -1, 25);
    c.envSize = clamp(p.envSize, 0.0f, 1.0f);
    c.room = clamp(p.room, -10000, 0);
    c.roomHF = clamp(p.roomHF, -10000, 0);
    c.roomLF = clamp(p.roomLF, -10000, 0);
    c.decayTime = clamp(p.decayTime, 0.1f, 20.0f);
    c.decayHFRatio = clamp(p.decayHFRatio, 0.1f, 2.0f);
    c.decayLFRatio = clamp(p.decayLFRatio, 0.1f, 2.0f);
    c.reflections = clamp(p.reflections, -10000, 1000);
    c.reflectionsDelay = clamp(p.reflectionsDelay, 0.0f, 0.3f);
    c.reverb = clamp(p.reverb, -10000, 2000);
    c.reverbDelay = clamp(p.reverbDelay, 0.0f, 0.1f);
    c.modulationTime = clamp(p.modulationTime, 0.04f, 4.0f);
    c.modulationDepth = clamp(p.modulationDepth, 0.0f, 1.0f);
    c.hfReference = clamp(p.hfReference, 1000.0f, 20000.0f);
    c.lfReference = clamp(p.lfReference, 20.0f, 1000.0f);
    c.diffusion = clamp(p.diffusion, 0.0f, 100.0f);
    c.density = clamp(p.density, 0.0f, 100.0f);
    return c;
}

// Turns a level into a linear factor that can be summed: 0 gives 1, 500 gives e, and -10000 gives
// about 2e-9.
float level(int millibels)
{
    return std::exp(0.002f * static_cast<float>(millibels));
}

// The way back from level(): 500 is 1 / 0.002, and scale is applied before the logarithm. A sum of
// 2 with scale 0.5 gives 0. A sum of zero has no logarithm and gives the lowest level clamped()
// allows.
int millibelsOf(float sum, float scale)
{
    return sum > 0.0f ? static_cast<int>(500.0f * std::log(scale * sum) + 0.5f) : -10000;
}

}  // namespace

AUD_REVERB_PROPERTIES defaultReverbProperties(int instance)
{
    // The values are positional and must follow the field order of AUD_REVERB_PROPERTIES.
    // Environment -1 means off for a system reverb.
    return AUD_REVERB_PROPERTIES {instance, -1, 1.0f, -10000, -10000, 0, 1.0f, 1.0f, 1.0f, -2602, 0.007f, 200, 0.011f,
        0.25f, 0.0f, 5000.0f, 250.0f, 0.0f, 0.0f, 0x33F};
}

ReverbI::ReverbI()
{
    // Lets a walk over the zone list get from the node back to this object.
    mNode.owner = this;
    for (int i = 0; i < INSTANCES; ++i)
        mInstances[i] = Instance {nullptr, nullptr, defaultReverbProperties(i)};
}

ReverbI::~ReverbI()
{
    release(false);
}

// Can be called again, since it first releases what an earlier call left. Only the table of
// instance 0 is made here; createInstance makes the others when they are needed.
AUD_RESULT ReverbI::init(ChannelSystem* system, bool zone, int mode)
{
    release(false);
    // Set before makeTable, which asks the system for its channel count.
    mSystem = system;
    mMode = mode;
    for (int i = 0; i < INSTANCES; ++i) {
        const AUD_REVERB_PROPERTIES properties = defaultReverbProperties(i);
        setProperties(&properties);
    }
    if (makeTable(0) != AUD_OK)
        return AUD_ERR_MEMORY;
    mPosition = AUD_VECTOR {0.0f, 0.0f, 0.0f};
    mMinimum = mMaximum = mSpan = 0.0f;
    mZoneGain = 0.0f;
    mZone = zone;
    // The system's own two reverbs are told apart from zones by their address; release and
    // applyToUnit treat them differently.
    mSystemReverb = system && (this == &system->getGlobalReverb() || this == &system->getAmbientReverb());
    return AUD_OK;
}

// Does nothing if the table exists. Without any channels it succeeds but leaves the table null, so
// createInstance tries again later and recordFor refuses access until then.
AUD_RESULT ReverbI::makeTable(int instance)
{
    Instance& in = mInstances[instance];
    if (in.table)
        return AUD_OK;
    const int channels = mSystem ? mSystem->getNumChannels() : 0;
    if (channels <= 0)
        return AUD_OK;
    in.table = static_cast<ChannelRecord*>(
        AUD_Calloc(static_cast<unsigned int>(sizeof(ChannelRecord) * static_cast<size_t>(channels))));
    if (!in.table)
        return AUD_ERR_MEMORY;
    // Bits 4 to 7 of the flags name the instance: 0x10 for instance 0, 0x80 for instance 3.
    for (int c = 0; c < channels; ++c)
        in.table[c] = ChannelRecord {{0, 0, 0x10u << instance, 0}, nullptr, 0.0f};
    return AUD_OK;
}

// Drops tables and units, then leaves the zone list. With freeObject set, the object must have
// come from the library's allocator and must not be touched after the call.
AUD_RESULT ReverbI::release(bool freeObject)
{
    for (int i = 0; i < INSTANCES; ++i) {
        Instance& in = mInstances[i];
        if (in.table)
            AUD_Free(in.table);
        // Cleared before releaseInstance, which would otherwise write to the freed table.
        in.table = nullptr;
        releaseInstance(i);
    }
    // Read before the node is unlinked, because being linked is what marks a zone in use.
    const bool wasZone = !mSystemReverb && mSystem && !mNode.isEmpty();
    mNode.removeNode();
    // Comes after the unlinking, so that the system no longer counts this zone.
    if (wasZone)
        mSystem->reverbZoneReleased();
    if (freeObject) {
        // The destructor calls release once more; without a system that second pass cannot notify
        // it again.
        mSystem = nullptr;
        this->~ReverbI();
        AUD_Free(this);
    }
    return AUD_OK;
}

// The instance field of the argument selects the entry to change. The clamped values are stored
// even without a unit, for createInstance to send later.
AUD_RESULT ReverbI::setProperties(const AUD_REVERB_PROPERTIES* properties)
{
    if (!properties)
        return AUD_ERR_INVALID_PARAM;
    const int i = properties->instance;
    if (i < 0 || i >= INSTANCES)
        return AUD_ERR_REVERB_INSTANCE;
    // A copy, since the entry is overwritten next and applyToUnit needs the old values to find the
    // changes.
    const AUD_REVERB_PROPERTIES previous = mInstances[i].properties;
    mInstances[i].properties = clamped(*properties);
    if (mInstances[i].unit) {
        const AUD_RESULT result = applyToUnit(i, previous);
        if (result != AUD_OK)
            return result;
    }
    // An output with a reverb of its own follows the global reverb.
    Output* output = mSystem && this == &mSystem->getGlobalReverb() ? mSystem->getOutputPlugin() : nullptr;
    // Receives the clamped values, not the caller's, and is reached only when the unit, if there
    // is one, took its changes.
    if (output && output->getDescription().setreverb)
        return output->getDescription().setreverb(output->prepareState(), &mInstances[i].properties);
    return AUD_OK;
}

// Decides whether the unit runs, then sends the parameters that differ from previous. Callers
// store the new properties first, as the current values are read from the instance.
AUD_RESULT ReverbI::applyToUnit(int i, const AUD_REVERB_PROPERTIES& previous)
{
    DSPI* unit = mInstances[i].unit;
    const AUD_REVERB_PROPERTIES& p = mInstances[i].properties;
    // An "off" system reverb runs only while 3D zones need it.
    const bool active = !(mSystemReverb && p.environment == -1) || (mSystem && mSystem->is3DReverbActive());
    if (active)
        unit->setFlag(DSP_FLAG_ACTIVE);
    else {
        unit->clearFlag(DSP_FLAG_ACTIVE);
        unit->reset();
    }
    // Integer fields are turned into floats so that one loop can compare and send them all.
    struct Field {
        int parameter;
        float now, before;
    };
    // Parameter 0 is missing because createInstance sets it once. Environment, envSize,
    // decayLFRatio and the modulation fields are stored but not sent.
    const Field fields[] = {
        {1, static_cast<float>(p.room), static_cast<float>(previous.room)},
        {2, static_cast<float>(p.roomHF), static_cast<float>(previous.roomHF)},
        {3, p.decayTime, previous.decayTime},
        {4, p.decayHFRatio, previous.decayHFRatio},
        {5, static_cast<float>(p.reflections), static_cast<float>(previous.reflections)},
        {6, p.reflectionsDelay, previous.reflectionsDelay},
        {7, static_cast<float>(p.reverb), static_cast<float>(previous.reverb)},
        {8, p.reverbDelay, previous.reverbDelay},
        {9, p.diffusion, previous.diffusion},
        {10, p.density, previous.density},
        {11, p.hfReference, previous.hfReference},
        {12, static_cast<float>(p.roomLF), static_cast<float>(previous.roomLF)},
        {13, p.lfReference, previous.lfReference},
    };
    for (const Field& f : fields) {
        if (f.now == f.before)
            continue;
        const AUD_RESULT result = unit->setParameter(f.parameter, f.now);
        if (result != AUD_OK)
            return result;
    }
    return AUD_OK;
}

// The caller fills in instance before the call to say which entry it wants; the rest of the
// structure is output.
AUD_RESULT ReverbI::getProperties(AUD_REVERB_PROPERTIES* properties) const
{
    if (!properties)
        return AUD_ERR_INVALID_PARAM;
    const int i = properties->instance;
    if (i < 0 || i >= INSTANCES)
        return AUD_ERR_REVERB_INSTANCE;
    *properties = mInstances[i].properties;
    properties->instance = i;
    return AUD_OK;
}

// Needs init with a system first. An instance that already has its unit is left alone and reported
// as success.
AUD_RESULT ReverbI::createInstance(int instance)
{
    if (instance < 0 || instance >= INSTANCES)
        return AUD_ERR_REVERB_INSTANCE;
    if (!mSystem)
        return AUD_ERR_INITIALIZATION;
    if (makeTable(instance) != AUD_OK)
        return AUD_ERR_MEMORY;
    Instance& in = mInstances[instance];
    if (in.unit)
        return AUD_OK;
    DSPI* unit = nullptr;
    AUD_RESULT result = mSystem->createDSPByType(SFX_REVERB_TYPE, &unit);
    // An invalid-parameter result here concerns the unit type, so it is reported as a missing
    // plugin.
    if (result != AUD_OK)
        return result == AUD_ERR_INVALID_PARAM ? AUD_ERR_PLUGIN_MISSING : result;
    // Stored before the parameters are sent, because applyToUnit takes the unit from the instance.
    in.unit = unit;
    result = unit->setParameter(0, -10000.0f);
    if (result != AUD_OK)
        return result;
    // The unit starts from its own defaults: send every field.
    AUD_REVERB_PROPERTIES unset = in.properties;
    unset.room = unset.roomHF = unset.roomLF = unset.reflections = unset.reverb = 1;
    // The float fields are clamped to zero or above, so -1 cannot equal a stored value and each of
    // them is sent.
    unset.decayTime = unset.decayHFRatio = unset.reflectionsDelay = unset.reverbDelay = -1.0f;
    unset.diffusion = unset.density = unset.hfReference = unset.lfReference = -1.0f;
    return applyToUnit(instance, unset);
}

// Removes the unit but keeps the stored properties and the channel records, so createInstance can
// set up a new unit with the same settings.
AUD_RESULT ReverbI::releaseInstance(int instance)
{
    if (instance < 0 || instance >= INSTANCES)
        return AUD_ERR_REVERB_INSTANCE;
    Instance& in = mInstances[instance];
    if (!in.unit)
        return AUD_OK;
    DSPI* unit = in.unit;
    in.unit = nullptr;
    AUD_RESULT result = unit->disconnectAll(true, true);
    // Runs even if disconnecting failed; the earlier error is the one returned.
    const AUD_RESULT released = unit->release(true);
    if (in.table && mSystem)
        for (int c = 0; c < mSystem->getNumChannels(); ++c)
            in.table[c].connection = nullptr;
    return result != AUD_OK ? result : released;
}

DSPI* ReverbI::getInstanceUnit(int instance) const
{
    return instance >= 0 && instance < INSTANCES ? mInstances[instance].unit : nullptr;
}

// The common gate to a channel's record. A bad instance or a missing table gives the instance
// error; a missing system or a bad channel gives the parameter error. On failure the output
// pointer is not written.
AUD_RESULT ReverbI::recordFor(int instance, int channel, ChannelRecord** record) const
{
    if (instance < 0 || instance >= INSTANCES)
        return AUD_ERR_REVERB_INSTANCE;
    if (!mSystem || channel < 0 || channel >= mSystem->getNumChannels())
        return AUD_ERR_INVALID_PARAM;
    if (!mInstances[instance].table)
        return AUD_ERR_REVERB_INSTANCE;
    *record = &mInstances[instance].table[channel];
    return AUD_OK;
}

// Either output may be null when the caller wants only the other.
AUD_RESULT ReverbI::getChannelProperties(
    int instance, int channel, AUD_REVERB_CHANNELPROPERTIES* properties, DSPConnectionI** connection) const
{
    ChannelRecord* record = nullptr;
    const AUD_RESULT result = recordFor(instance, channel, &record);
    if (result != AUD_OK)
        return result;
    if (properties)
        *properties = record->properties;
    if (connection)
        *connection = record->connection;
    return AUD_OK;
}

AUD_RESULT ReverbI::setChannelProperties(
    int instance, int channel, const AUD_REVERB_CHANNELPROPERTIES* properties, DSPConnectionI* connection)
{
    ChannelRecord* record = nullptr;
    const AUD_RESULT result = recordFor(instance, channel, &record);
    if (result != AUD_OK)
        return result;
    if (properties) {
        record->properties = *properties;
        // Whatever instance bits the caller passed are replaced by those of this instance: flags
        // 0x1F for instance 2 become 0x0F | 0x40 = 0x4F.
        record->properties.flags = (properties->flags & ~0xF0u) | (0x10u << instance);
    }
    // Null means "keep", so a connection can't be removed this way; clearChannelConnection does
    // that.
    if (connection)
        record->connection = connection;
    return AUD_OK;
}

AUD_RESULT ReverbI::resetChannelProperties(int instance, int channel)
{
    ChannelRecord* record = nullptr;
    const AUD_RESULT result = recordFor(instance, channel, &record);
    // A valid instance without a table is reported as a parameter error here, and so is a negative
    // one. Only an instance number that is too high keeps the instance error.
    if (result != AUD_OK)
        return result == AUD_ERR_REVERB_INSTANCE && instance < INSTANCES ? AUD_ERR_INVALID_PARAM : result;
    *record = ChannelRecord {{0, 0, 0x10u << instance, 0}, nullptr, 0.0f};
    return AUD_OK;
}

// Ignores instances without a table, so callers can sweep over all of them without checking first.
void ReverbI::clearChannelConnection(int instance, int channel)
{
    ChannelRecord* record = nullptr;
    if (recordFor(instance, channel, &record) == AUD_OK)
        record->connection = nullptr;
}

AUD_RESULT ReverbI::setChannel3DWeight(int instance, int channel, float weight)
{
    ChannelRecord* record = nullptr;
    const AUD_RESULT result = recordFor(instance, channel, &record);
    if (result == AUD_OK)
        record->weight = weight;
    return result;
}

AUD_RESULT ReverbI::getChannel3DWeight(int instance, int channel, float* weight) const
{
    if (!weight)
        return AUD_ERR_INVALID_PARAM;
    ChannelRecord* record = nullptr;
    const AUD_RESULT result = recordFor(instance, channel, &record);
    if (result == AUD_OK)
        *weight = record->weight;
    return result;
}

// A null position keeps the old one. Equal distances are accepted and make a zone with a hard
// edge.
AUD_RESULT ReverbI::set3DAttributes(const AUD_VECTOR* position, float minimum, float maximum)
{
    if (minimum < 0.0f || maximum < minimum)
        return AUD_ERR_INVALID_PARAM;
    if (position)
        mPosition = *position;
    mMinimum = minimum;
    mMaximum = maximum;
    mSpan = maximum - minimum;
    // From here on getPresence measures distance, even if init was told this is no zone.
    mZone = true;
    return AUD_OK;
}

AUD_RESULT ReverbI::get3DAttributes(AUD_VECTOR* position, float* minimum, float* maximum) const
{
    if (position)
        *position = mPosition;
    if (minimum)
        *minimum = mMinimum;
    if (maximum)
        *maximum = mMaximum;
    return AUD_OK;
}

// Inside the minimum distance both results are 1, and from the maximum on both are 0. Between them
// the weight falls in a straight line and the gain exponentially. With 10 and 20, a distance of 15
// gives x = 0.5, weight 0.5 and gain 10^-1.5, about 0.032.
void ReverbI::getPresence(const AUD_VECTOR& position, float* gain, float* weight) const
{
    float g = 1.0f, w = 1.0f;
    if (mZone) {
        const float dx = position.x - mPosition.x, dy = position.y - mPosition.y, dz = position.z - mPosition.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The second test matters when both distances are equal: a listener exactly on the edge
        // still counts as inside.
        if (distance >= mMaximum && distance > mMinimum)
            g = w = 0.0f;
        else if (distance > mMinimum && mSpan > 0.0f) {
            const float x = (distance - mMinimum) / mSpan;
            g = std::pow(10.0f, -3.0f * x);
            w = 1.0f - x;
        }
    }
    if (gain)
        *gain = g;
    if (weight)
        *weight = w;
}

// Adds one set of properties with weight w. Levels are summed as linear factors, times and ratios
// as they are, and reference frequencies as logarithms, which finishMix reverses. Two sets with
// 1000 and 4000 Hz, weight 1 each and a final scale of 0.5, give 2000 Hz.
void ReverbI::accumulateProperties(Mix* mix, const AUD_REVERB_PROPERTIES& p, float w)
{
    mix->room += w * level(p.room);
    mix->roomHF += w * level(p.roomHF);
    mix->roomLF += w * level(p.roomLF);
    mix->reflections += w * level(p.reflections);
    mix->reverb += w * level(p.reverb);
    mix->decayTime += w * p.decayTime;
    mix->decayHFRatio += w * p.decayHFRatio;
    mix->reflectionsDelay += w * p.reflectionsDelay;
    mix->reverbDelay += w * p.reverbDelay;
    mix->diffusion += w * p.diffusion;
    mix->density += w * p.density;
    // Guards the logarithm; a set without a reference frequency adds nothing to that sum.
    if (p.hfReference > 0.0f)
        mix->hfReference += w * std::log(p.hfReference);
    if (p.lfReference > 0.0f)
        mix->lfReference += w * std::log(p.lfReference);
}

// Adds to the room level alone; the other sums stay as if this set had no part in the mix.
void ReverbI::accumulateRoom(Mix* mix, const AUD_REVERB_PROPERTIES& p, float w)
{
    mix->room += w * level(p.room);
}

// Scales the sums and turns them back into properties; a scale of 1 / total weight gives the
// weighted average.
void ReverbI::finishMix(AUD_REVERB_PROPERTIES* p, const Mix& mix, float s)
{
    // Fields the mix does not carry stay 0. The result therefore addresses instance 0, and its
    // environment of 0 does not count as off.
    std::memset(p, 0, sizeof(*p));
    p->room = millibelsOf(mix.room, s);
    p->roomHF = millibelsOf(mix.roomHF, s);
    p->roomLF = millibelsOf(mix.roomLF, s);
    p->reflections = millibelsOf(mix.reflections, s);
    p->reverb = millibelsOf(mix.reverb, s);
    p->decayTime = s * mix.decayTime;
    p->decayHFRatio = s * mix.decayHFRatio;
    p->reflectionsDelay = s * mix.reflectionsDelay;
    p->reverbDelay = s * mix.reverbDelay;
    p->diffusion = s * mix.diffusion;
    p->density = s * mix.density;
    p->hfReference = std::exp(s * mix.hfReference);
    p->lfReference = std::exp(s * mix.lfReference);
}

// Adds up the object itself if it is a zone, its units and its channel tables, and stops at the
// first unit that reports an error.
AUD_RESULT ReverbI::getMemoryUsedImpl(MemoryTracker* tracker)
{
    const int channels = mSystem ? mSystem->getNumChannels() : 0;
    // The system's own two live inside it; a zone, linked in its list, is an allocation of its own.
    if (!mNode.isEmpty())
        MemoryTracker::add(tracker, 0, MEMORY_BIT, sizeof(ReverbI));
    for (Instance& in : mInstances) {
        if (in.unit) {
            const AUD_RESULT result = in.unit->getMemoryUsed(tracker);
            if (result != AUD_OK)
                return result;
        }
        if (in.table)
            MemoryTracker::add(tracker, 0, MEMORY_BIT,
                static_cast<unsigned int>(sizeof(ChannelRecord) * static_cast<size_t>(channels)));
    }
    return AUD_OK;
}

}  // namespace AUD

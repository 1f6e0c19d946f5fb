/*
 * Applies reverb and muffling on top of the started driver. A room name or path is cut down to one
 * folder name, which picks a group in the environments file; its values are laid over the
 * library's default reverb properties and the result is handed to the library. Lowpass filters are
 * made lazily, one per channel group, and kept in the group's record for reuse. Both entry points
 * return 0 while the library is not started.
 */
#include <cstring>

#include "audio/channels/aud_channelgroup.h"
#include "audio/core/aud_memorytracker.h"
#include "audio/dsp/aud_dsp_lowpass.h"
#include "audio/dsp/aud_dspi.h"
#include "audio/system/aud_systemi.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/log.h"
#include "engine/snd3d_aud/snd3ddriveraud.h"

namespace {

const char* const ENVIRONMENTS = "data/sound/environments.gvf";

// Reads the environment group over the "off" defaults. → 1 when it exists.
int readEnvironment(const char* name, AUD_REVERB_PROPERTIES* p)
{
    GVFileIter cursor(ENVIRONMENTS, GVFileIter::READ);
    if (cursor.load(1) != 1) {
        logWarning("snd3dDriverAUD::setEnvironment(): no ^Y%s^^\f", ENVIRONMENTS);
        return 0;
    }
    // A room without a group is not logged here, unlike a file that fails to load; the caller then
    // goes on with the defaults.
    if (!cursor.beginGroup(name))
        return 0;
    int32_t value = 0;
    struct Millibels {
        const char* key;
        int* field;
    };
    const Millibels millibels[] = {{"Room", &p->room}, {"RoomHF", &p->roomHF}, {"RoomLF", &p->roomLF},
        {"Reflections", &p->reflections}, {"Reverb", &p->reverb}};
    for (const Millibels& m : millibels) {
        // The field's present value goes in as the fallback, so a key left out of the group keeps
        // its default.
        cursor.valueInt32(m.key, &value, *m.field);
        *m.field = value;
    }
    struct Plain {
        const char* key;
        float* field;
    };
    const Plain plain[] = {{"DecayTime", &p->decayTime}, {"DecayHFRatio", &p->decayHFRatio},
        {"ReflectionsDelay", &p->reflectionsDelay}, {"ReverbDelay", &p->reverbDelay}, {"Diffusion", &p->diffusion},
        {"Density", &p->density}, {"HFReference", &p->hfReference}, {"LFReference", &p->lfReference}};
    for (const Plain& f : plain)
        cursor.valueFloat(f.key, f.field, *f.field);
    cursor.endGroup();
    return 1;
}

// The last folder of a path: "data/levels/maps/cavern/" gives "cavern".
void lastFolder(const char* path, char* out, size_t size)
{
    const char* name = path;
    // A separator counts only when a plain character follows, so the trailing slash of
    // "maps/cavern/" does not move name past "cavern"; strcspn() then cuts that slash off. A bare
    // "/" gives an empty name.
    for (const char* c = path; *c; ++c)
        if ((*c == '/' || *c == '\\') && c[1] && c[1] != '/' && c[1] != '\\')
            name = c + 1;
    size_t length = strcspn(name, "/\\");
    if (length >= size)
        length = size - 1;
    memcpy(out, name, length);
    out[length] = 0;
}

}  // namespace

int snd3dDriverAUD::setEnvironment(const char* name)
{
    AUD::SystemI* system = m_system.address();
    if (!system)
        return 0;
    char room[NAME_SIZE] = "";
    if (name)
        lastFolder(name, room, sizeof(room));
    AUD_REVERB_PROPERTIES properties = AUD::defaultReverbProperties(0);
    if (room[0] && readEnvironment(room, &properties)) {
        properties.environment = 0;
        logInfo("Sound environment: %s (%.2f s played)\f", room, m_playedSeconds);
    } else {
        logInfo("Sound environment: none (%.2f s played)\f", m_playedSeconds);
    }
    // Runs for "none" as well: passing the untouched defaults is what replaces the previous room's
    // reverb.
    if (check("AUD::SystemI::setReverbProperties()", system->setReverbProperties(&properties)) != AUD_OK)
        return 0;
    // What the room costs: the reverb's tables and units with their delay lines.
    unsigned int reverb = 0, units = 0;
    AUD::MemoryTracker details;
    if (system->getMemoryInfo(AUD::ReverbI::MEMORY_BIT, 0, &reverb, &details) == AUD_OK) {
        units = details.getCounter(0, AUD::DSP_MEMORY_UNITS);
        logInfo("Sound memory: %u bytes in reverb tables, %u in DSP units\f", reverb, units);
    }
    return 1;
}

int snd3dDriverAUD::setGroupLowpass(int id, float hz)
{
    Group* g = group(id);
    AUD::SystemI* system = m_system.address();
    if (!g || !system)
        return 0;
    // Written as a negation so that NaN lands here along with zero and negative values. The unit
    // stays attached but bypassed, ready for the next call.
    if (!(hz > 0.0f)) {
        if (g->lowpass)
            g->lowpass->setFlag(AUD::DSP_FLAG_BYPASS);
        return 1;
    }
    if (!g->lowpass) {
        AUD::DSPI* unit = nullptr;
        if (check("AUD::System::createDSPByType()", system->createDSPByType(AUD::DSPLowPass::TYPE, &unit)) != AUD_OK)
            return 0;
        // The record takes the unit only once it is attached. On failure it is released and
        // lowpass stays null, so a later call tries again from the start.
        if (check("AUD::ChannelGroup::addDSP()", g->group->addDSP(unit, nullptr)) != AUD_OK) {
            unit->release(true);
            return 0;
        }
        g->lowpass = unit;
    }
    g->lowpass->clearFlag(AUD::DSP_FLAG_BYPASS);
    return check("AUD::DSP::setParameter()", g->lowpass->setParameter(0, hz)) == AUD_OK;
}

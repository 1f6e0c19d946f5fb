#include "audio/system/aud_systemi.h"

#include <cstddef>
#include <cstring>

#include "audio/codecs/aud_codecaiff.h"
#include "audio/codecs/aud_codecaudioqueue.h"
#include "audio/codecs/aud_codecflac.h"
#include "audio/codecs/aud_codecmpeg.h"
#include "audio/codecs/aud_codecoggvorbis.h"
#include "audio/codecs/aud_codecplaylist.h"
#include "audio/codecs/aud_codecraw.h"
#include "audio/codecs/aud_codecsbk.h"
#include "audio/codecs/aud_codecsbk5.h"
#include "audio/codecs/aud_codecsbk_player.h"
#include "audio/codecs/aud_codecsbk_shared.h"
#include "audio/codecs/aud_codectag.h"
#include "audio/codecs/aud_codecuser.h"
#include "audio/codecs/aud_codecwav.h"
#include "audio/codecs/dls_codec.h"
#include "audio/codecs/it_codec.h"
#include "audio/codecs/midi_codec.h"
#include "audio/codecs/mod_codec.h"
#include "audio/codecs/s3m_codec.h"
#include "audio/codecs/xm_codec.h"
#include "audio/codecunits/aud_dspcodecunits.h"
#include "audio/core/aud_codec.h"
#include "audio/core/aud_outputcoreaudio.h"
#include "audio/core/aud_outputnosound.h"
#include "audio/core/aud_outputwavwriter.h"
#include "audio/dsp/aud_dsp_chorus.h"
#include "audio/dsp/aud_dsp_dynamics.h"
#include "audio/dsp/aud_dsp_echo.h"
#include "audio/dsp/aud_dsp_itlowpass.h"
#include "audio/dsp/aud_dsp_lowpass.h"
#include "audio/dsp/aud_dsp_lowpass_simple.h"
#include "audio/dsp/aud_dsp_oscillator.h"
#include "audio/dsp/aud_dsp_parameq.h"
#include "audio/dsp/aud_dsp_pitchshift.h"
#include "audio/dsp/aud_dsp_sfxreverb.h"
#include "audio/dsp/aud_dsp_tremolo.h"
#include "audio/dsp/aud_pluginfactory.h"

namespace AUD {

namespace {

// The built-in plugins in registration order. A row whose describe is null
// names a plugin that is not built yet and is skipped; the part that builds
// it fills in its describe function here. Registration order fixes handles
// and the codec probe order, so rows are never reordered.

struct BuiltinOutput {
    const char* name;
    const AUD_OUTPUT_DESCRIPTION_EX* (*describe)();
};

const BuiltinOutput s_outputs[] = {
    {"AUD Core Audio Output", OutputCoreAudio::getDescriptionEx},
    {"AUD WavWriter Output", OutputWavWriter::getDescriptionEx},
    {"AUD WavWriter Output - Non real-time", OutputWavWriter::getDescriptionNonRealTimeEx},
    {"AUD NoSound Output", OutputNoSound::getDescriptionEx},
    {"AUD NoSound Output - Non real-time", OutputNoSound::getDescriptionNonRealTimeEx},
};

enum CodecRole {
    CODEC_PLAIN,
    CODEC_SBK,  // its handle is kept
    CODEC_WAV,
    CODEC_MPEG
};

// Headers a previous registration shared belong to banks of that one; a new
// registry starts with empty lists.
void emptySbk5Headers()
{
    clearSharedBankHeaders(SHARED_SBK5);
}

void emptySbk4Headers()
{
    clearSharedBankHeaders(SHARED_SBK4);
}

template <AUD_CODEC_DESCRIPTION_EX* (*Describe)()> const AUD_CODEC_DESCRIPTION_EX* describeCodec()
{
    return Describe();
}

struct BuiltinCodec {
    const char* name;
    unsigned int priority;
    CodecRole role;
    const AUD_CODEC_DESCRIPTION_EX* (*describe)();
    void (*emptyHeaderCache)();
};

// Ascending priority is also the order the create path probes them. The user
// reader codec is registered last, after the DSP effects.
const BuiltinCodec s_codecs[] = {
    {"AUD Tag Reader Codec", 100, CODEC_PLAIN, describeCodec<CodecTag::getDescriptionEx>, nullptr},
    {"AUD SBK 5 Codec", 250, CODEC_PLAIN, describeCodec<CodecSBK5::getDescriptionEx>, emptySbk5Headers},
    {"AUD SBK Codec", 300, CODEC_SBK, describeCodec<CodecSBK::getDescriptionEx>, nullptr},
    {"AUD Wav Codec", 600, CODEC_WAV, describeCodec<CodecWav::getDescriptionEx>, emptySbk4Headers},
    {"AUD Ogg Vorbis Codec", 800, CODEC_PLAIN, describeCodec<CodecOggVorbis::getDescriptionEx>, nullptr},
    {"AUD AIFF Codec", 1000, CODEC_PLAIN, describeCodec<CodecAIFF::getDescriptionEx>, nullptr},
    {"AUD FLAC Codec", 1100, CODEC_PLAIN, describeCodec<CodecFLAC::getDescriptionEx>, nullptr},
    {"AUD MOD Codec", 1200, CODEC_PLAIN, describeCodec<CodecMOD::getDescriptionEx>, nullptr},
    {"AUD S3M Codec", 1300, CODEC_PLAIN, describeCodec<CodecS3M::getDescriptionEx>, nullptr},
    {"AUD XM Codec", 1400, CODEC_PLAIN, describeCodec<CodecXM::getDescriptionEx>, nullptr},
    {"AUD IT Codec", 1500, CODEC_PLAIN, describeCodec<CodecIT::getDescriptionEx>, nullptr},
    {"AUD MIDI Codec", 1600, CODEC_PLAIN, describeCodec<CodecMIDI::getDescriptionEx>, nullptr},
    {"AUD DLS Codec", 1700, CODEC_PLAIN, describeCodec<CodecDLS::getDescriptionEx>, nullptr},
    {"AUD Audio Queue Codec", 2200, CODEC_PLAIN, describeCodec<CodecAudioQueue::getDescriptionEx>, nullptr},
    {"AUD MPEG Codec", 2400, CODEC_MPEG, describeCodec<CodecMPEG::getDescriptionEx>, nullptr},
    {"AUD Playlist Reader Codec", 2450, CODEC_PLAIN, describeCodec<CodecPlaylist::getDescriptionEx>, nullptr},
    {"AUD Raw Codec", 2500, CODEC_PLAIN, describeCodec<CodecRaw::getDescriptionEx>, nullptr},
};
const BuiltinCodec s_userReaderCodec = {
    "AUD User Reader Codec", 2600, CODEC_PLAIN, describeCodec<CodecUser::getDescriptionEx>, nullptr};

template <AUD_DSP_DESCRIPTION_EX* (*Describe)()> const AUD_DSP_DESCRIPTION_EX* describeDSP()
{
    return Describe();
}

struct BuiltinDSP {
    const char* name;
    const AUD_DSP_DESCRIPTION_EX* (*describe)();
};

const BuiltinDSP s_dsps[] = {
    {"AUD Oscillator", describeDSP<DSPOscillator::getDescriptionEx>},
    {"AUD Lowpass", describeDSP<DSPLowPass::getDescriptionEx>},
    {"AUD IT Lowpass", describeDSP<DSPITLowPass::getDescriptionEx>},
    {"AUD Lowpass Simple", describeDSP<DSPLowPassSimple::getDescriptionEx>},
    {"AUD Highpass", describeDSP<DSPHighPass::getDescriptionEx>},
    {"AUD Highpass Simple", describeDSP<DSPHighPassSimple::getDescriptionEx>},
    {"AUD Echo", describeDSP<DSPEcho::getDescriptionEx>},
    {"AUD Delay", describeDSP<DSPDelay::getDescriptionEx>},
    {"AUD Flange", describeDSP<DSPFlange::getDescriptionEx>},
    {"AUD Tremolo", describeDSP<DSPTremolo::getDescriptionEx>},
    {"AUD Distortion", describeDSP<DSPDistortion::getDescriptionEx>},
    {"AUD Normalize", describeDSP<DSPNormalize::getDescriptionEx>},
    {"AUD ParamEQ", describeDSP<DSPParamEq::getDescriptionEx>},
    {"AUD Pitch Shifter", describeDSP<DSPPitchShift::getDescriptionEx>},
    {"AUD Chorus", describeDSP<DSPChorus::getDescriptionEx>},
    {"AUD IT Echo", describeDSP<DSPITEcho::getDescriptionEx>},
    {"AUD Compressor", describeDSP<DSPCompressor::getDescriptionEx>},
    {"SFX Reverb", describeDSP<DSPSfxReverb::getDescriptionEx>},
};

// A describe function in the wrong row would shift every later handle.
bool sameName(const char* row, const char* described)
{
    return described && std::strcmp(row, described) == 0;
}

// Outputs and DSP effects: every built row, in order.
template <class Row, size_t N, class Register> AUD_RESULT registerRows(const Row (&rows)[N], Register registerOne)
{
    for (const Row& row : rows) {
        if (!row.describe)
            continue;
        const auto* description = row.describe();
        if (!description || !sameName(row.name, description->name))
            return AUD_ERR_INTERNAL;
        const AUD_RESULT result = registerOne(description);
        if (result != AUD_OK)
            return result;
    }
    return AUD_OK;
}

struct CodecHandles {
    int sbk = -1;
    int wav = -1;
    int mpeg = -1;
};

AUD_RESULT registerCodec(PluginFactory* registry, const BuiltinCodec& row, CodecHandles* handles)
{
    if (!row.describe)
        return AUD_OK;
    const AUD_CODEC_DESCRIPTION_EX* description = row.describe();
    if (!description || !sameName(row.name, description->name))
        return AUD_ERR_INTERNAL;
    if (row.emptyHeaderCache)
        row.emptyHeaderCache();
    unsigned int handle = 0;
    const AUD_RESULT result = registry->registerCodec(description, &handle, row.priority);
    if (result != AUD_OK)
        return result;
    if (row.role == CODEC_SBK)
        handles->sbk = static_cast<int>(handle);
    else if (row.role == CODEC_WAV)
        handles->wav = static_cast<int>(handle);
    else if (row.role == CODEC_MPEG)
        handles->mpeg = static_cast<int>(handle);
    return AUD_OK;
}

AUD_RESULT registerBuiltins(PluginFactory* registry, CodecHandles* handles)
{
    AUD_RESULT result = registerRows(
        s_outputs, [registry](const AUD_OUTPUT_DESCRIPTION_EX* d) { return registry->registerOutput(d, nullptr); });
    for (const BuiltinCodec& row : s_codecs) {
        if (result == AUD_OK)
            result = registerCodec(registry, row, handles);
    }
    if (result == AUD_OK)
        result = registerRows(
            s_dsps, [registry](const AUD_DSP_DESCRIPTION_EX* d) { return registry->registerDSP(d, nullptr); });
    return result == AUD_OK ? registerCodec(registry, s_userReaderCodec, handles) : result;
}

int bankMaxInputChannels(SystemI* system)
{
    int channels = 0;
    if (!system)
        return 0;
    system->getSoftwareFormat(nullptr, nullptr, nullptr, &channels, nullptr, nullptr);
    return channels;
}

// The output's per-format channel answer is its format check: above 1 the
// output would take the bank's format apart, so the bank is refused.
int bankOutputFormatCheck(SystemI* system, unsigned int mode, int format)
{
    Output* output = system ? system->getOutputPlugin() : nullptr;
    if (!output || !output->getDescription().getsamplemaxchannels)
        return 0;
    return output->getDescription().getsamplemaxchannels(output->prepareState(), mode, format);
}

const BankSystemQueries s_bankQueries = {bankMaxInputChannels, bankOutputFormatCheck};

// The device output drops the platform decoder's queues when an
// interruption takes the device and builds them again when it gives it back.
AUD_RESULT resetAudioQueues(int suspend, int resume)
{
    return CodecAudioQueue::resetQueues(suspend != 0, resume != 0);
}

}  // namespace

AUD_RESULT SystemI::setUpPlugins()
{
    releasePluginRegistry();
    PluginFactory* registry = PluginFactory::create();
    if (!registry)
        return AUD_ERR_MEMORY;
    registry->setSystem(this);
    BankSystemQueries_Set(&s_bankQueries);
    AUD_RESULT result = registry->setPluginPath(mPluginPath);
    CodecHandles handles;
    if (result == AUD_OK)
        result = registerBuiltins(registry, &handles);
    if (result != AUD_OK) {
        registry->release();
        return result;
    }
    setPluginFactory(registry);
    PluginFactory::setCodecUnitConstructor(constructCodecUnit);
    OutputCoreAudio::setQueueReset(resetAudioQueues);
    installCodecHost();
    setCodecHandles(handles.sbk, handles.wav, handles.mpeg);
    mPluginsRegistered = true;
    return AUD_OK;
}

}  // namespace AUD

/*
 * Turns a name, a memory block or caller callbacks into a playable sound. createSound settles the
 * mode and copies the caller's info, then createSoundInternal picks a File, lets the registered
 * codecs try it in turn, and builds a stream or samples from the codec that accepts. Ownership
 * moves along that path: the create path holds the file until a codec accepts it, the codec then
 * holds the file, and the finished sound holds the codec, so each failure branch frees only what
 * has not yet been handed on. A non-blocking open takes the same path but fills a placeholder
 * sound its caller already has. The codec callbacks near the top and the host adapter at the end
 * let codecs and sounds call back without knowing SystemI.
 */
#include "audio/system/aud_systemi.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "audio/codecs/aud_codechost.h"
#include "audio/core/aud_file_disk.h"
#include "audio/core/aud_file_memory.h"
#include "audio/core/aud_file_net.h"
#include "audio/core/aud_file_null.h"
#include "audio/core/aud_file_user.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_metadata.h"
#include "audio/core/aud_output.h"
#include "audio/core/aud_outputsoftware.h"
#include "audio/core/aud_samplesoftware.h"
#include "audio/core/aud_soundcreateinfo.h"
#include "audio/core/aud_string.h"
#include "audio/dsp/aud_pluginfactory.h"
#include "audio/sound/aud_sample.h"
#include "audio/system/aud_nonblocking.h"

namespace AUD {

namespace {

const unsigned int MODE_USERDATA = 0x400;
const unsigned int MODE_OPENMEMORY = 0x800;
const unsigned int MODE_OPENRAW = 0x1000;
// Bits that make sense only for a 3D sound. createSoundInternal strips them when SOUND_2D is set;
// otherwise one of them is enough to turn SOUND_3D on.
const unsigned int MODE_3D_ONLY = 0x40000 | 0x80000 | 0x100000 | 0x200000 | 0x400000 | 0x4000000;
const unsigned int SYSTEM_STREAM_BUFFER_SIZE = 16384;
const unsigned int SYSTEM_STREAM_BUFFER_UNIT = AUD_TIMEUNIT_RAWBYTES;
// These are compared with a codec's type, so they must stay equal to the values the codecs
// register with. In probeCodecs they decide which codecs may see a file at all.
const int CODEC_TYPE_RAW = 15;
const int CODEC_TYPE_USER = 18;
const int CODEC_TYPE_TAGS = 1000;
const int CODEC_TYPE_PLAYLIST = 14;
const int CODEC_TYPE_PLATFORM = 23;
const int MAX_SUBSOUND_CHANNELS = 16;

// Exactly one loop bit: forward wins over back and forth, which wins over off.
unsigned int normaliseLoop(unsigned int mode)
{
    if (mode & SOUND_LOOP_NORMAL)
        return (mode & ~SOUND_LOOP_MASK) | SOUND_LOOP_NORMAL;
    if (mode & SOUND_LOOP_BIDI)
        return (mode & ~SOUND_LOOP_MASK) | SOUND_LOOP_BIDI;
    return (mode & ~SOUND_LOOP_MASK) | SOUND_LOOP_OFF;
}

// Formats a sample may keep undecoded. For other formats loadSample drops SOUND_CREATECOMPRESSED,
// and the data are read as PCM instead.
bool isCompressedFormat(int format)
{
    return format == 7 || format == 10 || format == 11 || format == 12;
}

// The memory comes from AUD_Calloc, so an object made here must be destroyed by an explicit
// destructor call followed by AUD_Free, as freeFile does, and not by delete. Returns null when the
// allocation fails.
template <class T> T* makeObject()
{
    void* memory = AUD_Calloc(sizeof(T));
    return memory ? new (memory) T() : nullptr;
}

void freeFile(File* file)
{
    if (!file)
        return;
    file->~File();
    AUD_Free(file);
}

bool startsWithNetworkScheme(const char* name, bool wide)
{
    static const char* const schemes[] = {"http://", "http:\\", "https://", "https:\\", "mms://", "mms:\\"};
    for (const char* scheme : schemes) {
        const size_t n = std::strlen(scheme);
        bool match = true;
        for (size_t i = 0; i < n && match; i++) {
            int c = wide ? reinterpret_cast<const AUD_WCHAR*>(name)[i] : static_cast<unsigned char>(name[i]);
            if (c >= 'A' && c <= 'Z')
                c += 'a' - 'A';
            match = c == scheme[i];
        }
        if (match)
            return true;
    }
    return false;
}

// The sync-point side of the codec host: the sound keeps copies, so an
// array the codec hands over is freed at once.
AUD_RESULT hostAddSyncPoint(
    void* sound, unsigned int offset, unsigned int unit, const char* name, CodecSyncPoint*, int subsound)
{
    return static_cast<SoundI*>(sound)->addSyncPointInternal(offset, unit, name, nullptr, subsound, false);
}

AUD_RESULT hostRenumberSyncPoints(void* sound)
{
    static_cast<SoundI*>(sound)->renumberSyncPoints();
    return AUD_OK;
}

// Ownership of the array ends here, so a codec must not touch it after this call.
AUD_RESULT hostAdoptSyncPoints(void*, CodecSyncPoint* array)
{
    AUD_Free(array);
    return AUD_OK;
}

AUD_RESULT hostSetSoundDefaults(void* sound, float frequency, float volume, float pan, int priority)
{
    return static_cast<SoundI*>(sound)->setDefaults(frequency, volume, pan, priority);
}

AUD_RESULT hostSetSound3DMinMaxDistance(void* sound, float minimum, float maximum)
{
    return static_cast<SoundI*>(sound)->set3DMinMaxDistance(minimum, maximum);
}

// Filled by position, so the order must match the fields of CodecHost. Each callback casts its
// first argument to SoundI, so a codec must pass back the sound it was given and nothing else.
CodecHost s_codecHost = {hostAddSyncPoint, hostRenumberSyncPoints, hostAdoptSyncPoints, hostSetSoundDefaults,
    hostSetSound3DMinMaxDistance, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// The table is static, so the pointer stays valid after this returns, and every SystemI shares the
// one table. The pool side is filled in before the table is handed to the codecs.
void SystemI::installCodecHost()
{
    fillCodecPoolHost(&s_codecHost);
    CodecHost_Set(&s_codecHost);
}

AUD_RESULT SystemI::createSound(const char* name, unsigned int mode, const AUD_SOUND_CREATEINFO* exinfo, SoundI** sound)
{
    if (!mInitialized)
        return AUD_ERR_UNINITIALIZED;
    // Only user data may come without a name, because its samples come from a callback and not
    // from a file.
    if (!sound || (!name && !(mode & MODE_USERDATA)))
        return AUD_ERR_INVALID_PARAM;
    // Hardware is only the provisional choice here: createSoundInternal switches to software when
    // the output reports no hardware voices. The bit has to be set before the next test, which
    // demands an output for anything that is not explicitly software.
    if ((mode & SOUND_NONBLOCKING) && !(mode & (SOUND_HARDWARE | SOUND_SOFTWARE)))
        mode |= SOUND_HARDWARE;
    if (!(mode & SOUND_SOFTWARE) && !mOutput)
        return AUD_ERR_OUTPUT_NOHARDWARE;
    *sound = nullptr;
    // Leaves before the caller's info is copied below, as that copy lasts only as long as this
    // call.
    if (mode & SOUND_NONBLOCKING)
        return createSoundNonBlocking(
            this, name, mode, exinfo, SYSTEM_STREAM_BUFFER_SIZE, SYSTEM_STREAM_BUFFER_UNIT, sound);
    AUD_SOUND_CREATEINFO copy;
    const AUD_SOUND_CREATEINFO* info = nullptr;
    if (exinfo) {
        copy = *exinfo;
        info = &copy;
    }
    const AUD_RESULT result = createSoundInternal(
        name, mode, SYSTEM_STREAM_BUFFER_SIZE, SYSTEM_STREAM_BUFFER_UNIT, info, nullptr, true, sound);
    // createSoundInternal has already called setSoundGroup(nullptr) for a sound without a group,
    // so the caller's group is set last and wins.
    if (result == AUD_OK && *sound && info && info->cbsize == static_cast<int>(sizeof(AUD_SOUND_CREATEINFO)) &&
        info->initialsoundgroup)
        (*sound)->setSoundGroup(info->initialsoundgroup);
    return result;
}

// Runs after the stream has been built, and a failure fails the whole open. Cases that need no
// read-ahead return AUD_OK, so the caller can't tell skipped from enabled.
AUD_RESULT SystemI::enableStreamReadAhead(Codec* codec, unsigned int mode, unsigned int size)
{
    // Music players and user callbacks read their own way.
    static const int ownReaders[] = {9, 10, 11, 16, 20};
    for (const int type : ownReaders)
        if (codec->mSoundType == type)
            return AUD_OK;
    File* file = codecFile(codec);
    if ((mode & MODE_USERDATA) || !file)
        return AUD_OK;
    // From here the stream thread reads what a file thread fetched ahead.
    return file->enableReadAhead(size, nullptr);
}

// The order of the tests decides the source: user data gets an empty file, then come callbacks,
// network names, memory and finally disk. A complete set of callbacks in exinfo is used even for a
// memory open, while the system-wide file callbacks are not. On failure the file is freed here and
// fileOut is left untouched.
AUD_RESULT SystemI::openSoundFile(
    const char* name, unsigned int mode, const AUD_SOUND_CREATEINFO* exinfo, File** fileOut, SoundI* watcher)
{
    const bool ignoreHost = exinfo && exinfo->ignoresetfilesystem;
    const bool wide = (mode & SOUND_UNICODE) != 0;
    const bool memory = (mode & (MODE_OPENMEMORY | SOUND_OPENMEMORY_POINT)) != 0;
    // Callbacks count only as a full set: open and close, plus either read with seek or
    // asynchronous read with cancel. With useropen, userclose and userread but no userseek, the
    // set is ignored and the usual choice applies.
    const bool ownCallbacks = exinfo && !ignoreHost && exinfo->useropen && exinfo->userclose &&
        ((exinfo->userread && exinfo->userseek) || (exinfo->userasyncread && exinfo->userasynccancel));
    File* file = nullptr;
    if (mode & MODE_USERDATA)
        file = makeObject<NullFile>();
    else if (ownCallbacks || (mHostFileSystem && !ignoreHost && !memory)) {
        UserFile* user = makeObject<UserFile>();
        if (user) {
            AUD_FILE_CALLBACKS own;
            if (ownCallbacks) {
                own.open = exinfo->useropen;
                own.close = exinfo->userclose;
                own.read = exinfo->userread;
                own.seek = exinfo->userseek;
                own.asyncread = exinfo->userasyncread;
                own.asynccancel = exinfo->userasynccancel;
            }
            user->setCallbacks(ownCallbacks ? &own : nullptr, ignoreHost ? nullptr : &mFileCallbacks);
        }
        file = user;
    } else if (!memory && name && startsWithNetworkScheme(name, wide))
        file = makeObject<NetFile>();
    else if (memory)
        file = makeObject<MemoryFile>();
    else
        file = makeObject<DiskFile>();
    if (!file)
        return AUD_ERR_MEMORY;
    file->init(this, exinfo ? exinfo->length : 0, memory ? 0 : static_cast<unsigned int>(mFileBlockAlign));
    // Set before open, which may block for long on a network source, so that the file can be
    // reached through the placeholder meanwhile. On failure the pointer is cleared before the file
    // is freed, or the placeholder would point at dead memory.
    if (watcher)
        watcher->setOpeningFile(file);
    const AUD_RESULT result =
        file->open(name, exinfo ? exinfo->length : 0, wide ? 1 : 0, exinfo ? exinfo->encryptionkey : nullptr);
    if (result != AUD_OK) {
        if (watcher)
            watcher->setOpeningFile(nullptr);
        freeFile(file);
        return result;
    }
    // Applied only once the file is open. Codecs then seek and read relative to this offset.
    if (exinfo && exinfo->fileoffset)
        file->setStartOffset(exinfo->fileoffset);
    *fileOut = file;
    return AUD_OK;
}

// Offers the file to each suitable codec in registry order, and the first whose open succeeds
// wins. The file is only lent during a try. On failure the caller still owns it; on success it
// belongs to the codec in out, and mode may have been changed by that codec.
AUD_RESULT SystemI::probeCodecs(File* file, unsigned int* mode, const AUD_SOUND_CREATEINFO* exinfo, Codec** out)
{
    PluginFactory* registry = getPluginFactory();
    if (!registry)
        return AUD_ERR_FORMAT;
    // The size test makes sure the caller's structure reaches as far as this field before it is
    // read. Zero means no suggestion.
    const int suggested =
        exinfo && exinfo->cbsize > static_cast<int>(offsetof(AUD_SOUND_CREATEINFO, suggestedsoundtype))
        ? exinfo->suggestedsoundtype
        : 0;
    int count = 0;
    registry->getNumCodecs(&count);
    Metadata* kept = nullptr;
    // Stays the answer when the filters below leave no codec to try.
    AUD_RESULT result = AUD_ERR_FORMAT;
    Codec* accepted = nullptr;
    for (int i = 0; i < count && !accepted; i++) {
        unsigned int handle = 0;
        AUD_CODEC_DESCRIPTION_EX* description = nullptr;
        if (registry->getCodecHandle(i, &handle) != AUD_OK || registry->getCodec(handle, &description) != AUD_OK)
            continue;
        const int type = description->type;
        // A suggested type shuts out the other codecs, except that type 12 still lets the tag
        // codec run so its tags can be collected.
        if (suggested && type != suggested && !(suggested == 12 && type == CODEC_TYPE_TAGS))
            continue;
        // Raw and user data have no header to recognise, so each is tied to its own codec. Those
        // two are kept away from ordinary files, and raw wins if both bits are set.
        if (*mode & MODE_OPENRAW) {
            if (type != CODEC_TYPE_RAW)
                continue;
        } else if (*mode & MODE_USERDATA) {
            if (type != CODEC_TYPE_USER)
                continue;
        } else if (type == CODEC_TYPE_RAW || type == CODEC_TYPE_USER)
            continue;
        // The platform's file services probe by reading far ahead, which a
        // station only answers at its own pace, or never: they get files.
        if (type == CODEC_TYPE_PLATFORM && !(file->getFlags() & File::FLAG_SEEKABLE))
            continue;

        Codec* codec = nullptr;
        if (registry->createCodec(description, &codec) != AUD_OK) {
            result = AUD_ERR_MEMORY;
            break;
        }
        codec->mFile = file;
        codec->mState.filehandle = file;
        unsigned int size = 0;
        file->getSize(&size);
        codec->mState.filesize = size;
        codec->mMode = codec->mCallerMode = *mode;
        codec->mSystem = this;
        codec->mFlags |= CODEC_FLAG_OPENED;
        // The previous codec may have left the file anywhere, so each try starts again from the
        // beginning.
        file->seek(0, 0);
        result = codec->mDescription.open(&codec->mState, *mode, const_cast<AUD_SOUND_CREATEINFO*>(exinfo));
        if (result == AUD_OK) {
            *mode = codec->mMode;
            accepted = codec;
            break;
        }
        // A tag codec that does not accept the file may still have read tags from it. Its list is
        // taken over before the codec is released, and the pointer is cleared so the release does
        // not free it. Only the first such list is kept.
        if (type == CODEC_TYPE_TAGS && !kept) {
            kept = codec->mTagList;
            codec->mTagList = nullptr;
        }
        // The file stays with the create path for the next codec.
        codec->mFile = nullptr;
        codec->mState.filehandle = nullptr;
        codec->release();
        // A codec that needed a seek a forward-only source refused is no
        // verdict on the data: the next one tries.
        const bool unseekable = result == AUD_ERR_FILE_COULDNOTSEEK && !(file->getFlags() & File::FLAG_SEEKABLE);
        // Only "not my format", a file too short, and a refused seek on a forward-only source let
        // the search go on. Other errors, such as a failed read, would hit the next codec too, so
        // they end it.
        if (result != AUD_ERR_FORMAT && result != AUD_ERR_FILE_EOF && !unseekable)
            break;
        if (unseekable)
            result = AUD_ERR_FORMAT;
    }
    if (!accepted) {
        if (kept)
            kept->release();
        // Running out of data while probing just means that the codec did not recognise it, so the
        // caller sees a format error.
        return result == AUD_ERR_FILE_EOF ? AUD_ERR_FORMAT : result;
    }
    // The kept list becomes the codec's own if it has none. Otherwise it is merged into the
    // codec's list and this reference is dropped.
    if (kept && !accepted->mTagList)
        accepted->mTagList = kept;
    else if (kept) {
        accepted->mTagList->add(kept);
        kept->release();
    }
    *out = accepted;
    return AUD_OK;
}

AUD_RESULT SystemI::createSoundInternal(const char* name, unsigned int mode, unsigned int streamBufferSize,
    unsigned int streamBufferUnit, const AUD_SOUND_CREATEINFO* exinfo, File** fileOut, bool link, SoundI** sound)
{
    (void)streamBufferUnit;
    if (!sound)
        return AUD_ERR_INVALID_PARAM;
    // For a non-blocking open, sound is also an input holding the placeholder, so it must not be
    // cleared.
    if (!(mode & SOUND_NONBLOCKING))
        *sound = nullptr;
    if (exinfo && exinfo->cbsize != static_cast<int>(sizeof(AUD_SOUND_CREATEINFO)))
        return AUD_ERR_INVALID_PARAM;

    // Conflicting bits are settled by rank: stream beats compressed, and compressed beats sample.
    // Streaming with compressed therefore ends up as streaming alone.
    if (mode & SOUND_CREATESTREAM)
        mode &= ~(SOUND_CREATESAMPLE | SOUND_CREATECOMPRESSED);
    if (mode & SOUND_CREATECOMPRESSED)
        mode &= ~SOUND_CREATESAMPLE;
    if (mode & SOUND_2D)
        mode &= ~MODE_3D_ONLY;
    if (mode & MODE_3D_ONLY)
        mode |= SOUND_3D;
    if (!(mode & SOUND_SOFTWARE)) {
        int voices = 0;
        getHardwareChannels(&voices);
        if (voices == 0)
            mode = (mode & ~SOUND_HARDWARE) | SOUND_SOFTWARE;
    }
    // These sources carry no header, so channels, frequency and format must come from the caller.
    if ((mode & (MODE_OPENRAW | MODE_USERDATA)) &&
        (!exinfo || exinfo->numchannels < 1 || !exinfo->defaultfrequency || !exinfo->format))
        return AUD_ERR_INVALID_PARAM;

    // A non-blocking open fills the placeholder its caller already holds.
    SoundI* const placeholder = (mode & SOUND_NONBLOCKING) ? *sound : nullptr;
    const bool network = !(mode & (MODE_OPENMEMORY | SOUND_OPENMEMORY_POINT | MODE_USERDATA)) && name &&
        startsWithNetworkScheme(name, (mode & SOUND_UNICODE) != 0);
    if (placeholder && network)
        placeholder->setOpenState(AUD_OPENSTATE_CONNECTING);
    File* file = nullptr;
    AUD_RESULT result = openSoundFile(name, mode, exinfo, &file, placeholder);
    if (result != AUD_OK)
        return result;
    // Before the file goes with a failure, and once the sound is built.
    auto forgetFile = [placeholder] {
        if (placeholder)
            placeholder->setOpeningFile(nullptr);
    };
    if (placeholder && network)
        placeholder->setOpenState(AUD_OPENSTATE_BUFFERING);
    // Published before probing, so the caller can reach the file while codecs read from it.
    if (fileOut)
        *fileOut = file;

    Codec* codec = nullptr;
    result = probeCodecs(file, &mode, exinfo, &codec);
    if (result != AUD_OK) {
        forgetFile();
        file->close();
        freeFile(file);
        if (fileOut)
            *fileOut = nullptr;
        return result;
    }
    // From here the codec owns the file.
    // Caller data has one format: the slots it asks for are the caller's to
    // fill with sounds of their own (buildStreamSound and buildSamples make
    // them), not entries of the codec.
    if (exinfo && exinfo->numsubsounds > 0 && !(mode & MODE_USERDATA))
        codec->mState.numsubsounds = exinfo->numsubsounds;
    codec->getMetadataFromFile();

    AUD_CODEC_WAVEFORMAT wf {};
    result = codec->mDescription.getwaveformat(&codec->mState, 0, &wf);
    if (result == AUD_OK && wf.channels > getMaxInputChannels())
        result = AUD_ERR_TOOMANYCHANNELS;
    // A codec that can report music channels is streamed unless the caller asked for a sample.
    if (result == AUD_OK && codec->mDescription.getmusicnumchannels && !(mode & SOUND_CREATESAMPLE))
        mode |= SOUND_CREATESTREAM;

    // The builders take the placeholder in through this variable and return the finished sound in
    // it, which may be a different object.
    SoundI* made = placeholder;
    if (result == AUD_OK) {
        // A playlist has no audio of its own to stream, so it goes to buildSamples even in stream
        // mode and becomes an empty parent.
        if ((mode & SOUND_CREATESTREAM) && codec->mSoundType != CODEC_TYPE_PLAYLIST) {
            result = mStreamFactory ? mStreamFactory(this, codec, name, mode, exinfo, &made)
                                    : createStreamSound(codec, mode, exinfo, &made);
            if (result == AUD_OK)
                result = enableStreamReadAhead(codec, mode, streamBufferSize);
        } else {
            // For a memory open, name is the data block itself. Samples that point into the
            // caller's memory need its address.
            const bool memory = (mode & (MODE_OPENMEMORY | SOUND_OPENMEMORY_POINT)) != 0;
            result = buildSamples(
                codec, mode, exinfo, memory ? reinterpret_cast<const unsigned char*>(name) : nullptr, &made);
        }
    }
    if (result == AUD_OK && !made)
        result = AUD_ERR_INTERNAL;
    if (result != AUD_OK)
        forgetFile();
    // The caller still holds the placeholder, so it is not released here. It is cut loose from the
    // codec first, so that it keeps no pointer to the codec released next.
    if (result != AUD_OK && made && made == placeholder) {
        made->mCodec = nullptr;
        codec->release();
        return result;
    }
    if (result != AUD_OK) {
        // Once a sound holds the codec, releasing the sound frees the codec as well. Releasing it
        // again would free it twice, so it is released separately only when the sound does not
        // hold it.
        if (made && made->mCodec == codec)
            made->release(true);  // frees the codec and its file
        else {
            if (made)
                made->release(true);
            codec->release();
        }
        if (fileOut)
            *fileOut = nullptr;
        return result;
    }

    // The list is shared, so the link is made under the global sound list lock, if there is one.
    // It comes after all building steps, so a failed sound never enters the list.
    if (link) {
        AUD_OS_CRITICALSECTION* cs = Global::get()->mSoundListLock;
        if (cs)
            AUD_OS_CriticalSection_Enter(cs);
        made->mNode.owner = made;
        made->mNode.addAfter(&mSoundHead);
        if (cs)
            AUD_OS_CriticalSection_Leave(cs);
    }
    if (!made->mSoundGroup)
        made->setSoundGroup(nullptr);
    nameSound(made, made->mCodec ? made->mCodec : codec, name, mode);
    forgetFile();
    *sound = made;
    return AUD_OK;
}

// Returns one sample, or an empty parent with a slot per entry when there are several. On failure
// sound may still hold a partly built sound, which createSoundInternal releases.
AUD_RESULT SystemI::buildSamples(
    Codec* codec, unsigned int mode, const AUD_SOUND_CREATEINFO* exinfo, const unsigned char* memory, SoundI** sound)
{
    const int userSlots = (mode & MODE_USERDATA) && exinfo ? exinfo->numsubsounds : 0;
    const int subsounds = codec->mState.numsubsounds;
    if (codec->mSoundType == CODEC_TYPE_PLAYLIST || subsounds > 0 || userSlots > 0) {
        // A parent without data: a playlist, or a container of sub-sounds.
        Sample* parent = nullptr;
        AUD_CODEC_WAVEFORMAT empty {};
        empty.format = 0;
        empty.channels = 1;
        empty.frequency = 44100;
        // A sentence of the entries plays at their rate, as the first one's.
        AUD_CODEC_WAVEFORMAT first {};
        if (subsounds > 0 && codec->mDescription.getwaveformat(&codec->mState, 0, &first) == AUD_OK &&
            first.frequency > 0)
            empty.frequency = first.frequency;
        AUD_RESULT result = createSample(mode, &empty, &parent);
        if (result != AUD_OK)
            return result;
        parent->mCodec = codec;
        parent->mType = codec->mSoundType;
        *sound = parent;
        if (codec->mSoundType == CODEC_TYPE_PLAYLIST)
            return AUD_OK;
        // The slots start out empty, and the caller fills them with its own sounds.
        if (userSlots > 0)
            return parent->allocSubSounds(userSlots);
        result = parent->allocSubSounds(subsounds);
        for (int i = 0; i < subsounds && result == AUD_OK; i++) {
            // No list, or an empty one, loads everything. With four entries and the list {0, 2},
            // slots 1 and 3 stay empty but keep their numbers.
            bool included = !exinfo || !exinfo->inclusionlist || exinfo->inclusionlistnum <= 0;
            for (int k = 0; !included && k < exinfo->inclusionlistnum; k++)
                included = exinfo->inclusionlist[k] == i;
            if (!included)
                continue;
            SoundI* child = nullptr;
            result = loadSample(codec, i, mode, exinfo, memory, parent, &child);
            if (child) {
                // Loading linked the child for its reads; the slot links it for good.
                child->mParent = nullptr;
                // The parent takes the child only if this succeeds, so otherwise the child is
                // released here. An end-of-file from loading does not stop the loop, because the
                // entry was still made.
                const AUD_RESULT set = parent->setSubSound(i, child);
                if (set != AUD_OK)
                    child->release(true);
                if (result == AUD_OK || result == AUD_ERR_FILE_EOF)
                    result = set;
            }
        }
        // The data are in memory by now, so the file can go. It stays open for an open-only sound,
        // which is read later, and when a DLS name comes with an inclusion list.
        if (result == AUD_OK && !(mode & SOUND_OPENONLY) && !(exinfo && exinfo->dlsname && exinfo->inclusionlist)) {
            if (File* file = codecFile(codec))
                file->close();
        }
        return result;
    }
    AUD_RESULT result = loadSample(codec, 0, mode, exinfo, memory, nullptr, sound);
    if (result == AUD_OK && !(mode & SOUND_OPENONLY)) {
        if (File* file = codecFile(codec))
            file->close();
    }
    return result;
}

AUD_RESULT SystemI::loadSample(Codec* codec, int subsound, unsigned int mode, const AUD_SOUND_CREATEINFO* exinfo,
    const unsigned char* memory, SoundI* parent, SoundI** out)
{
    // Only a top-level non-blocking load reuses the object passed in through out. Entries of a
    // parent get a new object from createSample.
    Sample* sample = (mode & SOUND_NONBLOCKING) && !parent && *out ? static_cast<Sample*>(*out) : nullptr;
    *out = nullptr;
    AUD_CODEC_WAVEFORMAT wf {};
    AUD_RESULT result = codec->mDescription.getwaveformat(&codec->mState, subsound, &wf);
    if (result != AUD_OK)
        return result;
    if (exinfo) {
        // Index 0 is never used: a speaker map of 0, or one above 3, keeps the codec's own channel
        // mask.
        static const unsigned int masks[] = {0, 0x10000000, 0x20000000, 0x40000000};
        if (exinfo->speakermap >= 1 && exinfo->speakermap <= 3)
            wf.channelmask = masks[exinfo->speakermap];
    }
    if ((mode & SOUND_CREATECOMPRESSED) && !isCompressedFormat(wf.format))
        mode &= ~SOUND_CREATECOMPRESSED;
    if (mode & SOUND_OPENMEMORY_POINT) {
        if (!codec->mDescription.canpoint)
            return AUD_ERR_MEMORY_CANTPOINT;
        result = codec->mDescription.canpoint(&codec->mState);
        if (result != AUD_OK)
            return result;
    }
    result = createSample(mode, &wf, &sample);
    if (result != AUD_OK)
        return result;
    *out = sample;
    // Set before soundcreate and the read below, since both work through the sample and need its
    // codec and entry number.
    sample->mSubSoundIndex = subsound;
    sample->mParent = parent;
    sample->mType = codec->mSoundType;
    sample->mCodec = codec;
    sample->mMinDistance = mDistanceFactor;
    sample->mMaxDistance = mDistanceFactor * 10000.0f;
    sample->mUserData = exinfo ? exinfo->userdata : nullptr;
    if (!sample->mSoundGroup)
        sample->setSoundGroup(nullptr);
    if (exinfo && exinfo->pcmreadcallback) {
        sample->mPcmReadCallback = reinterpret_cast<AUD_SOUND_PCMREADCALLBACK>(exinfo->pcmreadcallback);
        sample->mPcmSetPosCallback = reinterpret_cast<AUD_SOUND_PCMSETPOSCALLBACK>(exinfo->pcmsetposcallback);
    }
    if (codec->mDescription.soundcreate) {
        result = codec->mDescription.soundcreate(&codec->mState, subsound, sample);
        if (result != AUD_OK)
            return result;
    }
    if (codec->mDescription.reset)
        codec->mDescription.reset(&codec->mState);
    // Tests the sample's mode rather than the local one, because createSample also turns
    // compression on when the codec's format asks for it. The unit chosen here must match the
    // length passed to read.
    const bool compressed = (sample->mMode & SOUND_CREATECOMPRESSED) != 0;
    result = codec->setPosition(subsound, 0, compressed ? AUD_TIMEUNIT_RAWBYTES : AUD_TIMEUNIT_PCM);
    if (result != AUD_OK || (mode & SOUND_OPENONLY))
        return result;
    if (mode & SOUND_OPENMEMORY_POINT) {
        // The data stay where the caller keeps them.
        unsigned int start = 0;
        // The block's start offset and the codec's data start both count. With an offset of 100
        // and data starting at 44, the sample points at memory + 144.
        codecFile(codec)->getStartOffset(&start);
        return memory ? sample->setBufferData(const_cast<unsigned char*>(memory) + start + codec->mDataStart)
                      : AUD_ERR_MEMORY_CANTPOINT;
    }
    unsigned int got = 0;
    result = sample->read(0, compressed ? wf.lengthbytes : wf.lengthpcm, &got);
    // Less data than the header promised is not an error; the sample keeps what was read.
    return result == AUD_ERR_FILE_EOF ? AUD_OK : result;
}

// A name the sound already has wins, then the first title tag that yields text, then the last part
// of the path. Memory and user data get no path name, as name is not a path there.
void SystemI::nameSound(SoundI* sound, Codec* codec, const char* name, unsigned int mode)
{
    if (sound->mName && sound->mName[0])
        return;
    char text[SOUND_NAME_SIZE] = {};
    static const char* const titles[] = {"TIT2", "TT2", "TITLE"};
    for (const char* title : titles) {
        AUD_TAG tag {};
        if (!codec || !codec->mTagList || codec->mTagList->getTag(title, 0, &tag) != AUD_OK || !tag.data)
            continue;
        const unsigned char* data = static_cast<const unsigned char*>(tag.data);
        unsigned int n = 0;
        // Two bytes form one unit: 00 41 in big-endian and 41 00 in little-endian both give 'A'.
        // Units from 0x80 up become '?', and byte order marks are skipped without changing the
        // order. Stopping at SOUND_NAME_SIZE - 1 keeps the final zero of text.
        if (tag.datatype == AUD_TAGDATATYPE_STRING_UTF16 || tag.datatype == AUD_TAGDATATYPE_STRING_UTF16BE) {
            const bool big = tag.datatype == AUD_TAGDATATYPE_STRING_UTF16BE;
            for (unsigned int i = 0; i + 1 < tag.datalen && n < SOUND_NAME_SIZE - 1; i += 2) {
                const unsigned int unit = big ? (data[i] << 8 | data[i + 1]) : (data[i] | data[i + 1] << 8);
                if (unit == 0)
                    break;
                if (unit == 0xFEFF || unit == 0xFFFE)
                    continue;
                text[n++] = unit < 0x80 ? static_cast<char>(unit) : '?';
            }
        } else if (tag.datatype == AUD_TAGDATATYPE_STRING) {
            for (unsigned int i = 0; i < tag.datalen && data[i] && n < SOUND_NAME_SIZE - 1; i++)
                text[n++] = static_cast<char>(data[i]);
        }
        if (n > 0)
            break;
    }
    if (!text[0] && name && !(mode & (MODE_OPENMEMORY | SOUND_OPENMEMORY_POINT | MODE_USERDATA))) {
        if (mode & SOUND_UNICODE) {
            const AUD_WCHAR* w = reinterpret_cast<const AUD_WCHAR*>(name);
            const AUD_WCHAR* base = w;
            // Both slash kinds separate parts, so "music\old/a.wav" gives "a.wav". A name ending
            // in a slash leaves nothing, and then no name is set.
            for (const AUD_WCHAR* p = w; *p; p++)
                if (*p == '/' || *p == '\\')
                    base = p + 1;
            int n = 0;
            for (; base[n] && n < SOUND_NAME_SIZE / 2 - 1; n++)
                text[n] = base[n] < 0x80 ? static_cast<char>(base[n]) : '?';
        } else {
            const char* base = name;
            for (const char* p = name; *p; p++)
                if (*p == '/' || *p == '\\')
                    base = p + 1;
            AUD_strncpy(text, base, SOUND_NAME_SIZE - 1);
        }
    }
    if (text[0])
        sound->setName(text);
}

// Fills the object in sample, or makes one if that is null. loadSample uses it for sounds,
// buildSamples for empty parents, and the stream code for its ring buffers. Bits missing from mode
// are taken from the codec's format, so a caller's explicit choice goes first.
AUD_RESULT SystemI::createSample(unsigned int mode, const AUD_CODEC_WAVEFORMAT* wf, Sample** sample)
{
    if (!sample || !wf)
        return AUD_ERR_INVALID_PARAM;
    // A length of all ones is no size a buffer could have, so it is refused before anything is
    // allocated.
    if (wf->lengthpcm == 0xFFFFFFFFu)
        return AUD_ERR_MEMORY;
    if (!(mode & (SOUND_HARDWARE | SOUND_SOFTWARE)))
        mode |= wf->mode & (SOUND_2D | SOUND_3D | SOUND_HARDWARE | SOUND_SOFTWARE);
    if (!(mode & SOUND_SOFTWARE)) {
        int voices = 0;
        getHardwareChannels(&voices);
        if (voices == 0)
            mode = (mode & ~SOUND_HARDWARE) | SOUND_SOFTWARE;
    }
    // Every output this library has mixes through the software mixer; a
    // device output that keeps voices of its own is not built.
    if (!(mode & SOUND_SOFTWARE))
        return AUD_ERR_UNSUPPORTED;
    if (!mSoftwareOutput)
        return AUD_ERR_NEEDSSOFTWARE;
    if (!(mode & (SOUND_2D | SOUND_3D)))
        mode |= wf->mode & (SOUND_2D | SOUND_3D);
    if (!(mode & SOUND_LOOP_MASK))
        mode |= wf->mode & SOUND_LOOP_MASK;
    mode = normaliseLoop(mode);
    if (wf->mode & SOUND_CREATECOMPRESSED)
        mode = (mode & ~SOUND_CREATESAMPLE) | SOUND_CREATECOMPRESSED;
    // The software mixer takes any channel count in one sample up to the
    // limit of a sound.
    if (wf->channels > MAX_SUBSOUND_CHANNELS)
        return AUD_ERR_TOOMANYCHANNELS;

    // Remembers who owns the object: on failure only one made here is destroyed, while one passed
    // in stays with its caller.
    const bool made = *sample == nullptr;
    SampleSoftware* s = made ? makeObject<SampleSoftware>() : static_cast<SampleSoftware*>(*sample);
    if (!s)
        return AUD_ERR_MEMORY;
    SampleSoftwareData* data = s->mMemory;
    AUD_RESULT result = mSoftwareOutput->createSample(mode, wf, &data);
    if (result != AUD_OK) {
        if (made) {
            s->~SampleSoftware();
            AUD_Free(s);
        }
        return result;
    }
    s->attachMemory(data);
    s->mMode = mode;
    if (wf->name[0])
        s->setName(wf->name);
    s->mDefaultFrequency = static_cast<float>(wf->frequency);
    s->mChannelMask = wf->channelmask;
    s->mFormat = wf->format;
    s->mChannels = wf->channels;
    s->mLength = wf->lengthpcm;
    s->mLengthBytes = wf->lengthbytes;
    s->mLoopStart = 0;
    s->mLoopLength = wf->lengthpcm;
    s->mType = SOUND_TYPE_SAMPLE;
    s->mSystem = &mSoundHost;
    s->mMinDistance = mDistanceFactor;
    s->mMaxDistance = mDistanceFactor * 10000.0f;
    *sample = s;
    // The loop end is inclusive, and 0 stands for the last sample: a length of 1000 gives 999. An
    // empty sample is skipped, because 0 - 1 would wrap to the largest unsigned value.
    if (wf->lengthpcm > 0) {
        const unsigned int end = wf->loopend ? static_cast<unsigned int>(wf->loopend) : wf->lengthpcm - 1;
        s->setLoopPoints(static_cast<unsigned int>(wf->loopstart), AUD_TIMEUNIT_PCM, end, AUD_TIMEUNIT_PCM);
    }
    return AUD_OK;
}

void SystemI::releaseSounds()
{
    // A successful release is expected to unlink the sound, which moves the loop on. A node
    // without an owner, or a sound that fails to release, is unlinked by hand, or the loop would
    // meet it forever.
    while (!mSoundHead.isEmpty()) {
        SoundI* sound = static_cast<SoundI*>(mSoundHead.next->owner);
        if (!sound || sound->release(true) != AUD_OK)
            mSoundHead.next->removeNode();
    }
}

void SystemI::SoundHostAdapter::lockSamples()
{
    // Without a lock object this does nothing. unlockSamples makes the same test, so the lock must
    // not appear or vanish between the two calls.
    if (mOwner->mSampleLock)
        AUD_OS_CriticalSection_Enter(mOwner->mSampleLock);
}

void SystemI::SoundHostAdapter::unlockSamples()
{
    if (mOwner->mSampleLock)
        AUD_OS_CriticalSection_Leave(mOwner->mSampleLock);
}

void SystemI::SoundHostAdapter::lockDSP()
{
    // The qualified name calls the DSPSystem version directly, even if SystemI has a function of
    // the same name.
    mOwner->DSPSystem::lockDSP();
}

void SystemI::SoundHostAdapter::unlockDSP()
{
    mOwner->DSPSystem::unlockDSP();
}

void SystemI::SoundHostAdapter::lockStreamChannels()
{
    mOwner->lockStreamChannels();
}

void SystemI::SoundHostAdapter::unlockStreamChannels()
{
    mOwner->unlockStreamChannels();
}

AUD_RESULT SystemI::SoundHostAdapter::createSample(
    unsigned int mode, const AUD_CODEC_WAVEFORMAT* waveformat, Sample** sample)
{
    // Sounds hold this adapter as their mSystem, so samples they ask for go through the same
    // checks as those made by an open.
    return mOwner->createSample(mode, waveformat, sample);
}

}  // namespace AUD

/*
 * Runs the audio library for the engine: start-up, file access, listeners and channel groups.
 * init() creates the system and picks a real device or a mix driven by the frames, and the object
 * becomes current only if all of that worked. update() then advances the library, watches for the
 * user's own music and moves the group fades. Groups live in pooled records addressed by id, and
 * their tree mirrors the library's so that dotted paths can be resolved. release() returns
 * everything tied to the system but keeps the pool and the listener slots, which the destructor
 * frees.
 */
#include "engine/snd3d_aud/snd3ddriveraud.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "audio/channels/aud_channelgroup.h"
#include "audio/core/aud_global.h"
#include "audio/core/aud_outputcoreaudio.h"
#include "engine/platform/commandline.h"
#include "engine/platform/file.h"
#include "engine/platform/frametimer.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/mutex.h"
#include "engine/snd3d/snd3ddrivermodule.h"
#include "engine/snd3d/snd3dsubsystem.h"
#include "engine/snd3d_aud/snd3dbankaud.h"
#include "engine/snd3d_aud/snd3dchannelaud.h"
#include "engine/snd3d_aud/snd3dsoundaud.h"

namespace {

// Set at the end of a successful init() and cleared by release(); the bank and channel code takes
// null to mean that there is no sound.
snd3dDriverAUD* s_current = nullptr;

// The library allocates straight from the C library.
void* memoryAlloc(unsigned int size, unsigned int, const char*)
{
    return malloc(size);
}

void* memoryRealloc(void* block, unsigned int size, unsigned int, const char*)
{
    return realloc(block, size);
}

void memoryFree(void* block, unsigned int, const char*)
{
    free(block);
}

// Sounds are read through the engine's file layer so they come from the
// mounted archives. Called on the library's threads. The library may close
// a handle twice (once after loading a sample, again when the sound goes),
// so it gets a token that is never reused rather than the file itself: a
// stale close then finds nothing instead of a freed or reused file.
enum { MAX_OPEN_FILES = 128 };

// A slot is free when its file is null; its token is then 0 as well.
struct OpenFile {
    uintptr_t token;
    File* file;
};

Mutex s_filesLock;
OpenFile s_files[MAX_OPEN_FILES];
// Starts at 1 because 0 stands for no token, both in fileOpen() when the table is full and in
// fileClose().
uintptr_t s_nextToken = 1;

// → the file of a live token, or null.
File* fileOf(void* handle)
{
    const uintptr_t token = reinterpret_cast<uintptr_t>(handle);
    MutexLock lock(s_filesLock);
    for (const OpenFile& f : s_files)
        if (f.token == token && f.file)
            return f.file;
    return nullptr;
}

// Opens the file, then looks for a table slot. The library receives the slot's token as its
// handle, and the other callbacks turn it back into the file.
AUD_RESULT fileOpen(const char* name, int unicode, unsigned int* size, void** handle, void** user)
{
    enum { NAME_LENGTH = 256 };
    char path[NAME_LENGTH];
    if (!name || !handle)
        return AUD_ERR_INVALID_PARAM;
    if (unicode) {
        const uint16_t* wide = reinterpret_cast<const uint16_t*>(name);
        int i = 0;
        // Only the low byte of each 16-bit character is kept, so 0x0041 becomes 'A'. At most 255
        // characters are copied, which leaves room for the terminator.
        for (; i < NAME_LENGTH - 1 && wide[i]; ++i)
            path[i] = static_cast<char>(wide[i] & 0xFF);
        path[i] = '\0';
    } else {
        strncpy(path, name, NAME_LENGTH - 1);
        // strncpy() writes no terminator when the name fills the buffer.
        path[NAME_LENGTH - 1] = '\0';
    }
    File* file = File::open(path, "rb", 0);
    if (!file)
        return AUD_ERR_FILE_NOTFOUND;
    uintptr_t token = 0;
    {
        MutexLock lock(s_filesLock);
        for (OpenFile& f : s_files) {
            if (!f.file) {
                token = s_nextToken++;
                f.token = token;
                f.file = file;
                break;
            }
        }
    }
    // No slot was free: the file is closed again here, since the library gets no handle to close
    // it with.
    if (!token) {
        File::close(file);
        return AUD_ERR_MEMORY;
    }
    const long length = File::size(file);
    // A negative length from a failed query must not turn into a huge unsigned size, so it is
    // reported as 0.
    if (size)
        *size = length > 0 ? static_cast<unsigned int>(length) : 0;
    *handle = reinterpret_cast<void*>(token);
    if (user)
        *user = nullptr;
    return AUD_OK;
}

AUD_RESULT fileClose(void* handle, void*)
{
    const uintptr_t token = reinterpret_cast<uintptr_t>(handle);
    File* file = nullptr;
    {
        MutexLock lock(s_filesLock);
        for (OpenFile& f : s_files) {
            // A token of 0 would match the free slots, so it is ruled out first. The entry is
            // taken out under the lock, which lets just one of two closes get the file.
            if (token && f.token == token && f.file) {
                file = f.file;
                f.file = nullptr;
                f.token = 0;
                break;
            }
        }
    }
    if (!file)
        return AUD_ERR_INVALID_PARAM;
    // Closed outside the lock, so other threads need not wait for it to look up their files.
    File::close(file);
    return AUD_OK;
}

AUD_RESULT fileRead(void* handle, void* buffer, unsigned int size, unsigned int* bytesRead, void*)
{
    File* file = fileOf(handle);
    if (!file)
        return AUD_ERR_INVALID_PARAM;
    if (bytesRead)
        *bytesRead = 0;
    if (size == 0)
        return AUD_OK;
    const int got = File::read(buffer, 1, size, file);
    const unsigned int count = got > 0 ? static_cast<unsigned int>(got) : 0;
    if (bytesRead)
        *bytesRead = count;
    // A short read still delivers its data: if 4096 bytes are asked for and 1000 are left,
    // *bytesRead is 1000 and the result is end of file.
    return count < size ? AUD_ERR_FILE_EOF : AUD_OK;
}

AUD_RESULT fileSeek(void* handle, unsigned int position, void*)
{
    File* file = fileOf(handle);
    if (!file)
        return AUD_ERR_INVALID_PARAM;
    File::seek(file, static_cast<long>(position), 0);
    return AUD_OK;
}

// Start-up and release steps log "call: Success" or "call: Failed!" with
// the result's text one level deeper. → result.
int logStep(const char* call, int result)
{
    logInfo("%s: %s\f", call, result == AUD_OK ? "^GSuccess^^" : "^RFailed!^^");
    if (result != AUD_OK) {
        logIndent();
        logError("%s\f", AUD_ErrorString(result));
        logUnindent();
    }
    return result;
}

const char* speakerModeName(int mode, bool binaural)
{
    static const char* const names[] = {"Raw", "Mono", "Stereo", "Quad", "Surround", "5.1", "7.1", "Prologic"};
    if (mode >= 0 && mode < 8)
        return names[mode];
    // Mode 8 lies past the table and gets its name only when the caller allows it; otherwise it
    // reads as unknown.
    if (binaural && mode == 8)
        return "Binaural";
    return "Unknown";
}

const char* supported(uint32_t caps, uint32_t bit)
{
    return (caps & bit) ? "^GSupported^^" : "^RUnsupported^^";
}

void translation(const float* matrix, float* out)
{
    out[0] = matrix[12];
    out[1] = matrix[13];
    out[2] = matrix[14];
}

// An axis of the matrix, divided by its w unless that is 1.
AUD_VECTOR axis(const float* matrix, int first)
{
    AUD_VECTOR v = {matrix[first], matrix[first + 1], matrix[first + 2]};
    const float w = matrix[15];
    // A w of 0 cannot be divided by, so the axis is then used as it stands.
    if (w != 1.0f && w != 0.0f) {
        v.x /= w;
        v.y /= w;
        v.z /= w;
    }
    return v;
}

snd3dDriver* createDriverEntry()
{
    return memNew(MEM_SOUND, snd3dDriverAUD)();
}

snd3dChannel* createChannelEntry(int32_t soundHandle, int32_t group)
{
    return memNew(MEM_SOUND, snd3dChannelAUD)(soundHandle, group);
}

snd3dSound* createSoundEntry()
{
    return memNew(MEM_SOUND, snd3dSoundAUD)();
}

}  // namespace

void snd3dDriverAUD::s_link()
{
    // The table is static because its address is handed to the module, where it has to stay valid
    // after this function returns.
    static const snd3dDriverModule::EntryPoints entries = {createDriverEntry, createChannelEntry, createSoundEntry};
    snd3dDriverModule::setEntryPoints(&entries);
}

snd3dDriverAUD* snd3dDriverAUD::current()
{
    return s_current;
}

const char* snd3dDriverAUD::resultText(int result)
{
    return AUD_ErrorString(result);
}

// The result is passed through unchanged, so a call can be logged and tested in one expression.
// Success logs nothing.
int snd3dDriverAUD::check(const char* call, int result)
{
    if (result != AUD_OK)
        logError("%s: %s\f", call, resultText(result));
    return result;
}

// A free list head of -1 means that the pool is empty, so the first group created allocates the
// first chunk.
snd3dDriverAUD::snd3dDriverAUD()
    : m_hardware3D(true),
      m_driver(-1),
      m_caps(0),
      m_speakerMode(0),
      m_otherAudio(false),
      m_listenerCount(0),
      m_listeners {nullptr, nullptr, nullptr, nullptr},
      m_chunks(nullptr),
      m_chunkCount(0),
      m_freeHead(-1),
      m_freeTail(-1),
      m_outputRate(0),
      m_wavBlock(0),
      m_wavDue(0.0),
      m_playedSeconds(0.0)
{
}

snd3dDriverAUD::~snd3dDriverAUD()
{
    // This has to come first: it walks the group records and listeners that are freed below.
    release();
    for (int i = 0; i < MAX_LISTENERS; ++i)
        memFree(MEM_SOUND, m_listeners[i]);
    for (int i = 0; i < m_chunkCount; ++i)
        memFree(MEM_SOUND, m_chunks[i]);
    memFree(MEM_SOUND, m_chunks);
}

// What the audio library works around (a device it could not open) is
// logged once, as a warning.
void logAudioWarning(const char* text)
{
    logWarning("%s\f", text);
}

// Where the command line holds the option, or -1.
int optionAt(const char* name)
{
    const CommandLine& line = commandLine();
    // When the option is registered its own answer is final; the arguments are scanned only when
    // it is not.
    if (const CommandLineOption* option = line.option(name))
        return option->found ? option->index : -1;
    // Not registered by this program: the option is still honoured.
    for (int i = 1; i < line.argc(); ++i)
        if (std::strcmp(line.argv()[i], name) == 0)
            return i;
    return -1;
}

// The file named by "-wavout", or null: a headless run writes its mix there.
const char* wavOutputFile()
{
    const CommandLine& line = commandLine();
    const int at = optionAt("-wavout");
    // The option needs a file name behind it. In "-wavout -fixedstep" the next argument starts
    // with a dash, so no file is named and null is returned.
    if (at < 0 || at + 1 >= line.argc() || line.argv()[at + 1][0] == '-')
        return nullptr;
    return line.argv()[at + 1];
}

// "-fixedstep" runs the game's clock by the frames, faster than the wall's.
// A device plays in real time, so when a sound ended would depend on the
// machine, and effects that last as long as their sound time the game.
bool fixedStepRun()
{
    return optionAt("-fixedstep") >= 0;
}

int snd3dDriverAUD::init()
{
    if (!snd3dDriver::init())
        return 0;
    AUD::Debug_SetWarningCallback(logAudioWarning);
    // The allocator is installed before the system is created, so that the system's own memory
    // comes from it too.
    int result = AUD::Memory_Initialize(nullptr, 0, memoryAlloc, memoryRealloc, memoryFree, AUD_MEMORY_ALL);
    logInfo("%s: %s\f", "AUD::Memory_Initialize()", result == AUD_OK ? "^GSuccess^^" : "^RFailed!^^");
    if (result == AUD_OK) {
        result = AUD::System_Create(&m_system);
        logInfo("%s: %s\f", "AUD::System_Create()", result == AUD_OK ? "^GSuccess^^" : "^RFailed!^^");
    }
    if (result != AUD_OK) {
        logIndent();
        logError("^Y%s^^\f", resultText(result));
        logUnindent();
        // An empty handle makes m_system.address() null, which the other methods test before they
        // use the library.
        m_system = AUD::System();
        return 0;
    }

    unsigned int version = 0;
    m_system.getVersion(&version);
    // The fields are printed in hexadecimal: 0x00010203 would show as 1.2.3.
    logInfo("AUD Version: ^B%x.%x.%x^^\f", version >> 16, (version >> 8) & 0xFF, version & 0xFF);
    logIndent();
    const int ok = initSystem();
    logUnindent();
    if (ok)
        s_current = this;
    else {
        // A system that never initialised would refuse every later call,
        // once per frame: sound stays off instead.
        m_system.release();
        m_system = AUD::System();
    }
    return ok;
}

// The steps after the system exists, one log level deeper.
int snd3dDriverAUD::initSystem()
{
    if (logStep("AUD::System::setFileSystem()",
            m_system.setFileSystem(fileOpen, fileClose, fileRead, fileSeek, nullptr, nullptr, -1)) != AUD_OK)
        return 0;
    // The file output is tested first, so it wins when both options are given. Either one skips
    // the choice of a device altogether.
    if (const char* wavFile = wavOutputFile())
        return initFrameMix(OUTPUT_WAVWRITER_NRT, wavFile);
    // Mixed by the frames as a recording is, into no device.
    if (fixedStepRun())
        return initFrameMix(OUTPUT_NOSOUND_NRT, nullptr);
    if (!chooseDriver(-1)) {
        logError("Valid sound driver not found. Sound will be disabled.\f");
        return 0;
    }
    logDriver(m_driver);

    AUD_COREAUDIO_EXTRADRIVERDATA extra = {1, 0, 0};
    const int result = logStep("AUD::System::init()", m_system.init(CHANNEL_COUNT, 0x80, &extra));
    if (result == AUD_ERR_OUTPUT_CREATEBUFFER) {
        // Some devices only take stereo buffers.
        logStep("AUD::System::setSpeakerMode()", m_system.setSpeakerMode(2));
        // The speaker mode has to be changed before this second attempt. If that fails as well,
        // start-up is given up.
        if (logStep("AUD::System::init()", m_system.init(CHANNEL_COUNT, 0x80, &extra)) != AUD_OK)
            return 0;
    }
    if (logStep("AUD::System::set3DSettings()", m_system.set3DSettings(1.0f, 1.0f, 1.0f)) != AUD_OK)
        return 0;

    int speakerMode = 0;
    int hardwareChannels = 0;
    int rate = 0;
    m_system.getSpeakerMode(&speakerMode);
    m_system.getHardwareChannels(&hardwareChannels);
    m_system.getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    m_outputRate = rate;
    logInfo("Memory Managment:     ^GSystem^^\f");
    logInfo("File System:          ^GQZZ^^\f");
    logInfo("AUD Channel Count:   ^G%d^^\f", static_cast<int>(CHANNEL_COUNT));
    logInfo("Hardware Channels:    ^G%d^^\f", hardwareChannels);
    logInfo("Speaker Mode:         ^G%s^^\f", speakerModeName(speakerMode, false));
    logInfo("Output Sample Rate:   ^G%d^^\f", rate);
    return 1;
}

int snd3dDriverAUD::initFrameMix(int output, const char* file)
{
    // Mixed one block per update, as fast as the frames come.
    if (logStep("AUD::System::setOutput()", m_system.setOutput(output)) != AUD_OK)
        return 0;
    m_driver = 0;
    logInfo("^WDriver: [^G%s^^]^^\f", file ? file : "none, mixed by the frames");
    // One update mixes one block: a block of one frame keeps the written
    // sound in step with the frames.
    int rate = 0;
    m_system.getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    // At a rate of 48000 and a frame rate of 60, for instance, a block would be 800 samples. A
    // rate below the frame rate gives 0: the buffer size is left alone and updateSystem() mixes
    // once per call.
    const unsigned int block = rate >= WAVOUT_FRAME_RATE ? static_cast<unsigned int>(rate / WAVOUT_FRAME_RATE) : 0;
    if (block && logStep("AUD::System::setDSPBufferSize()", m_system.setDSPBufferSize(block, 4)) != AUD_OK)
        return 0;
    // Streams refill in the update too: the mix runs as fast as the frames
    // come, and a thread keeping real-time pace would fall behind.
    if (logStep("AUD::System::init()", m_system.init(CHANNEL_COUNT, 0x80 | 0x1, const_cast<char*>(file))) != AUD_OK)
        return 0;
    if (logStep("AUD::System::set3DSettings()", m_system.set3DSettings(1.0f, 1.0f, 1.0f)) != AUD_OK)
        return 0;
    m_system.getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    m_outputRate = rate;
    m_wavBlock = block;
    // The library's shut-down mixes blocks of its own (to let the last stops
    // take effect): the file runs that many blocks behind, so its length is
    // the time played.
    m_wavDue = -static_cast<double>(WAVOUT_CLOSE_BLOCKS) * block;
    logInfo("Output Sample Rate:   ^G%d^^\f", rate);
    return 1;
}

// Selects the device and sets everything up that must be fixed before the system's init(). An
// argument of -1 asks the library for its own choice.
int snd3dDriverAUD::chooseDriver(int driver)
{
    int count = 0;
    if (check("AUD::System::getNumDrivers", m_system.getNumDrivers(&count)) != AUD_OK)
        return 0;
    // Without a device the output is switched over and the start still counts as a success. With
    // -1 passed in, m_driver stays -1, which logDriver() reports as no driver selected.
    if (count == 0) {
        if (check("AUD::System::setOutput", m_system.setOutput(2)) != AUD_OK)
            return 0;
        m_driver = driver;
        return 1;
    }
    if (check("AUD::System::setDriver", m_system.setDriver(driver)) != AUD_OK)
        return 0;
    // From here on the real index is needed, because the capabilities and the name are asked for
    // by index.
    if (driver == -1 && check("AUD::System::getDriver", m_system.getDriver(&driver)) != AUD_OK)
        return 0;
    unsigned int caps = 0;
    int speakerMode = 0;
    if (check("AUD::System::getDriverCaps", m_system.getDriverCaps(driver, &caps, nullptr, &speakerMode)) != AUD_OK)
        return 0;
    m_caps = caps;
    m_speakerMode = speakerMode;
    // Both bits are required: capabilities of 0x5 give true, 0x1 alone gives false. logDriver()
    // lists them as hardware and multichannel.
    m_hardware3D = (caps & 0x1) && (caps & 0x4);
    if (check("AUD::System::setSpeakerMode", m_system.setSpeakerMode(speakerMode)) != AUD_OK)
        return 0;
    // This bit is the one logDriver() shows as emulated hardware. Such a device gets ten buffers
    // of 1024 samples.
    if ((caps & 0x2) && check("AUD::System::setDSPBufferSize", m_system.setDSPBufferSize(1024, 10)) != AUD_OK)
        return 0;
    char name[256] = {};
    if (check("AUD::System::getDriverInfo", m_system.getDriverInfo(driver, name, sizeof(name), nullptr)) != AUD_OK)
        return 0;
    name[sizeof(name) - 1] = '\0';
    // Devices with this name are mixed at a fixed 48000 Hz instead of the library's default
    // format.
    if (strstr(name, "SigmaTel") &&
        check("AUD::System::setSoftwareFormat", m_system.setSoftwareFormat(48000, 5, 0, 0, 1)) != AUD_OK)
        return 0;
    // Stored last, so a step that fails above leaves m_driver as it was.
    m_driver = driver;
    return 1;
}

void snd3dDriverAUD::logDriver(int driver)
{
    if (driver == -1) {
        logInfo("^WNo Driver Selected: ^RNo audio output will occur.^^^^\f");
        return;
    }
    char name[256] = {};
    unsigned int caps = 0;
    int speakerMode = 0;
    check("AUD::System::getDriverName", m_system.getDriverInfo(driver, name, sizeof(name), nullptr));
    name[sizeof(name) - 1] = '\0';
    check("AUD::System::getDriverCaps", m_system.getDriverCaps(driver, &caps, nullptr, &speakerMode));
    logInfo("^WDriver: [^G%s^^]^^\f", name);
    logIndent();
    // The hardware bit is tested first, so a device that has both bits is shown as supported, not
    // as emulated.
    const char* hardware = (caps & 0x1) ? "^GSupported^^" : (caps & 0x2) ? "^YEmulated^^" : "^RUnsupported^^";
    logInfo("Hardware:                %s\f", hardware);
    logInfo("Multichannel:            %s\f", supported(caps, 0x4));
    logInfo("PCM8 Output:             %s\f", supported(caps, 0x8));
    logInfo("PCM16 Output:            %s\f", supported(caps, 0x10));
    logInfo("PCM24 Output:            %s\f", supported(caps, 0x20));
    logInfo("PCM32 Output:            %s\f", supported(caps, 0x40));
    logInfo("PCM Float Output:        %s\f", supported(caps, 0x80));
    logInfo("Limited Reverb:          %s\f", supported(caps, 0x2000));
    logInfo("Speaker Mode:            ^G%s^^\f", speakerModeName(speakerMode, true));
    logUnindent();
}

bool snd3dDriverAUD::otherAudioPlaying()
{
    bool playing = false;
    AUD_IPhone_OtherAudioIsPlaying(&playing);  // the answer stays false when the query fails
    return playing;
}

int snd3dDriverAUD::checkAudioSession()
{
    // The mute is applied whether or not the state has changed, while update() acts only on a
    // change. The new state is stored, so the next update() does not repeat it.
    m_otherAudio = otherAudioPlaying();
    setGroupMute(snd3dSubsystem::s_groupMusic, m_otherAudio ? 1 : 0);
    return 1;
}

void snd3dDriverAUD::release()
{
    // A second call, such as the destructor's after an explicit release, finds an empty handle and
    // does not release the system twice.
    if (m_system.address()) {
        logStep("AUD::System::release()", m_system.release());
        m_system = AUD::System();
    }
    // So did its sounds, the banks among them.
    snd3dBankAUD::forgetAll();
    // The library's groups went with the system.
    for (int id = 0; id < m_chunkCount * POOL_GROWTH; ++id) {
        Group* g = record(id);
        if (g->live) {
            // The library objects no longer exist, so the pointers are dropped, not released; only
            // the records go back to the pool.
            g->group = nullptr;
            g->lowpass = nullptr;
            freeRecord(g);
        }
    }
    m_listenerCount = 0;
    // With no block size, updateSystem() is back to one library update per call until
    // initFrameMix() sets one again.
    m_wavBlock = 0;
    m_playedSeconds = 0.0;
    for (int i = 0; i < MAX_LISTENERS; ++i)
        if (m_listeners[i])
            m_listeners[i]->index = -1;
    // Another driver may be current by now and must not be cleared by this one.
    if (s_current == this)
        s_current = nullptr;
}

int snd3dDriverAUD::update(float seconds)
{
    if (!m_system.address())
        return 0;
    if (!updateSystem(seconds))
        return 0;
    // Negative steps are not counted, so the played time never runs backwards.
    m_playedSeconds += seconds > 0.0f ? seconds : 0.0f;
    const bool other = otherAudioPlaying();
    if (other != m_otherAudio) {
        // The game's music falls silent while the user's own music plays.
        m_otherAudio = other;
        setGroupMute(snd3dSubsystem::s_groupMusic, other ? 1 : 0);
    }
    for (int id = 0; id < m_chunkCount * POOL_GROWTH; ++id) {
        Group* g = record(id);
        if (!g->live)
            continue;
        if (g->fadeRate != 0.0f) {
            // The rate is signed. Fading from 1 to 0 in 2 seconds is a rate of -0.5, so a step of
            // 0.1 seconds takes the volume to 0.95.
            g->volume += seconds * g->fadeRate;
            // A long step can overshoot, so the volume is set to the target as soon as it is past
            // it in the direction of the fade. That also ends the fade.
            if ((g->fadeRate > 0.0f && g->volume > g->targetVolume) ||
                (g->fadeRate < 0.0f && g->volume < g->targetVolume)) {
                g->volume = g->targetVolume;
                g->fadeRate = 0.0f;
            }
        }
        // A muted group goes on fading unheard, and setGroupMute() brings it back at the volume
        // the fade has reached.
        if (!g->muted)
            g->group->setVolume(g->volume);
    }
    return 1;
}

int snd3dDriverAUD::updateSystem(float seconds)
{
    if (!m_wavBlock)
        return check("AUD::System::update()", m_system.update()) == AUD_OK;
    // Frames that pass no time (the shut-down's) add no sound to the file;
    // half a sample of slack absorbs the rounding of each frame's time.
    m_wavDue += static_cast<double>(seconds > 0.0f ? seconds : 0.0f) * m_outputRate;
    // A slow frame can owe several blocks: at 48000 Hz with blocks of 800, a frame of 1/30 second
    // adds 1600 samples and mixes two. The remainder is carried over, so no time is lost between
    // frames.
    while (m_wavDue + 0.5 >= m_wavBlock) {
        m_wavDue -= m_wavBlock;
        if (check("AUD::System::update()", m_system.update()) != AUD_OK)
            return 0;
    }
    return 1;
}

int snd3dDriverAUD::createListener()
{
    for (int slot = 0; slot < MAX_LISTENERS; ++slot) {
        if (m_listeners[slot])
            continue;
        Listener* listener = static_cast<Listener*>(memAlloc(MEM_SOUND, sizeof(Listener)));
        listener->matrix = nullptr;
        listener->lastPosition[0] = listener->lastPosition[1] = listener->lastPosition[2] = 0.0f;
        // The slot is reserved here, but the library does not know of the listener until
        // attachListener() gives it an index.
        listener->index = -1;
        m_listeners[slot] = listener;
        return slot;
    }
    return -1;
}

void snd3dDriverAUD::attachListener(int slot, const float* matrix)
{
    if (slot < 0 || slot >= MAX_LISTENERS || !m_listeners[slot] || !matrix || !m_system.address())
        return;
    Listener* listener = m_listeners[slot];
    // The pointer is kept, not a copy: updateListener() reads the matrix again on each call, so it
    // must outlive the listener's use.
    listener->matrix = matrix;
    // Attaching again keeps the listener's library index.
    if (listener->index == -1) {
        listener->index = m_listenerCount++;
        check("AUD::System::set3DNumListeners()", m_system.set3DNumListeners(m_listenerCount));
    }
    // The last position starts at the matrix, so the first timed update does not see a jump from
    // the origin.
    translation(matrix, listener->lastPosition);
    updateListener(slot, 0.0f);
    // Hands the new position to the library at once. When the mix follows the frames, a step of
    // zero time adds no block.
    updateSystem(0.0f);
}

void snd3dDriverAUD::updateListener(int slot, float seconds)
{
    if (slot < 0 || slot >= MAX_LISTENERS || !m_listeners[slot] || m_listeners[slot]->index == -1 ||
        !m_system.address())
        return;
    Listener* listener = m_listeners[slot];
    float position[3];
    translation(listener->matrix, position);
    AUD_VECTOR pos = {position[0], position[1], position[2]};
    AUD_VECTOR velocity = {0.0f, 0.0f, 0.0f};
    // A zero step leaves the velocity at zero; otherwise it is the distance moved since the last
    // call divided by the time.
    if (seconds != 0.0f) {
        velocity.x = (position[0] - listener->lastPosition[0]) / seconds;
        velocity.y = (position[1] - listener->lastPosition[1]) / seconds;
        velocity.z = (position[2] - listener->lastPosition[2]) / seconds;
    }
    const AUD_VECTOR forward = axis(listener->matrix, 8);
    const AUD_VECTOR up = axis(listener->matrix, 4);
    check("AUD::System::set3DListenerAttributes()",
        m_system.set3DListenerAttributes(listener->index, &pos, &velocity, &forward, &up));
    // Saved after the velocity has been worked out, as the starting point of the next one.
    memcpy(listener->lastPosition, position, sizeof(position));
}

void snd3dDriverAUD::destroyListener(int slot)
{
    if (slot < 0 || slot >= MAX_LISTENERS || !m_listeners[slot])
        return;
    Listener* listener = m_listeners[slot];
    if (listener->index != -1 && m_listenerCount > 0) {
        --m_listenerCount;
        // The library keeps at least one listener.
        if (m_system.address() && m_listenerCount > 0)
            check("AUD::System::set3DNumListeners()", m_system.set3DNumListeners(m_listenerCount));
    }
    memFree(MEM_SOUND, listener);
    m_listeners[slot] = nullptr;
}

// Does no range check, so the id must lie within the pool; group() is the checked way in. With
// chunks of 16, id 35 would be slot 3 of chunk 2.
snd3dDriverAUD::Group* snd3dDriverAUD::record(int id) const
{
    return &m_chunks[id / POOL_GROWTH][id % POOL_GROWTH];
}

snd3dDriverAUD::Group* snd3dDriverAUD::group(int id) const
{
    if (id < 0 || id >= m_chunkCount * POOL_GROWTH)
        return nullptr;
    Group* g = record(id);
    // The record of a destroyed group still exists but is not live, so its id gives null here like
    // one out of range.
    return g->live ? g : nullptr;
}

// Takes the head of the free list and resets it, growing the pool by one chunk when the list is
// empty.
int snd3dDriverAUD::takeRecord()
{
    if (m_freeHead == -1) {
        // Only the table of chunk pointers is replaced. The records themselves never move, so the
        // Group pointers in the tree stay valid as the pool grows.
        Group** chunks = static_cast<Group**>(memAlloc(MEM_SOUND, sizeof(Group*) * (m_chunkCount + 1)));
        if (m_chunks)
            memcpy(chunks, m_chunks, sizeof(Group*) * m_chunkCount);
        memFree(MEM_SOUND, m_chunks);
        m_chunks = chunks;
        Group* block = static_cast<Group*>(memAlloc(MEM_SOUND, sizeof(Group) * POOL_GROWTH));
        memset(block, 0, sizeof(Group) * POOL_GROWTH);
        m_chunks[m_chunkCount++] = block;
        const int first = (m_chunkCount - 1) * POOL_GROWTH;
        for (int i = 0; i < POOL_GROWTH; ++i) {
            block[i].id = first + i;
            // Each new record points to the one behind it and the last ends the list with -1.
            block[i].nextFree = i + 1 < POOL_GROWTH ? first + i + 1 : -1;
        }
        m_freeHead = first;
        m_freeTail = first + POOL_GROWTH - 1;
    }
    const int id = m_freeHead;
    Group* g = record(id);
    m_freeHead = g->nextFree;
    // The last free record was taken, so the tail is reset too; freeRecord() relies on that to see
    // an empty list.
    if (m_freeHead == -1)
        m_freeTail = -1;
    g->group = nullptr;
    g->name[0] = '\0';
    g->volume = 1.0f;
    g->targetVolume = 1.0f;
    g->fadeRate = 0.0f;
    g->muted = false;
    g->live = true;
    g->parent = g->sibling = g->child = nullptr;
    g->nextFree = -1;
    return id;
}

void snd3dDriverAUD::unlinkFromParent(Group* g)
{
    if (!g->parent)
        return;
    // The walk goes over the links instead of the groups, so a first child and a later one are
    // removed by the same assignment.
    for (Group** link = &g->parent->child; *link; link = &(*link)->sibling) {
        if (*link == g) {
            *link = g->sibling;
            break;
        }
    }
    g->parent = nullptr;
    g->sibling = nullptr;
}

// Back to the end of the free list.
void snd3dDriverAUD::freeRecord(Group* g)
{
    unlinkFromParent(g);
    // Children of a freed group are orphans: their own destroy comes later.
    for (Group* c = g->child; c;) {
        Group* next = c->sibling;
        c->parent = nullptr;
        c->sibling = nullptr;
        c = next;
    }
    g->child = nullptr;
    g->live = false;
    g->group = nullptr;
    g->nextFree = -1;
    // An empty list gets this record as its head, otherwise it goes behind the tail. Ids that were
    // free before are thus handed out first, which delays the reuse of this one.
    if (m_freeTail == -1)
        m_freeHead = g->id;
    else
        record(m_freeTail)->nextFree = g->id;
    m_freeTail = g->id;
}

int snd3dDriverAUD::createGroup(const char* name, int parent)
{
    // A dot is refused because findGroup() splits its paths there, so a group with one in its name
    // could not be found.
    if (!name || strchr(name, '.') || !m_system.address())
        return -1;
    Group* g = record(takeRecord());
    AUD::ChannelGroup* library = nullptr;
    if (check("AUD::System::createChannelGroup()", m_system.createChannelGroup(name, &library)) != AUD_OK) {
        freeRecord(g);
        return -1;
    }
    g->group = library;
    // An empty name makes a root: it hangs below the library's master group, ignores the parent
    // argument and keeps an empty name in its record.
    if (!name[0]) {
        AUD::ChannelGroup* master = nullptr;
        if (check("AUD::System::getMasterChannelGroup()", m_system.getMasterChannelGroup(&master)) == AUD_OK)
            check("AUD::ChannelGroup::addGroup()", master->addGroup(library));
        return g->id;
    }
    Group* up = group(parent);
    bool duplicate = false;
    // Names are compared without case among the children of one parent, since findGroup() could
    // never reach the second of two equal ones. The same name below another parent is fine.
    if (up)
        for (Group* c = up->child; c && !duplicate; c = c->sibling)
            duplicate = strcasecmp(c->name, name) == 0;
    if (!up || duplicate) {
        // The library group was created before the parent was checked, so both it and the record
        // have to be given back.
        check("AUD::ChannelGroup::release()", library->release());
        freeRecord(g);
        return -1;
    }
    check("AUD::ChannelGroup::addGroup()", up->group->addGroup(library));
    g->parent = up;
    // New children go in at the front, so siblings are listed from the newest to the oldest.
    g->sibling = up->child;
    up->child = g;
    strncpy(g->name, name, NAME_SIZE - 1);
    g->name[NAME_SIZE - 1] = '\0';
    return g->id;
}

// Resolves a path one name at a time, starting below the master group: "effects.guns" looks for
// "effects" among its children, then for "guns" among the children of that.
int snd3dDriverAUD::findGroup(const char* path)
{
    Group* at = group(snd3dSubsystem::s_groupMaster);
    if (!at || !path)
        return -1;
    const size_t length = strlen(path);
    // A copy is needed because the dots are overwritten with terminators.
    char* copy = static_cast<char*>(memAlloc(MEM_SOUND, length + 1));
    memcpy(copy, path, length + 1);
    int found = -1;
    for (char* part = copy; at;) {
        char* dot = strchr(part, '.');
        if (dot)
            *dot = '\0';
        Group* match = nullptr;
        for (Group* c = at->child; c && !match; c = c->sibling)
            if (strcasecmp(c->name, part) == 0)
                match = c;
        // A name without a match ends the search with -1. So does an empty path, because no child
        // has an empty name.
        at = match;
        if (!match)
            break;
        if (!dot) {
            found = match->id;
            break;
        }
        part = dot + 1;
    }
    memFree(MEM_SOUND, copy);
    return found;
}

void snd3dDriverAUD::destroyGroup(int id)
{
    Group* g = group(id);
    if (!g)
        return;
    // The sounds are stopped while the group still exists, then the low-pass is taken off, and the
    // group is released last; freeRecord() then forgets the pointer.
    check("AUD::ChannelGroup::stop()", g->group->stop());
    setGroupLowpass(id, 0.0f);
    check("AUD::ChannelGroup::release()", g->group->release());
    freeRecord(g);
}

void snd3dDriverAUD::setGroupVolume(int id, float volume, float fadeSeconds)
{
    Group* g = group(id);
    if (!g)
        return;
    g->targetVolume = volume;
    // Written as a negation so that a fade time that is not a number also sets the volume at once
    // instead of becoming a rate.
    if (!(fadeSeconds > 0.0f)) {
        g->volume = volume;
        g->fadeRate = 0.0f;
        // While muted, the volume is only remembered; setGroupMute() applies it later.
        if (!g->muted)
            check("AUD::ChannelGroup::setVolume()", g->group->setVolume(volume));
        return;
    }
    // The fade starts from the current volume, so a new one takes over smoothly from one still
    // running. Going from 0.2 to 0.8 in 3 seconds gives a rate of 0.2, which update() applies.
    g->fadeRate = (g->targetVolume - g->volume) / fadeSeconds;
}

void snd3dDriverAUD::setGroupMute(int id, int on)
{
    Group* g = group(id);
    if (!g)
        return;
    g->muted = on != 0;
    // The record's volume is not overwritten by the mute, so switching it off restores the level
    // without the caller having to know it.
    check("AUD::ChannelGroup::setVolume()", g->group->setVolume(g->muted ? 0.0f : g->volume));
}

void snd3dDriverAUD::setGroupPitch(int id, float pitch)
{
    // The pitch is not kept in the record but goes straight to the library. An id without a live
    // group is ignored.
    if (Group* g = group(id))
        check("AUD::ChannelGroup::setPitch()", g->group->setPitch(pitch));
}

void snd3dDriverAUD::setGroupPaused(int id, int on)
{
    if (Group* g = group(id))
        check("AUD::ChannelGroup::setPaused()", g->group->setPaused(on != 0));
}

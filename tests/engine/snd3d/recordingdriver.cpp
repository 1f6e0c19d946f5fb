/*
 * Stands in for the sound driver, its channels and its sounds, and plays nothing. Driver and sound
 * calls are written as text lines into one shared recording, which also holds the counts of live
 * objects and the results a test wants returned. The engine side reaches these classes through a
 * table of three create functions. Groups are kept for real, so that paths can be looked up;
 * channels keep their play state and update times on themselves.
 */
#include "tests/engine/snd3d/recordingdriver.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>

#include "engine/platform/file.h"
#include "engine/platform/memorymanager.h"

namespace {

// Lets the compiler check the arguments against the format string, which is the first parameter,
// with the values starting at the second.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* fmt, ...)
{
    // Longer lines are cut to 511 characters, which a test comparing a very long file path would
    // notice.
    char line[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof(line), fmt, args);
    va_end(args);
    return line;
}

void note(const std::string& call)
{
    recording().calls.push_back(call);
}

snd3dDriver* createDriver()
{
    // A null return lets a test play through a driver that cannot be made; failChannels does the
    // same for channels. Sounds have no such switch, as their failure comes from load.
    if (recording().failDriver)
        return nullptr;
    return memNew(MEM_SOUND, RecordingDriver)();
}

snd3dChannel* createChannel(int32_t soundHandle, int32_t group)
{
    if (recording().failChannels)
        return nullptr;
    return memNew(MEM_SOUND, RecordingChannel)(soundHandle, group);
}

snd3dSound* createSound()
{
    return memNew(MEM_SOUND, RecordingSound)();
}

}  // namespace

Recording& recording()
{
    // Lives as long as the process, so calls, counts and forced results carry over to the next
    // test unless they are reset.
    static Recording s_recording;
    return s_recording;
}

bool Recording::has(const std::string& call) const
{
    // Compares the whole line, arguments included, while indexOf and count below match by prefix.
    for (const std::string& c : calls)
        if (c == call)
            return true;
    return false;
}

int Recording::indexOf(const std::string& prefix) const
{
    // Gives the first match, so comparing two results tells which call came first. A call that was
    // not made gives -1, which sorts before every real index.
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].compare(0, prefix.size(), prefix) == 0)
            return static_cast<int>(i);
    return -1;
}

int Recording::count(const std::string& prefix) const
{
    int n = 0;
    // A prefix can catch more than intended: "update" also counts "updateListener 0 0.5", while
    // "update " with the space does not.
    for (const std::string& c : calls)
        n += c.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
}

const snd3dDriverModule::EntryPoints& recordingEntryPoints()
{
    // Filled by position, so the order has to follow the fields of EntryPoints.
    static const snd3dDriverModule::EntryPoints s_entries = {createDriver, createChannel, createSound};
    return s_entries;
}

RecordingDriver::RecordingDriver()
{
    ++recording().drivers;
}

RecordingDriver::~RecordingDriver()
{
    --recording().drivers;
    note("~driver");
}

int RecordingDriver::init()
{
    note("init");
    return recording().initResult;
}

int RecordingDriver::checkAudioSession()
{
    note("checkAudioSession");
    return recording().sessionResult;
}

void RecordingDriver::release()
{
    note("release");
}

int RecordingDriver::update(float seconds)
{
    // %g drops trailing zeros: 0.25 is recorded as "update 0.25" and 1.0 as "update 1". Expected
    // strings must be written that way.
    note(format("update %g", seconds));
    return 1;
}

int RecordingDriver::createListener()
{
    note("createListener");
    // Answers -1 whatever the state, so no listener slot is ever handed out.
    return -1;
}

void RecordingDriver::attachListener(int slot, const float* matrix)
{
    (void)matrix;
    note(format("attachListener %d", slot));
}

void RecordingDriver::updateListener(int slot, float seconds)
{
    note(format("updateListener %d %g", slot, seconds));
}

void RecordingDriver::destroyListener(int slot)
{
    note(format("destroyListener %d", slot));
}

int RecordingDriver::createGroup(const char* name, int parent)
{
    note(format("createGroup '%s' %d", name, parent));
    m_groups.push_back(Group {name, parent, true});
    // A group's id is its index in the list, so the first one made is 0.
    return static_cast<int>(m_groups.size()) - 1;
}

// Dotted paths from the root, names ignoring case, as the real driver resolves them.
int RecordingDriver::findGroup(const char* path)
{
    note(format("findGroup %s", path));
    // The root's own name is not part of the path, and an empty path gives the root. With group 1
    // "Music" under 0 and group 2 "loops" under 1, "music.loops" moves from 0 to 1 to 2.
    int at = 0;  // the root is made first
    std::string rest = path;
    while (!rest.empty()) {
        const size_t dot = rest.find('.');
        const std::string part = rest.substr(0, dot);
        // Without a dot the part is the whole remainder, and clearing the rest ends the walk after
        // it.
        rest = dot == std::string::npos ? "" : rest.substr(dot + 1);
        int found = -1;
        // There is no early exit, so of two live siblings with the same name the later one is
        // found.
        for (size_t i = 0; i < m_groups.size(); ++i)
            if (m_groups[i].live && m_groups[i].parent == at && strcasecmp(m_groups[i].name.c_str(), part.c_str()) == 0)
                found = static_cast<int>(i);
        if (found == -1)
            return -1;
        at = found;
    }
    return at;
}

void RecordingDriver::destroyGroup(int id)
{
    note(format("destroyGroup %d", id));
    if (id >= 0 && id < static_cast<int>(m_groups.size()))
        m_groups[id].live = false;
}

void RecordingDriver::setGroupVolume(int id, float volume, float fadeSeconds)
{
    note(format("setGroupVolume %d %g %g", id, volume, fadeSeconds));
}

void RecordingDriver::setGroupMute(int id, int on)
{
    note(format("setGroupMute %d %d", id, on));
}

void RecordingDriver::setGroupPitch(int id, float pitch)
{
    note(format("setGroupPitch %d %g", id, pitch));
}

void RecordingDriver::setGroupPaused(int id, int on)
{
    note(format("setGroupPaused %d %d", id, on));
}

RecordingSound::RecordingSound()
{
    ++recording().sounds;
}

RecordingSound::~RecordingSound()
{
    --recording().sounds;
}

int RecordingSound::load(const char* file)
{
    note(format("load %s", file));
    // Opens the file just to learn that it exists and closes it at once; no sound data is read.
    // The path is kept only on success, for unload to report.
    File* handle = File::open(file, "rb", 0);
    if (!handle)
        return 0;
    File::close(handle);
    path = file;
    return 1;
}

void RecordingSound::unload()
{
    // Recorded before the path is cleared, or the line would lack the file name.
    note(format("unload %s", path.c_str()));
    path.clear();
}

RecordingChannel::RecordingChannel(int32_t soundHandle, int32_t group) : snd3dChannel(soundHandle, group)
{
    ++recording().channels;
}

RecordingChannel::~RecordingChannel()
{
    --recording().channels;
    note(format("~channel %d", m_soundHandle));
}

int RecordingChannel::play()
{
    // Without a sound behind the handle nothing starts and the playing flag is left as it was.
    if (!sound())
        return 0;
    playing = true;
    return 1;
}

int RecordingChannel::stop()
{
    // Returns 1 only if the channel was playing, so a second stop in a row returns 0.
    const int was = playing ? 1 : 0;
    playing = false;
    return was;
}

int RecordingChannel::update(float seconds)
{
    // Kept per channel rather than in the shared list, then passed on so that the base class still
    // does its own update.
    updates.push_back(seconds);
    return snd3dChannel::update(seconds);
}

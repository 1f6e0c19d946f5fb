/*
 * Keeps a fixed table of open sound banks and hands out their entries by reference. A request is
 * matched to an open bank by path, or the bank is opened and its entries listed first; then the
 * named entry comes either from the shared samples or from a new stream. References are counted
 * per bank and given back by id, and the bank closes when the count falls to zero. The lookups run
 * prepare() first, because the table's zeroed start is not its empty state.
 */
#include "engine/snd3d_aud/snd3dbankaud.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "audio/core/aud_soundcreateinfo.h"
#include "audio/sound/aud_sound.h"
#include "audio/sound/aud_soundi.h"
#include "engine/platform/file.h"
#include "engine/platform/log.h"
#include "engine/snd3d_aud/snd3ddriveraud.h"

namespace {

struct Entry {
    std::string name;
    bool streamed;
};

struct Bank {
    int id;  // -1 for a free slot; ids are never reused, so a stale reference finds nothing
    int references;
    unsigned int mode;
    AUD::SoundI* sound;  // the samples of the short entries; null when every entry is long
    std::vector<Entry> entries;  // in bank order
    char path[File::PATH_SIZE];
};

Bank s_banks[snd3dBankAUD::MAX_BANKS] = {};
int s_nextId = 0;
bool s_ready = false;

void prepare()
{
    if (s_ready)
        return;
    // Static storage starts every id at 0, which is also the first id handed out, so the slots
    // have to be marked free before the first search.
    for (Bank& b : s_banks)
        b.id = -1;
    s_ready = true;
}

void clear(Bank* b)
{
    b->id = -1;
    b->references = 0;
    b->sound = nullptr;
    b->entries.clear();
}

Bank* byId(int id)
{
    prepare();
    for (Bank& b : s_banks)
        if (id != -1 && b.id == id)
            return &b;
    return nullptr;
}

Bank* byPath(const char* path)
{
    prepare();
    for (Bank& b : s_banks)
        if (b.id != -1 && !strcasecmp(b.path, path))
            return &b;
    return nullptr;
}

void close(Bank* b)
{
    // The samples can be released only while a driver is current; without one the slot is just
    // cleared.
    if (b->sound && snd3dDriverAUD::current())
        snd3dDriverAUD::check("AUD::Sound::release()", AUD::Sound(b->sound).release());
    clear(b);
}

AUD_SOUND_CREATEINFO createInfo()
{
    AUD_SOUND_CREATEINFO info;
    memset(&info, 0, sizeof(info));
    info.cbsize = sizeof(info);
    return info;
}

// The names of a bank's entries and which are long, read through a stream
// over the bank, which decodes nothing whole.
int listEntries(snd3dDriverAUD* driver, const char* path, unsigned int mode, std::vector<Entry>* entries)
{
    AUD::SoundI* index = nullptr;
    int result = driver->system().createSound(path, mode | AUD::SOUND_CREATESTREAM, nullptr, &index);
    if (result != AUD_OK)
        return result;
    int count = 0;
    index->getNumSubSounds(&count);
    // The loop stops at the first error. The partly filled list does no harm, because open() drops
    // it when the result is not AUD_OK.
    for (int i = 0; i < count && result == AUD_OK; ++i) {
        AUD::SoundI* sub = nullptr;
        char name[snd3dBankAUD::NAME_SIZE] = {};
        unsigned int bytes = 0;
        result = index->getSubSound(i, &sub);
        if (result == AUD_OK && sub)
            result = sub->getName(name, sizeof(name));
        if (result == AUD_OK)
            result = index->getSubSoundLength(i, AUD_TIMEUNIT_PCMBYTES, &bytes);
        // The limit itself still counts as short: an entry of 65535 PCM bytes becomes a sample,
        // one of 65536 is streamed.
        entries->push_back(Entry {name, bytes > snd3dBankAUD::MAX_SAMPLE_BYTES});
    }
    index->release();
    return result;
}

Bank* open(const char* path, unsigned int mode)
{
    snd3dDriverAUD* driver = snd3dDriverAUD::current();
    if (!driver)
        return nullptr;
    // A path that names no file is no bank either: nothing to report.
    File* file = File::open(path, "rb", 0);
    if (!file)
        return nullptr;
    File::close(file);
    prepare();
    Bank* slot = nullptr;
    for (Bank& b : s_banks)
        if (b.id == -1) {
            slot = &b;
            break;
        }
    if (!slot) {
        logError("snd3dBankAUD::acquire(): More than %d sound banks open, '^B%s^^' is not.\f", snd3dBankAUD::MAX_BANKS,
            path);
        return nullptr;
    }
    std::vector<Entry> entries;
    int result = listEntries(driver, path, mode, &entries);
    if (result != AUD_OK) {
        snd3dDriverAUD::check("AUD::System::createStream()", result);
        return nullptr;
    }
    // Only the short entries are held in memory: IMA ADPCM and MPEG entries
    // as they are stored, decoded by the mixer as they play; PCM ones as PCM.
    std::vector<int> samples;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].streamed)
            samples.push_back(static_cast<int>(i));
    AUD::SoundI* sound = nullptr;
    if (!samples.empty()) {
        AUD_SOUND_CREATEINFO info = createInfo();
        // The list selects what is loaded, but acquire() later asks this sound for an entry by its
        // position in the whole bank, not by its position in the list.
        info.inclusionlist = samples.data();
        info.inclusionlistnum = static_cast<int>(samples.size());
        result = driver->system().createSound(path, mode | AUD::SOUND_CREATECOMPRESSED, &info, &sound);
        if (result != AUD_OK) {
            snd3dDriverAUD::check("AUD::System::createSound()", result);
            return nullptr;
        }
    }
    // The slot is filled only after both library calls have succeeded, so a failed open leaves it
    // free. Id and path must be set before the log line below, since memoryUsed() finds the bank
    // by its path.
    slot->id = s_nextId++;
    slot->references = 0;
    slot->mode = mode;
    slot->sound = sound;
    slot->entries = std::move(entries);
    snprintf(slot->path, sizeof(slot->path), "%s", path);
    logInfo("Sound bank '^B%s^^': ^G%d^^ sounds, ^G%d^^ streamed, ^G%u^^ bytes in memory\f", path,
        static_cast<int>(slot->entries.size()), static_cast<int>(slot->entries.size() - samples.size()),
        snd3dBankAUD::memoryUsed(path));
    return slot;
}

int findEntry(const Bank& bank, const char* entry)
{
    for (size_t i = 0; i < bank.entries.size(); ++i)
        if (!strcasecmp(bank.entries[i].name.c_str(), entry))
            return static_cast<int>(i);
    return -1;
}

// A long entry plays through a stream over the bank started at that entry.
int openStream(const Bank& bank, int index, AUD::SoundI** sound, AUD::SoundI** stream)
{
    AUD_SOUND_CREATEINFO info = createInfo();
    info.initialsubsound = index;
    int result =
        snd3dDriverAUD::current()->system().createSound(bank.path, bank.mode | AUD::SOUND_CREATESTREAM, &info, stream);
    if (result == AUD_OK)
        result = (*stream)->getSubSound(index, sound);
    if (result != AUD_OK || !*sound) {
        snd3dDriverAUD::check("AUD::System::createStream()", result);
        // The stream may exist although its subsound could not be fetched. It is released here and
        // both outputs are nulled, so the caller has nothing to give back.
        if (*stream)
            (*stream)->release();
        *stream = *sound = nullptr;
        return 0;
    }
    return 1;
}

}  // namespace

int snd3dBankAUD::acquire(
    const char* bankPath, const char* entry, unsigned int mode, AUD::SoundI** sound, AUD::SoundI** stream)
{
    *sound = *stream = nullptr;
    // The mode matters only for the request that opens the bank; later requests share the samples
    // loaded with it, and openStream() uses the stored mode too.
    Bank* bank = byPath(bankPath);
    if (!bank)
        bank = open(bankPath, mode);
    if (!bank)
        return -1;
    const int index = findEntry(*bank, entry);
    bool found = index != -1;
    if (!found)
        logError("snd3dBankAUD::acquire(): No sound '^B%s^^' in the bank '^B%s^^'.\f", entry, bankPath);
    else if (bank->entries[static_cast<size_t>(index)].streamed)
        found = openStream(*bank, index, sound, stream) == 1;
    else
        found = bank->sound->getSubSound(index, sound) == AUD_OK && *sound;
    if (!found) {
        // A bank opened just for this request has no references yet and would stay open with
        // nobody to release it. One that other sounds hold is left alone.
        if (bank->references == 0)
            close(bank);
        return -1;
    }
    ++bank->references;
    return bank->id;
}

void snd3dBankAUD::release(int reference)
{
    Bank* bank = byId(reference);
    // A reference from before forgetAll() matches no slot and is ignored, as is -1.
    if (bank && --bank->references <= 0)
        close(bank);
}

void snd3dBankAUD::forgetAll()
{
    // The slots are cleared without releasing their sounds, because those went with the library's
    // system; releasing them again would touch freed objects.
    prepare();
    for (Bank& b : s_banks)
        clear(&b);
}

int snd3dBankAUD::openCount()
{
    prepare();
    int count = 0;
    for (const Bank& b : s_banks)
        count += b.id != -1;
    return count;
}

unsigned int snd3dBankAUD::memoryUsed(const char* bankPath)
{
    const Bank* bank = byPath(bankPath);
    unsigned int total = 0;
    if (bank && bank->sound && bank->sound->getMemoryInfo(0xFFFFFFFFu, 0, &total, nullptr) != AUD_OK)
        total = 0;
    return total;
}

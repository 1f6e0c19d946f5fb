#include "engine/snd3d_aud/snd3dbankaud.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "audio/sound/aud_soundi.h"
#include "engine/platform/file.h"
#include "engine/platform/log.h"
#include "engine/snd3d_aud/snd3ddriveraud.h"

namespace {

struct Bank {
    int id;  // -1 for a free slot; ids are never reused, so a stale reference finds nothing
    int references;
    AUD::SoundI* sound;
    char path[File::PATH_SIZE];
};

Bank s_banks[snd3dBankAUD::MAX_BANKS] = {};
int s_nextId = 0;
bool s_ready = false;

void prepare()
{
    if (s_ready)
        return;
    for (Bank& b : s_banks)
        b.id = -1;
    s_ready = true;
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
    if (snd3dDriverAUD::current())
        snd3dDriverAUD::check("AUD::Sound::release()", b->sound->release());
    b->id = -1;
    b->references = 0;
    b->sound = nullptr;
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
    AUD::SoundI* sound = nullptr;
    const int result = driver->system().createSound(path, mode | 0x100, nullptr, &sound);
    if (result != AUD_OK) {
        snd3dDriverAUD::check("AUD::System::createSound()", result);
        return nullptr;
    }
    int count = 0;
    sound->getNumSubSounds(&count);
    logInfo("Sound bank '^B%s^^': ^G%d^^ sounds\f", path, count);
    slot->id = s_nextId++;
    slot->references = 0;
    slot->sound = sound;
    snprintf(slot->path, sizeof(slot->path), "%s", path);
    return slot;
}

AUD::SoundI* findEntry(AUD::SoundI* bank, const char* entry)
{
    int count = 0;
    if (bank->getNumSubSounds(&count) != AUD_OK)
        return nullptr;
    for (int i = 0; i < count; ++i) {
        AUD::SoundI* sub = nullptr;
        char name[snd3dBankAUD::NAME_SIZE] = {};
        if (bank->getSubSound(i, &sub) == AUD_OK && sub && sub->getName(name, sizeof(name)) == AUD_OK &&
            !strcasecmp(name, entry))
            return sub;
    }
    return nullptr;
}

}  // namespace

int snd3dBankAUD::acquire(const char* bankPath, const char* entry, unsigned int mode, AUD::SoundI** sound)
{
    *sound = nullptr;
    Bank* bank = byPath(bankPath);
    if (!bank)
        bank = open(bankPath, mode);
    if (!bank)
        return -1;
    *sound = findEntry(bank->sound, entry);
    if (!*sound) {
        logError("snd3dBankAUD::acquire(): No sound '^B%s^^' in the bank '^B%s^^'.\f", entry, bankPath);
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
    if (bank && --bank->references <= 0)
        close(bank);
}

void snd3dBankAUD::forgetAll()
{
    prepare();
    for (Bank& b : s_banks) {
        b.id = -1;
        b.references = 0;
        b.sound = nullptr;
    }
}

int snd3dBankAUD::openCount()
{
    prepare();
    int count = 0;
    for (const Bank& b : s_banks)
        count += b.id != -1;
    return count;
}

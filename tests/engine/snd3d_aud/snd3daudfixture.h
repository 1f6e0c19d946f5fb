#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/platform/file.h"
#include "engine/platform/memorymanager.h"
#include "engine/snd3d/snd3ddrivermodule.h"
#include "engine/snd3d/snd3dprefs.h"
#include "engine/snd3d/snd3dsubsystem.h"
#include "engine/snd3d_aud/snd3ddriveraud.h"
#include "platform/audio/audiosession.h"
#include "tests/engine/platform/gvffixture.h"
#include "tests/engine/platform/logcapture.h"

// The sound layer over the real driver and audio library, playing into
// SDL's dummy audio device, in a fresh folder.
class snd3dAudFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* saved = getenv("SDL_AUDIODRIVER");
        m_savedDriver = saved ? saved : "";
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        pau::AudioSession::reset();
        snd3dDriverAUD::s_link();
        soundPrefs().enable = true;
    }

    void TearDown() override
    {
        stop();
        snd3dDriverModule::setEntryPoints(nullptr);
        pau::AudioSession::reset();
        setenv("SDL_AUDIODRIVER", m_savedDriver.c_str(), 1);
    }

    int start()
    {
        layer = memNew(MEM_SOUND, snd3dSubsystem)();
        return layer->initialize();
    }

    void stop()
    {
        if (!layer)
            return;
        layer->shutdown();
        memDelete(MEM_SOUND, layer);
        layer = nullptr;
    }

    static snd3dDriverAUD* driver() { return static_cast<snd3dDriverAUD*>(snd3dSubsystem::driver()); }

    // A 22050 Hz 16-bit mono WAV of a `hz` sine for `seconds` made by sox,
    // padded with zero bytes after its data to `size` bytes when given;
    // registered by name. → the file id, -1 on failure.
    int32_t wavFile(const std::string& name, const char* seconds, long size = 0, const char* hz = "440")
    {
        const std::string path = world.path(name);
        const std::string command =
            "sox -R -n -r 22050 -c 1 -b 16 '" + path + "' synth " + seconds + " sine " + hz + " 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            return -1;
        if (size) {
            FILE* f = fopen(path.c_str(), "ab");
            for (long i = fileSize(path); i < size; ++i)
                fputc(0, f);
            fclose(f);
        }
        int id = -1;
        File::registerPath(name.c_str(), &id);
        return id;
    }

    static long fileSize(const std::string& path)
    {
        FILE* f = fopen(path.c_str(), "rb");
        if (!f)
            return -1;
        fseek(f, 0, SEEK_END);
        const long size = ftell(f);
        fclose(f);
        return size;
    }

    bool logged(const std::string& text) const { return log.plain.find(text) != std::string::npos; }

    GvfWorld world;
    LogCapture log;
    snd3dSubsystem* layer = nullptr;

private:
    std::string m_savedDriver;
};

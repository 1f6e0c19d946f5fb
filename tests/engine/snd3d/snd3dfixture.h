/*
 * Installs the recording driver before each test but leaves the layer unstarted, so a test can
 * first set failure knobs or preferences and then call start(). Sound files are written into the
 * test's own folder and known to the layer by registered id.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/platform/file.h"
#include "engine/platform/memorymanager.h"
#include "engine/snd3d/snd3dprefs.h"
#include "engine/snd3d/snd3dsubsystem.h"
#include "tests/engine/platform/gvffixture.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/snd3d/recordingdriver.h"

// A sound layer over the recording driver, in a fresh folder.
class snd3dFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        recording().reset();
        snd3dDriverModule::setEntryPoints(&recordingEntryPoints());
        soundPrefs().enable = true;
    }

    // The layer goes down while the entry points are still installed; enable is restored because a
    // test may have loaded preferences that cleared it.
    void TearDown() override
    {
        stop();
        snd3dDriverModule::setEntryPoints(nullptr);
        soundPrefs().enable = true;
    }

    int start()
    {
        layer = memNew(MEM_SOUND, snd3dSubsystem)();
        return layer->initialize();
    }

    // Does nothing without a layer, so a test may stop early and TearDown can call it again.
    void stop()
    {
        if (!layer)
            return;
        layer->shutdown();
        memDelete(MEM_SOUND, layer);
        layer = nullptr;
    }

    // Writes a sound file and registers its path. → the file id.
    int32_t soundFile(const std::string& name)
    {
        EXPECT_TRUE(world.write(name, "RIFF....WAVEfmt "));
        return registered(name);
    }

    static int32_t registered(const std::string& name)
    {
        int id = -1;
        EXPECT_EQ(1, File::registerPath(name.c_str(), &id));
        return id;
    }

    static RecordingChannel* recorded(snd3dChannel* channel) { return static_cast<RecordingChannel*>(channel); }

    GvfWorld world;
    LogCapture log;
    snd3dSubsystem* layer = nullptr;
};

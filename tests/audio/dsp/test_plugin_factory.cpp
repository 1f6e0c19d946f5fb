/*
 * Exercises PluginFactory in its two roles, as a registry of outputs, codecs and DSP units and as
 * the builder of instances from descriptions. Registration hands out handles from one count shared
 * by the three kinds, and a lookup goes from index to handle to description. The create calls work
 * from a description alone, so the tests pass in ones that were not registered. Each test gets its
 * own factory tied to the fixture's system, so registrations do not carry over from one test to
 * the next.
 */
#include "dsp_test_fixture.h"

#include "audio/core/aud_global.h"
#include "audio/core/aud_outputpolled.h"
#include "audio/dsp/aud_pluginfactory.h"

#include <string>
#include <vector>

namespace {

using namespace AUD;

// The empty braces zero the fields not set here, so the callbacks are null and a created codec
// depends on the factory's defaults.
AUD_CODEC_DESCRIPTION_EX codecDescription(const char* name, int type, int size = 0)
{
    AUD_CODEC_DESCRIPTION_EX d {};
    d.name = name;
    d.version = 0x00010100;
    d.type = type;
    d.size = size;
    return d;
}

AUD_OUTPUT_DESCRIPTION_EX outputDescription(const char* name, int type, int polling)
{
    AUD_OUTPUT_DESCRIPTION_EX d {};
    d.name = name;
    d.version = 0x10100;
    d.mType = type;
    d.polling = polling;
    return d;
}

class Registry : public DSPSystemTest {
protected:
    PluginFactory* factory = nullptr;

    void SetUp() override
    {
        DSPSystemTest::SetUp();
        factory = PluginFactory::create();
        ASSERT_NE(factory, nullptr);
        factory->setSystem(&system);
    }
    void TearDown() override
    {
        // The factory was given a pointer to the system, so it is released while that system is
        // still up, and the base class takes the system down afterwards.
        factory->release();
        DSPSystemTest::TearDown();
    }

    // Codec indices follow the priority order, so walking them from 0 and looking up each handle
    // gives the names in the order in which the registry ranks them.
    std::vector<std::string> codecOrder()
    {
        std::vector<std::string> names;
        int count = 0;
        EXPECT_EQ(factory->getNumCodecs(&count), AUD_OK);
        for (int i = 0; i < count; ++i) {
            unsigned int handle = 0;
            AUD_CODEC_DESCRIPTION_EX* d = nullptr;
            EXPECT_EQ(factory->getCodecHandle(i, &handle), AUD_OK);
            EXPECT_EQ(factory->getCodec(handle, &d), AUD_OK);
            names.push_back(d->name);
        }
        return names;
    }
};

// The count runs on from one kind to the next: five outputs take 1 to 5, the codec gets 6 and the
// DSP unit 7. A handle therefore names one plugin among all kinds, and asking for it as the wrong
// kind finds nothing.
TEST_F(Registry, HandlesCountAcrossKinds)
{
    const AUD_OUTPUT_DESCRIPTION_EX outputs[] = {outputDescription("AUD Core Audio Output", 14, 0),
        outputDescription("AUD WavWriter Output", 3, 1),
        outputDescription("AUD WavWriter Output - Non real-time", 5, 0), outputDescription("AUD NoSound Output", 2, 1),
        outputDescription("AUD NoSound Output - Non real-time", 4, 0)};
    unsigned int handle = 0;
    for (unsigned int i = 0; i < 5; ++i) {
        ASSERT_EQ(factory->registerOutput(&outputs[i], &handle), AUD_OK);
        EXPECT_EQ(handle, i + 1);
    }
    const AUD_CODEC_DESCRIPTION_EX tag = codecDescription("AUD Tag Reader Codec", 1000);
    ASSERT_EQ(factory->registerCodec(&tag, &handle, 100), AUD_OK);
    EXPECT_EQ(handle, 6u) << "the first codec after five outputs";
    AUD_DSP_DESCRIPTION_EX dsp {};
    std::strcpy(dsp.name, "AUD Echo");
    ASSERT_EQ(factory->registerDSP(&dsp, &handle), AUD_OK);
    EXPECT_EQ(handle, 7u);
    ASSERT_EQ(factory->registerCodec(&tag, nullptr, 100), AUD_OK) << "the handle out may be null";

    AUD_OUTPUT_DESCRIPTION_EX* out = nullptr;
    // This takes a handle and not an index: 4 is the fourth output registered, outputs[3].
    ASSERT_EQ(factory->getOutput(4, &out), AUD_OK);
    EXPECT_STREQ(out->name, "AUD NoSound Output");
    EXPECT_EQ(out->mHandle, 4u);
    AUD_DSP_DESCRIPTION_EX* found = nullptr;
    ASSERT_EQ(factory->getDSP(7, &found), AUD_OK);
    EXPECT_STREQ(found->name, "AUD Echo");
    EXPECT_EQ(factory->getDSP(6, &found), AUD_ERR_PLUGIN_MISSING) << "handle 6 is a codec";
    EXPECT_EQ(found, nullptr) << "the out is cleared first";
}

// Lower numbers come first, and a new codec goes behind those of equal priority. The codecs are
// registered in neither rising nor falling order, so the expected list can come only from sorting.
TEST_F(Registry, CodecsStayInPriorityOrder)
{
    const AUD_CODEC_DESCRIPTION_EX mpeg = codecDescription("mpeg", 12);
    const AUD_CODEC_DESCRIPTION_EX wav = codecDescription("wav", 19);
    const AUD_CODEC_DESCRIPTION_EX tag = codecDescription("tag", 1000);
    const AUD_CODEC_DESCRIPTION_EX first = codecDescription("first of 600", 1);
    const AUD_CODEC_DESCRIPTION_EX last = codecDescription("last", 18);
    ASSERT_EQ(factory->registerCodec(&mpeg, nullptr, 2400), AUD_OK);
    ASSERT_EQ(factory->registerCodec(&first, nullptr, 600), AUD_OK);
    ASSERT_EQ(factory->registerCodec(&tag, nullptr, 100), AUD_OK);
    // Priorities compare as unsigned numbers. Read as signed, this one would be -1 and would put
    // the codec first instead of last.
    ASSERT_EQ(factory->registerCodec(&last, nullptr, 0xFFFFFFFFu), AUD_OK);
    ASSERT_EQ(factory->registerCodec(&wav, nullptr, 600), AUD_OK);
    EXPECT_EQ(codecOrder(), (std::vector<std::string> {"tag", "first of 600", "wav", "mpeg", "last"}))
        << "equal priorities keep their registration order";

    unsigned int handle = 0;
    // Index 1 is "first of 600", the earlier of the two equal priorities. Once it is removed the
    // later codecs move up, and its handle is dead, so a second unregister fails. Handle 0 fails
    // too, since the count starts at 1.
    ASSERT_EQ(factory->getCodecHandle(1, &handle), AUD_OK);
    ASSERT_EQ(factory->unregister(handle), AUD_OK);
    EXPECT_EQ(codecOrder(), (std::vector<std::string> {"tag", "wav", "mpeg", "last"}));
    EXPECT_EQ(factory->unregister(handle), AUD_ERR_PLUGIN_MISSING);
    EXPECT_EQ(factory->unregister(0), AUD_ERR_PLUGIN_MISSING);
}

// With one codec registered, 0 is the only valid index, so -1 and 1 try both edges. Indices count
// within a kind: output index 0 is refused although a codec exists.
TEST_F(Registry, BadArgumentsAndIndices)
{
    unsigned int handle = 0;
    int count = 0;
    EXPECT_EQ(factory->registerCodec(nullptr, &handle, 1), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(factory->registerDSP(nullptr, &handle), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(factory->registerOutput(nullptr, &handle), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(factory->getNumDSPs(nullptr), AUD_ERR_INVALID_PARAM);
    const AUD_CODEC_DESCRIPTION_EX c = codecDescription("c", 15);
    ASSERT_EQ(factory->registerCodec(&c, nullptr, 5), AUD_OK);
    ASSERT_EQ(factory->getNumCodecs(&count), AUD_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(factory->getCodecHandle(-1, &handle), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(factory->getCodecHandle(1, &handle), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(factory->getCodecHandle(0, nullptr), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(factory->getOutputHandle(0, &handle), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(factory->getCodec(1, nullptr), AUD_ERR_INVALID_PARAM);

    // The longest path accepted is 255 characters, which fills 256 bytes with its terminator. A
    // longer one is refused and not cut short, and the accepted one must read back whole.
    const std::string longPath(256, 'p');
    EXPECT_EQ(factory->setPluginPath(longPath.c_str()), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(factory->setPluginPath(longPath.substr(0, 255).c_str()), AUD_OK);
    EXPECT_EQ(std::string(factory->getPluginPath()), longPath.substr(0, 255));
}

// The create callback is a plain function pointer and cannot carry a counter of its own, so the
// count is kept here and set to 0 by the test before use.
int createCalls = 0;
// Acts as a plugin whose own setup fails. It runs when the unit is already built and tied to its
// state, so the factory has something to undo when the error comes back.
AUD_RESULT failingCreate(AUD_DSP_STATE* state)
{
    ++createCalls;
    EXPECT_NE(state->instance, nullptr) << "the state points at the unit";
    return AUD_ERR_PLUGIN_RESOURCE;
}

// The category picks the class of the unit. The failures are told apart: categories 3 and 4 give
// AUD_ERR_FORMAT, 9 gives AUD_ERR_INVALID_PARAM, and a failing create callback has its own error
// passed through.
TEST_F(Registry, CreatesUnitsByCategory)
{
    AUD_DSP_DESCRIPTION_EX d {};
    std::strcpy(d.name, "filter");
    d.mCategory = AUD_DSP_CATEGORY_FILTER;
    DSPI* unit = nullptr;
    ASSERT_EQ(factory->createDSP(&d, &unit), AUD_OK);
    ASSERT_NE(dynamic_cast<DSPFilter*>(unit), nullptr);
    // The description is written as well as read, which is why it is not const: mSize goes in as 0
    // and comes back filled.
    EXPECT_GE(d.mSize, 292) << "the size used is written back";
    EXPECT_EQ(unit->getSystem(), &system);
    unit->releasePlugin();

    for (int category : {3, 4}) {
        d.mCategory = category;
        unit = nullptr;
        EXPECT_EQ(factory->createDSP(&d, &unit), AUD_ERR_FORMAT) << category;
        EXPECT_EQ(unit, nullptr);
    }
    d.mCategory = 9;
    EXPECT_EQ(factory->createDSP(&d, &unit), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(factory->createDSP(nullptr, &unit), AUD_ERR_INVALID_PARAM);

    d.mCategory = AUD_DSP_CATEGORY_FILTER;
    d.create = failingCreate;
    createCalls = 0;
    // The pointer goes in as null, so the factory allocates the unit itself. When the callback
    // fails, the caller must still find null there and not the address of a unit that is gone.
    EXPECT_EQ(factory->createDSP(&d, &unit), AUD_ERR_PLUGIN_RESOURCE) << "the unit is freed (leak check)";
    EXPECT_EQ(createCalls, 1);
    EXPECT_EQ(unit, nullptr);
}

// Channel-group heads live in their owner's memory: the registry builds the
// unit there and never frees that memory, even when creation fails.
TEST_F(Registry, BuildsInTheCallersMemory)
{
    DSPFilter own;
    own.setSystem(&system);
    // The pointer is read on the way in: non-null means build at that address, while null, as in
    // the test before, means allocate. This object is a local, so handing its memory to a free
    // function would corrupt the program.
    DSPI* unit = &own;
    AUD_DSP_DESCRIPTION_EX d {};
    std::strcpy(d.name, "head");
    d.mCategory = AUD_DSP_CATEGORY_FILTER;
    ASSERT_EQ(factory->createDSP(&d, &unit), AUD_OK);
    EXPECT_EQ(unit, &own);
    char name[32] = {};
    ASSERT_EQ(own.getInfo(name, nullptr, nullptr, nullptr, nullptr), AUD_OK);
    EXPECT_STREQ(name, "head");

    d.create = failingCreate;
    EXPECT_EQ(factory->createDSP(&d, &unit), AUD_ERR_PLUGIN_RESOURCE);
}

// The description asks for 64 bytes more than a Codec and names no callbacks. The instance must
// come with the default wave format function and with the file and metadata callbacks in its
// state, and fromState must lead from that state back to the codec holding it.
TEST_F(Registry, CodecInstancesGetTheirDefaults)
{
    AUD_CODEC_DESCRIPTION_EX d = codecDescription("big", 15, static_cast<int>(sizeof(Codec)) + 64);
    Codec* codec = nullptr;
    EXPECT_EQ(factory->createCodec(nullptr, &codec), AUD_ERR_INVALID_PARAM);
    ASSERT_EQ(factory->createCodec(&d, &codec), AUD_OK);
    EXPECT_EQ(codec->mDescription.getwaveformat, &Codec::defaultGetWaveFormat);
    EXPECT_EQ(codec->mState.fileread, &Codec::fileReadCallback);
    EXPECT_EQ(codec->mState.fileseek, &Codec::fileSeekCallback);
    EXPECT_EQ(codec->mState.metadata, &Codec::metadataCallback);
    EXPECT_EQ(Codec::fromState(&codec->mState), codec);
    // The codec's own members follow the base, zeroed, up to the described size.
    unsigned char* tail = reinterpret_cast<unsigned char*>(codec) + sizeof(Codec);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(tail[i], 0);
    codec->release();
}

// The description with polling 1 comes back as an OutputPolled and the one with 0 does not. The
// handle is -1 because the output was built straight from a description, without being registered.
TEST_F(Registry, OutputsOfTheRightClass)
{
    const AUD_OUTPUT_DESCRIPTION_EX polled = outputDescription("polled", 2, 1);
    const AUD_OUTPUT_DESCRIPTION_EX plain = outputDescription("plain", 14, 0);
    // The pointer goes in as a value that is no object, so createOutput has to overwrite it
    // without reading through it. In createDSP, by contrast, a non-null pointer names the memory
    // to build in.
    Output* output = reinterpret_cast<Output*>(1);
    EXPECT_EQ(factory->createOutput(nullptr, &output), AUD_ERR_INVALID_PARAM);
    ASSERT_EQ(factory->createOutput(&polled, &output), AUD_OK);
    EXPECT_NE(dynamic_cast<OutputPolled*>(output), nullptr);
    EXPECT_STREQ(output->getDescription().name, "polled");
    EXPECT_EQ(output->getSystem(), static_cast<OutputSystem*>(&system));
    EXPECT_EQ(output->mState.readfrommixer, &Output::readFromMixer);
    EXPECT_EQ(output->mHandle, -1);
    EXPECT_EQ(output->getMixTick(), 1u);
    // The same pointer receives the next output, so this one has to be released first or it would
    // be lost.
    output->release();
    ASSERT_EQ(factory->createOutput(&plain, &output), AUD_OK);
    EXPECT_EQ(dynamic_cast<OutputPolled*>(output), nullptr);
    output->release();
}

}  // namespace

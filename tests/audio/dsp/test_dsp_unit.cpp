/*
 * Exercises the calls every DSP unit offers: parameters, defaults, description checks, info and
 * seeking. Most tests create a unit through the fixture's system and then look at return codes and
 * output arguments. To see what reaches a plug-in callback, the tests put their own data in the
 * state's plugindata, and the callback finds it there.
 */
#include "dsp_test_fixture.h"

#include <cstring>
#include <string>

namespace {

using namespace AUD;

// An index of -1 means that the callback has not run.
struct ParamLog {
    int index = -1;
    float value = 0.0f;
};

AUD_DSP_PARAMETERDESC kParams[2] = {
    {20.0f, 20000.0f, 5000.0f, "Cutoff", "hz", "Cutoff frequency of the filter"},
    {-1.0f, 1.0f, 0.0f, "Balance", "", nullptr},
};

AUD_RESULT logSet(AUD_DSP_STATE* state, int index, float value)
{
    ParamLog* log = static_cast<ParamLog*>(state->plugindata);
    log->index = index;
    log->value = value;
    return AUD_OK;
}

// Writes 32 bytes with the terminator and stores through value without a null check, so the unit
// has to supply a large enough buffer and a valid pointer whatever its own caller passed.
AUD_RESULT longText(AUD_DSP_STATE*, int index, float* value, char* text)
{
    *value = 1.5f * index;
    std::strcpy(text, "0123456789abcdefghijklmnopqrstu");  // 31 characters
    return AUD_OK;
}

class Unit : public DSPSystemTest {
protected:
    // The log is attached after creation and is not copied, so it must stay alive while parameters
    // are being set.
    DSPI* makeWithParams(ParamLog* log)
    {
        // Zero initialization leaves the callbacks that are not set below null.
        AUD_DSP_DESCRIPTION_EX d {};
        std::strcpy(d.name, "Param unit");
        d.mCategory = AUD_DSP_CATEGORY_FILTER;
        d.numparameters = 2;
        d.paramdesc = kParams;
        d.setparameter = logSet;
        d.getparameter = longText;
        DSPI* unit = nullptr;
        EXPECT_EQ(system.createDSP(&d, &unit), AUD_OK);
        unit->getState()->plugindata = log;
        return unit;
    }
};

TEST_F(Unit, SetParameterClampsToTheRecordsRange)
{
    ParamLog log;
    DSPI* unit = makeWithParams(&log);
    struct Case {
        int index;
        float value;
        AUD_RESULT result;
        float passed;
    };
    // The last column is the value the callback should receive: 5 is raised to the minimum of 20,
    // 1e6 is cut to 20000 and 440 passes unchanged. Indices 2 and -1 lie outside the two records.
    const Case cases[] = {
        {0, 5.0f, AUD_OK, 20.0f},
        {0, 1e6f, AUD_OK, 20000.0f},
        {0, 440.0f, AUD_OK, 440.0f},
        {1, -3.0f, AUD_OK, -1.0f},
        {2, 0.0f, AUD_ERR_INVALID_PARAM, 0.0f},
        {-1, 0.0f, AUD_ERR_INVALID_PARAM, 0.0f},
    };
    for (const Case& c : cases) {
        // Assigns in place, so the address held in plugindata stays valid and an index of -1 again
        // means no call.
        log = ParamLog();
        EXPECT_EQ(unit->setParameter(c.index, c.value), c.result) << "index " << c.index;
        if (c.result == AUD_OK) {
            EXPECT_EQ(log.index, c.index);
            EXPECT_EQ(log.value, c.passed) << "index " << c.index << " value " << c.value;
        } else
            EXPECT_EQ(log.index, -1) << "callback ran for a refused index";
    }
}

TEST_F(Unit, ParameterTextsAreBounded)
{
    ParamLog log;
    DSPI* unit = makeWithParams(&log);
    char text[64];
    float value = 0;
    ASSERT_EQ(unit->getParameter(1, &value, text, sizeof(text)), AUD_OK);
    EXPECT_EQ(value, 1.5f);
    // Only 16 of the 31 characters arrive although the buffer has room for 64, so a limit applies
    // besides the caller's size.
    EXPECT_EQ(std::string(text), "0123456789abcdef");
    char small[5];
    // The value pointer may be null even though longText writes through it. Five bytes hold four
    // characters and the terminator.
    ASSERT_EQ(unit->getParameter(0, nullptr, small, sizeof(small)), AUD_OK);
    EXPECT_EQ(std::string(small), "0123");
    EXPECT_EQ(unit->getParameter(2, &value, text, 64), AUD_ERR_INVALID_PARAM);

    char name[16], label[16], description[12];
    float lo = 0, hi = 0;
    ASSERT_EQ(unit->getParameterInfo(0, name, label, description, sizeof(description), &lo, &hi), AUD_OK);
    EXPECT_EQ(std::string(name), "Cutoff");
    EXPECT_EQ(std::string(label), "hz");
    // Twelve bytes hold eleven characters and the terminator.
    EXPECT_EQ(std::string(description), "Cutoff freq");
    EXPECT_EQ(lo, 20.0f);
    EXPECT_EQ(hi, 20000.0f);
    ASSERT_EQ(unit->getParameterInfo(1, nullptr, nullptr, description, sizeof(description), nullptr, nullptr), AUD_OK);
    // The second record has a null description, which must come back as an empty string.
    EXPECT_EQ(std::string(description), "");
    EXPECT_EQ(unit->getParameterInfo(2, name, nullptr, nullptr, 0, nullptr, nullptr), AUD_ERR_INVALID_PARAM);
}

TEST_F(Unit, MissingCallbacksAnswerUnsupported)
{
    DSPI* plain = makeUnit("plain");
    char text[32];
    float value;
    // This unit has no parameters, yet index 0 gives AUD_ERR_UNSUPPORTED: the missing callback
    // decides the result, not the index.
    EXPECT_EQ(plain->setParameter(0, 1.0f), AUD_ERR_UNSUPPORTED);
    EXPECT_EQ(plain->getParameter(0, &value, text, 32), AUD_ERR_UNSUPPORTED);
    EXPECT_EQ(plain->reset(), AUD_ERR_UNSUPPORTED);
    EXPECT_EQ(plain->showConfigDialog(nullptr, true), AUD_ERR_UNSUPPORTED);
    EXPECT_EQ(plain->setPosition(10, true), AUD_OK) << "seeking without a callback is fine";
    int count = -1;
    EXPECT_EQ(plain->getNumParameters(&count), AUD_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(plain->getNumParameters(nullptr), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(plain->getUserData(nullptr), AUD_ERR_INVALID_PARAM);
    EXPECT_EQ(plain->getSystemObject(nullptr), AUD_ERR_INVALID_PARAM);
}

TEST_F(Unit, DefaultsAreClamped)
{
    DSPI* unit = makeUnit("defaults");
    float frequency, volume, pan;
    int priority;
    unit->getDefaults(&frequency, &volume, &pan, &priority);
    EXPECT_EQ(frequency, 44100.0f);
    EXPECT_EQ(volume, 1.0f);
    EXPECT_EQ(pan, 0.0f);
    EXPECT_EQ(priority, 128);
    // Out-of-range values are clamped, not refused: volume 2 becomes 1, pan -3 becomes -1 and
    // priority 300 becomes 256. The second call below tests the lower ends for volume and
    // priority.
    ASSERT_EQ(unit->setDefaults(22050.0f, 2.0f, -3.0f, 300), AUD_OK);
    unit->getDefaults(&frequency, &volume, &pan, &priority);
    EXPECT_EQ(frequency, 22050.0f);
    EXPECT_EQ(volume, 1.0f);
    EXPECT_EQ(pan, -1.0f);
    EXPECT_EQ(priority, 256);
    unit->setDefaults(1.0f, -0.5f, 0.25f, -4);
    unit->getDefaults(nullptr, &volume, &pan, &priority);
    EXPECT_EQ(volume, 0.0f);
    EXPECT_EQ(pan, 0.25f);
    EXPECT_EQ(priority, 0);
}

TEST_F(Unit, DescriptionsAreCheckedByCategory)
{
    struct Case {
        int category, channels;
        AUD_RESULT result;
    };
    // Category 0 takes up to six channels, while category 6 accepts eight. Category 8 accepts zero
    // channels but refuses two, and category 1 refuses zero.
    const Case cases[] = {
        {0, 0, AUD_OK},
        {0, 6, AUD_OK},
        {0, 7, AUD_ERR_TOOMANYCHANNELS},
        {0, -1, AUD_ERR_INVALID_PARAM},
        {1, 0, AUD_ERR_INVALID_PARAM},
        {5, 2, AUD_OK},
        {6, 8, AUD_OK},
        {7, 3, AUD_OK},
        {8, 0, AUD_OK},
        {8, 2, AUD_ERR_INVALID_PARAM},
        {9, 0, AUD_ERR_INVALID_PARAM},
    };
    for (const Case& c : cases) {
        // A fresh unit for each case keeps one alloc from affecting the next.
        DSPFilter unit;
        unit.setSystem(&system);
        AUD_DSP_DESCRIPTION_EX d {};
        d.mCategory = c.category;
        d.channels = c.channels;
        EXPECT_EQ(unit.alloc(&d), c.result) << "category " << c.category << " channels " << c.channels;
    }
    DSPFilter unit;
    EXPECT_EQ(unit.alloc(nullptr), AUD_ERR_INVALID_PARAM);
    // The unit was never set up, so it must refuse the link with AUD_ERR_UNINITIALIZED.
    EXPECT_EQ(unit.addInput(&unit, nullptr), AUD_ERR_UNINITIALIZED);
}

TEST_F(Unit, InfoReportsTheDescription)
{
    DSPI* unit = makeUnit("A unit with a long name", 2);
    char name[32];
    unsigned int version = 0;
    int channels = 0, w = -1, h = -1;
    ASSERT_EQ(unit->getInfo(name, &version, &channels, &w, &h), AUD_OK);
    EXPECT_EQ(std::string(name), "A unit with a long name");
    EXPECT_EQ(version, 0x00010100u);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(w, 0);
    int value = 7;
    unit->setUserData(&value);
    void* back = nullptr;
    unit->getUserData(&back);
    // Compares addresses: the pointer itself must come back, whatever it points to.
    EXPECT_EQ(back, &value);
}

TEST_F(Unit, SeekReachesEveryInput)
{
    // Static because the lambda must convert to a plain function pointer and so cannot capture;
    // plugindata carries each unit's index into this array.
    static unsigned int positions[3];
    AUD_DSP_DESCRIPTION_EX d {};
    d.mCategory = AUD_DSP_CATEGORY_FILTER;
    d.setposition = [](AUD_DSP_STATE* state, unsigned int position) -> AUD_RESULT {
        positions[reinterpret_cast<uintptr_t>(state->plugindata)] = position;
        return AUD_OK;
    };
    DSPI* units[3];
    for (uintptr_t i = 0; i < 3; ++i) {
        ASSERT_EQ(system.createDSP(&d, &units[i]), AUD_OK);
        units[i]->getState()->plugindata = reinterpret_cast<void*>(i);
        // Static storage outlives one run of the test, so old positions are cleared.
        positions[i] = 0;
    }
    // The second argument is the input, so units[2] feeds units[1], which feeds units[0].
    link(units[0], units[1]);
    link(units[1], units[2]);
    ASSERT_EQ(units[0]->setPosition(4410, true), AUD_OK);
    EXPECT_EQ(positions[2], 4410u);
    // With false the seek stays on this unit, so its input keeps 4410 from the call before.
    units[0]->setPosition(99, false);
    EXPECT_EQ(positions[0], 99u);
    EXPECT_EQ(positions[1], 4410u);
}

}  // namespace

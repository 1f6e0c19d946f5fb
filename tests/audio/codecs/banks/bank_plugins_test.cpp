#include <gtest/gtest.h>

#include <string>

#include "audio/codecs/aud_codecsbk.h"
#include "audio/codecs/aud_codecsbk5.h"
#include "audio/codecs/aud_codecsbk_shared.h"
#include "audio/core/aud_output.h"
#include "audio/core/aud_outputnosound.h"
#include "audio/dsp/aud_pluginfactory.h"
#include "audio/sound/aud_soundi.h"
#include "audio/system/aud_system.h"
#include "audio/system/aud_systemi.h"
#include "bank_test_tools.h"
#include "scratch_dir.h"

// What a bank asks of the system it opens in: the software format's input
// channel limit, the output's format check, and a header list that a new
// registration starts empty. All of it through a real System.

namespace {

using namespace banktest;

const unsigned int kSample = 0x100;

std::string saveBank(const std::string& name, const Bytes& bytes)
{
    const std::string path = scratchdir::path(name);
    save(path, bytes);
    return path;
}

// The silent output with a format check that answers `answer()`.
struct CheckingOutput {
    static const int TYPE = 101;
    static int& answer()
    {
        static int value = 0;
        return value;
    }
    static int& asked()
    {
        static int format = -1;
        return format;
    }
    static int check(AUD_OUTPUT_STATE*, unsigned int, int format)
    {
        asked() = format;
        return answer();
    }
    static AUD_RESULT attach(AUD::SystemI* system)
    {
        AUD_RESULT result = system->setUpPlugins();
        AUD_OUTPUT_DESCRIPTION_EX d = *AUD::OutputNoSound::getDescriptionNonRealTimeEx();
        d.name = "Test Checking Output";
        d.mType = TYPE;
        d.getsamplemaxchannels = check;
        if (result == AUD_OK)
            result = system->getPluginFactory()->registerOutput(&d, nullptr);
        return result == AUD_OK ? system->setOutput(TYPE) : result;
    }
};

struct Opened {
    AUD_RESULT result = AUD_OK;
    AUD::SoundI* sound = nullptr;
};

Opened openIn(AUD::System& system, const std::string& path, unsigned int mode)
{
    Opened o;
    o.result = system.createSound(path.c_str(), mode, nullptr, &o.sound);
    return o;
}

TEST(BankPlugins, SoftwareBankFitsTheSystemsInputChannels)
{
    const Bytes four4 = sbk::writeSbk4({pcmSound("x", tone(64, 4), 4)}, {});
    const Bytes four5 = sbk::writeSbk5({pcmSound("x", tone(64, 4), 4)}, {});
    const std::string paths[] = {saveBank("four.sbk", four4), saveBank("four5.sbk", four5)};
    for (int limit : {2, 4})
        for (int five : {0, 1}) {
            SCOPED_TRACE(paths[five] + " limit " + std::to_string(limit));
            AUD::System system;
            ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
            int rate = 0, format = 0, outputs = 0, inputs = 0, resampler = 0;
            ASSERT_EQ(system.getSoftwareFormat(&rate, &format, &outputs, &inputs, &resampler, nullptr), AUD_OK);
            ASSERT_EQ(system.setSoftwareFormat(rate, format, outputs, limit, resampler), AUD_OK);
            ASSERT_EQ(system.setOutput(4), AUD_OK);
            ASSERT_EQ(system.init(16, 0, nullptr), AUD_OK);
            // This system mixes every sample in software.
            Opened o = openIn(system, paths[five], kSample);
            EXPECT_EQ(o.result, limit < 4 ? AUD_ERR_TOOMANYCHANNELS : AUD_OK);
            EXPECT_EQ(o.sound != nullptr, limit >= 4);
            if (o.sound)
                o.sound->release();
            // The bank itself asks the system: in software it is refused, a bank
            // not mixed in software has no such limit.
            for (unsigned int mode : {kSample | 0x40, kSample}) {
                AUD_RESULT result = AUD_OK;
                AUD::File* file = codectest::memoryFile(five ? four5 : four4);
                AUD::Codec* codec =
                    codectest::openWith(five ? AUD::CodecSBK5::getDescriptionEx() : AUD::CodecSBK::getDescriptionEx(),
                        file, mode, &result, system.address());
                EXPECT_EQ(result, (mode & 0x40) && limit < 4 ? AUD_ERR_TOOMANYCHANNELS : AUD_OK) << "mode " << mode;
                if (codec)
                    codec->release();
                else
                    codectest::freeFile(file);
            }
            system.release();
        }
}

// Bank mode 0x10 (SBK4) and flags bit 1 (SBK5) ask the system's output about
// subsound 0's format; an answer above 1 refuses the bank. Such a bank is
// never mixed in software, which is all this system mixes with.
TEST(BankPlugins, OutputRefusesABanksFormat)
{
    Bytes asked4 = sbk::writeSbk4({pcmSound("x", tone(64, 2), 2)}, {});
    Bytes asked5 = sbk::writeSbk5({pcmSound("x", tone(64, 2), 2)}, {});
    asked4[20] |= 0x10;
    asked5[32] |= 0x2;
    for (int five : {0, 1}) {
        const Bytes& bank = five ? asked5 : asked4;
        const auto* description = five ? AUD::CodecSBK5::getDescriptionEx() : AUD::CodecSBK::getDescriptionEx();
        AUD::System system;
        ASSERT_EQ(AUD::System_Create(&system), AUD_OK);
        ASSERT_EQ(CheckingOutput::attach(system.address()), AUD_OK);
        ASSERT_EQ(system.init(16, 0, nullptr), AUD_OK);
        for (int answer : {0, 1, 2}) {
            SCOPED_TRACE(std::string(five ? "SBK5" : "SBK4") + " answer " + std::to_string(answer));
            CheckingOutput::answer() = answer;
            CheckingOutput::asked() = -1;
            AUD_RESULT result = AUD_OK;
            AUD::File* file = codectest::memoryFile(bank);
            AUD::Codec* codec = codectest::openWith(description, file, kSample, &result, system.address());
            EXPECT_EQ(CheckingOutput::asked(), 2) << "asked about PCM16";
            EXPECT_EQ(result, answer > 1 ? AUD_ERR_FORMAT : AUD_OK);
            if (codec)
                codec->release();
            else
                codectest::freeFile(file);
        }
        CheckingOutput::answer() = 0;
        Opened o = openIn(system, saveBank(five ? "asked5.sbk" : "asked4.sbk", bank), kSample);
        EXPECT_EQ(o.result, AUD_ERR_FORMAT);
        EXPECT_EQ(o.sound, nullptr);
        system.release();
    }
}

// A system that registers its codecs starts both header lists empty; the
// banks another system still holds close cleanly after that.
TEST(BankPlugins, RegisteringCodecsEmptiesTheSharedHeaderLists)
{
    sbk::Options hashed;
    for (int i = 0; i < 16; ++i)
        hashed.hash[i] = static_cast<uint8_t>(0xA0 + i);
    const std::string bank4 = saveBank("hashed4.sbk", sbk::writeSbk4({pcmSound("a", tone(100, 1), 1)}, hashed));
    const std::string bank5 = saveBank("hashed5.sbk", sbk::writeSbk5({pcmSound("a", tone(100, 1), 1)}, hashed));
    const unsigned int stream = 0x80;

    AUD::System first;
    ASSERT_EQ(AUD::System_Create(&first), AUD_OK);
    ASSERT_EQ(first.setOutput(4), AUD_OK);
    ASSERT_EQ(first.init(16, 0, nullptr), AUD_OK);
    Opened a4 = openIn(first, bank4, stream), b4 = openIn(first, bank4, stream);
    Opened a5 = openIn(first, bank5, stream);
    ASSERT_EQ(a4.result, AUD_OK);
    ASSERT_EQ(b4.result, AUD_OK);
    ASSERT_EQ(a5.result, AUD_OK);
    EXPECT_EQ(AUD::sharedBankHeaderCount(AUD::SHARED_SBK4), 1) << "two opens of one bank share one entry";
    EXPECT_EQ(AUD::sharedBankHeaderCount(AUD::SHARED_SBK5), 1);

    AUD::System second;
    ASSERT_EQ(AUD::System_Create(&second), AUD_OK);
    ASSERT_EQ(second.setOutput(4), AUD_OK);
    EXPECT_EQ(AUD::sharedBankHeaderCount(AUD::SHARED_SBK4), 0);
    EXPECT_EQ(AUD::sharedBankHeaderCount(AUD::SHARED_SBK5), 0);

    ASSERT_EQ(second.init(16, 0, nullptr), AUD_OK);
    Opened c4 = openIn(second, bank4, stream);
    EXPECT_EQ(c4.result, AUD_OK);
    EXPECT_EQ(AUD::sharedBankHeaderCount(AUD::SHARED_SBK4), 1) << "a new entry, not the forgotten one";
    // The forgotten entry goes with the last of its own banks.
    for (Opened* o : {&a4, &b4, &a5, &c4})
        if (o->sound)
            o->sound->release();
    EXPECT_EQ(AUD::sharedBankHeaderCount(AUD::SHARED_SBK4), 0);
    EXPECT_EQ(AUD::sharedBankHeaderCount(AUD::SHARED_SBK5), 0);
    first.release();
    second.release();
}

}  // namespace

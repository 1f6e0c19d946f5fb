// Rumble items as effect files declare them: the motor words and the
// duration an instance draws.

#include "engine/scene/eirumble.h"
#include "engine/scene/objeffect.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/scene/effectfiles.h"
#include "tests/engine/scene/scenefixture.h"

namespace {

typedef SceneTest RumbleTest;

// Each word goes through a real effect file, so the rotor is read by the loader and then checked
// on the item inside the loaded effect. ROTOR_HUGE gives 1, the same as ROTOR_LARGE, plus a log
// line.
TEST_F(RumbleTest, RotorWordsReadInAnyCaseAndAnUnknownOneKeepsTheLargeMotor)
{
    const struct {
        const char* word;
        int32_t rotor;
        bool logged;
    } cases[] = {
        {"ROTOR_SMALL", 0, false}, {"rotor_large", 1, false}, {"Rotor_Small", 0, false}, {"ROTOR_HUGE", 1, true}};
    for (const auto& c : cases) {
        // A new capture for each row keeps one row's message from counting for the next.
        LogCapture log;
        const std::string fx = writeFile(
            std::string(c.word) + ".ofx", effect(item("eiRumble", "Shake", std::string("Rotor = ") + c.word + "\n")));
        const int handle = m_effects->acquire(fx.c_str());
        ASSERT_NE(-1, handle) << c.word;
        // The cast is unchecked and holds because the file's single item is an eiRumble.
        const eiRumble* rumble = static_cast<const eiRumble*>(m_effects->get(handle)->firstChildNode()->child);
        EXPECT_EQ(c.rotor, rumble->rotor()) << c.word;
        EXPECT_EQ(c.logged, log.plain.find("Unknown Rotor: ROTOR_HUGE") != std::string::npos) << c.word << log.plain;
        m_effects->release(handle);
    }
    for (int32_t rotor : {0, 1}) {
        char* word = eiRumble::s_gvcRumbleRotor_Write(&rotor);
        ASSERT_NE(nullptr, word);
        EXPECT_STREQ(rotor ? "ROTOR_LARGE" : "ROTOR_SMALL", word);
        // The writer hands over a word allocated from MEM_MAIN, and the caller frees it.
        memFree(MEM_MAIN, word);
    }
    const int32_t bad = 2;
    EXPECT_EQ(nullptr, eiRumble::s_gvcRumbleRotor_Write(&bad));
}

TEST_F(RumbleTest, AnEffectLastsForTheDurationItsRumbleDrew)
{
    // Equal ends leave the draw one possible result, 0.5 s. Four frames of 0.1 s stop short of it,
    // and three more reach 0.7 s.
    const std::string fx = writeFile(
        "shake.ofx", effect(item("eiRumble", "Shake", "MagnitudeBegin = [ 1.0, 1.0 ]\nDuration = [ 0.5, 0.5 ]\n")));
    tsTarget target;
    ASSERT_EQ(1, target.playEffect(fx.c_str(), nullptr));
    frames(&target, 4, 0.1f);
    EXPECT_EQ(1, target.isEffectPlaying(fx.c_str(), 0));
    frames(&target, 3, 0.1f);
    EXPECT_EQ(0, target.isEffectPlaying(fx.c_str(), 1));
}

}  // namespace

// Statistics' nemesis: the map the player lost most on, and none for a
// player who has lost nothing.
#include "tests/game/client/gameclientfixture.h"

#include <string>

#include "engine/client/statedialog.h"
#include "engine/state/state.h"
#include "engine/ui/uitextwidget.h"
#include "game/profile/zarvo1profile.h"

namespace {

class NemesisTest : public GameClientTest {
protected:
    // What the statistics' value callback writes into a fresh text.
    std::u32string nemesis()
    {
        StateFunction callback = nullptr;
        EXPECT_EQ(1, State::s_findFunction(&callback, "gameClientLocal_Zarvo::value_profileCalcNemesisInitCb"));
        if (!callback)
            return U"(unbound)";
        uiTextWidget* text = static_cast<uiTextWidget*>(Object::create("Value", "uiTextWidget", 0, 1, nullptr));
        StateObjectEventArg arg = {nullptr, text};
        int status = 0;
        callback(nullptr, nullptr, static_cast<enClient*>(client()), &status, reinterpret_cast<const char**>(&arg));
        const uint32_t* shown = text->displayText();
        std::u32string out = shown ? reinterpret_cast<const char32_t*>(shown) : U"";
        text->destroy();
        return out;
    }
    zarvoMapStats* map(int number)
    {
        auto* settings = dynamic_cast<Zarvo1_Profile*>(client()->getAppProfile());
        return settings ? settings->getMapStats(number) : nullptr;
    }
};

}  // namespace

TEST_F(NemesisTest, APlayerWhoHasLostNothingHasNoNemesisAndOneLossMakesOne)
{
    toModeScreen();
    ASSERT_NE(nullptr, map(51));
    EXPECT_EQ(U"None yet", nemesis()) << "a new player";
    map(60)->wins = 3;
    EXPECT_EQ(U"None yet", nemesis()) << "wins alone make no nemesis";
    map(63)->losses = 1;
    // Without the statistics page's map headers the map is not named.
    EXPECT_EQ(U"Unknown", nemesis());
}

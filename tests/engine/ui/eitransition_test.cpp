// Transition effect items over a real hierarchy: one shows a transition
// dialog and lasts through its trans-in; another plays its trans-out and
// hides it.

#include <deque>
#include <string>

#include "engine/platform/file.h"
#include "engine/ui/eitransition.h"
#include "engine/ui/uidialogtransition.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/ui/uidialogfixture.h"

namespace {

// At 0.1 seconds a frame, the half-second effects below last five frames.
const float FRAME = 0.1f;

// Sets up a hierarchy with dialog A on screen, plus files for a transition dialog and a plain one.
// The tests play effects on A and watch what those do to the transition dialog.
class TransitionTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        uiDialogTransition::s_installHooks();
        const std::string grow = "objEffect Fx\n{\n   eiBezierLerp Grow\n   {\n      Target = \"Scale\"\n"
                                 "      Duration = [ 0.5, 0.5 ]\n   }\n}\n";
        const std::string in = writeFile("in.ofx", grow), out = writeFile("out.ofx", grow);
        // The two map names are what the effect items refer to as TransInEffect and
        // TransOutEffect; both lead to the same half-second scaling.
        writeFile("Trans.ui",
            "uiDialogTransition Trans\n{\n   objEffectMap Appear\n   {\n      Effect = ~" + in +
                "\n   }\n   objEffectMap Vanish\n   {\n      Effect = ~" + out + "\n   }\n}\n");
        writeFile("Plain.ui", "uiDialog Plain\n{\n}\n");
        dialogFile("A", "   Width = 100.0\n   Height = 100.0\n");
        h = new uiHierarchy();
        h->attachSceneNodes(-1);
        const float size[2] = {960, 640};
        h->setScreenSize(size);
        const std::string root = writeFile("root.ui",
            "uiHierarchy Root\n{\n   uiView Content\n   {\n"
            "      Width = 960.0\n      Height = 640.0\n   }\n}\n");
        ASSERT_EQ(1, Object::loadRoot(h, root.c_str()));
        h->attachSceneNodes(-1);
        a = h->loadDialog(path("A").c_str());
        ASSERT_NE(nullptr, a);
        ASSERT_EQ(1, h->showDialog(keep(path("A"))));
        h->update(0.0f);
    }
    void TearDown() override
    {
        h->destroy();
        DialogTest::TearDown();
    }

    std::string path(const char* name) const { return m_dir + "/" + name + ".ui"; }
    const char* keep(const std::string& text)
    {
        // A deque leaves its existing elements in place when one is appended, so pointers handed
        // out earlier stay valid. In a vector, growth would move the strings and could leave such
        // pointers dangling.
        texts.push_back(text);
        return texts.back().c_str();
    }
    std::string effectFile(const char* name, const std::string& values)
    {
        // values must end in a newline, because the item's closing brace follows directly.
        return writeFile(name, "objEffect Fx\n{\n   eiTransition T\n   {\n" + values + "   }\n}\n");
    }
    // Frames until the effect ends on A (at most limit); → the count.
    int framesUntilEnd(const std::string& fx, int limit = 50)
    {
        int n = 0;
        // The limit turns an effect that never ends into a count of 50, which fails the callers'
        // upper bounds instead of hanging. An effect that is not playing gives 0.
        while (a->isEffectPlaying(fx.c_str(), 1) && n < limit) {
            h->update(FRAME);
            ++n;
        }
        return n;
    }
    bool onScreen(const char* name) const
    {
        // Looks only at the root view's direct children, and passes over nodes that have no child
        // object.
        for (const ObjectNode* n = h->rootView()->firstChildNode(); n; n = n->next)
            if (n->child && std::string(n->child->getName()) == name)
                return true;
        return false;
    }

    uiHierarchy* h = nullptr;
    uiDialog* a = nullptr;
    std::deque<std::string> texts;
};

TEST_F(TransitionTest, StartingShowsTheDialogAndLastsThroughItsTransInThenFinishingHidesIt)
{
    const std::string show = effectFile("show.ofx",
        "      Dialog = ~" + path("Trans") +
            "\n      TransInEffect = \"Appear\"\n"
            "      TransOutEffect = \"Vanish\"\n");
    ASSERT_EQ(1, a->playEffect(show.c_str(), nullptr));
    h->update(FRAME);
    h->update(FRAME);
    ASSERT_TRUE(onScreen("Trans"));
    uiWidget* trans = h->getTransitionDialog();
    ASSERT_NE(nullptr, trans);
    EXPECT_EQ(1, trans->isEffectPlaying("Appear", 0));
    // Half a second of trans-in, give or take the frames the show waits.
    const int shown = framesUntilEnd(show);
    // Two frames ran before the count began, so at least three of the five remain; the upper bound
    // of six leaves room for a late start.
    EXPECT_GE(shown, 3);
    EXPECT_LE(shown, 6);
    EXPECT_TRUE(onScreen("Trans"));

    // This item names no dialog: it acts on the transition already on screen, playing its Vanish
    // effect and then hiding it.
    const std::string finish = effectFile("finish.ofx", "      FinishTrans = true\n");
    ASSERT_EQ(1, a->playEffect(finish.c_str(), nullptr));
    h->update(FRAME);
    EXPECT_EQ(1, trans->isEffectPlaying("Vanish", 0));
    const int gone = framesUntilEnd(finish);
    EXPECT_GE(gone, 3);
    EXPECT_LE(gone, 7);
    // One more update, of zero length, lets the hide take effect without further time passing.
    h->update(0.0f);
    EXPECT_FALSE(onScreen("Trans"));
    EXPECT_TRUE(onScreen("A"));
}

// However many transitions an item starts, the cache keeps its dialog by one
// reference, and the dialog still shows every time.
TEST_F(TransitionTest, AnItemKeepsOneReferenceToItsDialog)
{
    const std::string show = effectFile("show.ofx",
        "      Dialog = ~" + path("Trans") +
            "\n      TransInEffect = \"Appear\"\n"
            "      TransOutEffect = \"Vanish\"\n");
    const std::string finish = effectFile("finish.ofx", "      FinishTrans = true\n");
    for (int round = 1; round <= 3; ++round) {
        ASSERT_EQ(1, a->playEffect(show.c_str(), nullptr));
        h->update(FRAME);
        h->update(FRAME);
        EXPECT_TRUE(onScreen("Trans")) << round;
        EXPECT_EQ(1, h->cachedReferences(path("Trans").c_str())) << round;
        // The count is not needed here; the call runs the trans-in to its end before the finish
        // item starts.
        framesUntilEnd(show);
        ASSERT_EQ(1, a->playEffect(finish.c_str(), nullptr));
        framesUntilEnd(finish);
        h->update(0.0f);
        EXPECT_FALSE(onScreen("Trans")) << round;
    }
    EXPECT_EQ(1, h->cachedReferences(path("Trans").c_str()));
}

TEST_F(TransitionTest, TheTransitionKnowsItsDialogAndItsTransOutEndsWithItsEffect)
{
    const std::string show = effectFile("show.ofx",
        "      Dialog = ~" + path("Trans") +
            "\n      TransInEffect = \"Appear\"\n"
            "      TransOutEffect = \"Vanish\"\n");
    ASSERT_EQ(1, a->playEffect(show.c_str(), nullptr));
    framesUntilEnd(show);
    uiDialogTransition* trans = static_cast<uiDialogTransition*>(h->getTransitionDialog());
    ASSERT_NE(nullptr, trans);
    // targetDialog() gives a file id, which File::getPath() turns back into the path the dialog
    // was loaded from.
    EXPECT_EQ(path("Trans"), File::getPath(trans->targetDialog()));
    // Done also holds when no trans-out is running. playTransOut() clears it, and the eight frames
    // below, 0.8 seconds, outlast the half-second effect.
    EXPECT_EQ(1, trans->isTransOutDone());
    trans->playTransOut();
    EXPECT_EQ(0, trans->isTransOutDone());
    for (int i = 0; i < 8; ++i)
        h->update(FRAME);
    EXPECT_EQ(1, trans->isTransOutDone());
    trans->setTransOutEffect("");
    trans->playTransOut();
    EXPECT_EQ(1, trans->isTransOutDone()) << "an empty name is done at once";
}

TEST_F(TransitionTest, WithoutADialogOrATransitionOnScreenTheItemEndsAtOnce)
{
    LogCapture log;
    const std::string plain = effectFile("plain.ofx", "      Dialog = ~" + path("Plain") + "\n");
    // The wrong type is reported while the effect starts, so the capture has to be open before
    // playEffect(), and the message is there before any frame runs.
    ASSERT_EQ(1, a->playEffect(plain.c_str(), nullptr));
    EXPECT_NE(std::string::npos, log.plain.find("is not of type uiDialogTransition")) << log.plain;
    EXPECT_LE(framesUntilEnd(plain), 2);
    EXPECT_FALSE(onScreen("Plain"));

    // No transition is on screen for this item to finish, so there is no trans-out to wait for.
    const std::string finish = effectFile("finish.ofx", "      FinishTrans = true\n");
    ASSERT_EQ(1, a->playEffect(finish.c_str(), nullptr));
    EXPECT_LE(framesUntilEnd(finish), 2);
}

}  // namespace

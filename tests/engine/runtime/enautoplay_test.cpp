// The autoplay runner: its scripts, and the commands and presses it makes
// through the client and the controls as a player's input would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/client/enautoplay.h"
#include "engine/runtime/enginewindow.h"
#include "engine/state/state.h"
#include "engine/state/statemachine.h"
#include "engine/ui/uitriggercontrol.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/runtime/enginefixture.h"
#include "tests/engine/runtime/profilefixture.h"

namespace {

// Does nothing and asks for no change, so the machine stays in its state until setState() moves
// it.
int idle(State*, StateMachine*, void*, int*, const char**)
{
    return 0;
}
// The name must match the Update lines in kStates. As a static object it registers the function
// before a test loads that text.
const StateFunctionRegistrar g_idle("AutoplayTest::idle", idle);

// Menu is the entry state; Game is reached only through setState().
const char kStates[] = "State Menu\n{\n   EntryState = true\n   Update = AutoplayTest::idle\n}\n"
                       "State Game\n{\n   Update = AutoplayTest::idle\n}\n";

// A scratch documents folder and the file layer (from the profile fixture),
// the state library, a client and its machine.
class AutoplayTest : public ProfileTest {
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        State::s_initialize();
    }

    void TearDown() override
    {
        // The machine goes first, while the state library it was built on is still running; the
        // base fixture's part is taken down last, the reverse of SetUp().
        m_machine.reset();
        State::s_terminate();
        ProfileTest::TearDown();
    }

    std::string file(const std::string& name, const std::string& text)
    {
        // A name may be used again: the trigger test calls start() once per case, and each call
        // writes script.gvf anew.
        const std::string path = (home() / name).string();
        writeAll(path, text);
        return path;
    }

    // The runner on a script, its client in state Menu.
    enAutoplay& start(const std::string& script)
    {
        // Passed as enClient*, since the address of that base can differ from the address of the
        // whole test client.
        m_machine.reset(new StateMachine(static_cast<enClient*>(&m_client)));
        EXPECT_EQ(1, m_machine->initialize(file("states.sm", kStates).c_str()));
        // The entry state is entered by this update, so the runner finds Menu current from its
        // first update on.
        m_machine->update();
        EXPECT_TRUE(m_machine->isCurrentState("Menu", 1));
        m_autoplay.reset(new enAutoplay(&m_client));
        EXPECT_EQ(1, m_autoplay->loadScript(file("script.gvf", script).c_str()));
        return *m_autoplay;
    }

    void setState(const char* name)
    {
        // The change is only queued here and takes effect in the update below. The runner is not
        // updated, so switching states uses up none of its steps.
        m_machine->csQueueSetState(name);
        m_machine->update();
        ASSERT_TRUE(m_machine->isCurrentState(name, 1));
    }

    // Updates of dt seconds; the events the client got, with the update number.
    std::vector<std::pair<int, std::string>> run(int updates, float dt)
    {
        std::vector<std::pair<int, std::string>> out;
        for (int i = 1; i <= updates; ++i) {
            // The client's events pile up over the whole test, so only those added by this update
            // are taken. Update numbers start at 1 again in each run().
            const size_t before = m_client.events.size();
            m_autoplay->update(m_machine.get(), dt);
            for (size_t e = before; e < m_client.events.size(); ++e)
                out.push_back({i, m_client.events[e]});
        }
        return out;
    }

    // Declared before the machine and the runner, which both point to it: members are destroyed in
    // reverse order, so the client goes last.
    EngineTestClient m_client {0};
    std::unique_ptr<StateMachine> m_machine;
    std::unique_ptr<enAutoplay> m_autoplay;
};

TEST_F(AutoplayTest, ScriptsHoldStateNodesOfCommandAndTriggerEntries)
{
    LogCapture log;
    // Three groups are StateNodes, but Game and game count as one name, which leaves two nodes. In
    // Menu only the quoted Command and the Trigger become entries: the unquoted Command Play is a
    // group of another form, and Other is no known kind.
    enAutoplay& autoplay = start("StateNode Menu\n{\n"
                                 "   Command \"Play\"\n   {\n      Delay = [ 2.0, 1.0 ]\n   }\n"
                                 "   Trigger \"Buttons.Start\"\n   {\n      Wait = false\n   }\n"
                                 "   Command Play\n   {\n   }\n"
                                 "   Other \"x\"\n   {\n   }\n}\n"
                                 "Something Else\n{\n   Command \"Quit\"\n   {\n   }\n}\n"
                                 "StateNode Game\n{\n   Command \"Quit\"\n   {\n   }\n}\n"
                                 "StateNode game\n{\n   Trigger \"Pause\"\n   {\n   }\n}\n");
    EXPECT_EQ(2, autoplay.nodeCount()) << "other group types are ignored";
    // Node names are found whatever their case.
    const enAutoplayStateNode* menu = autoplay.findNode("MENU");
    ASSERT_NE(nullptr, menu);
    const enAutoplayEntry* play = menu->first;
    ASSERT_NE(nullptr, play);
    EXPECT_EQ(enAutoplayEntry::COMMAND, play->kind);
    EXPECT_STREQ("Play", play->text);
    EXPECT_TRUE(play->wait) << "waits by default";
    EXPECT_FLOAT_EQ(2.0f, play->delay[0]);
    EXPECT_FLOAT_EQ(1.0f, play->delay[1]);
    // No time runs before the entry's turn comes, which is shown by -1 and not by 0.
    EXPECT_FLOAT_EQ(-1.0f, play->remaining);
    const enAutoplayEntry* start = play->next;
    ASSERT_NE(nullptr, start);
    EXPECT_EQ(enAutoplayEntry::TRIGGER, start->kind);
    EXPECT_STREQ("Buttons.Start", start->text);
    EXPECT_FALSE(start->wait);
    EXPECT_EQ(nullptr, start->next) << "a group of type Command named Play is no entry";
    EXPECT_EQ(start, menu->last);

    const enAutoplayStateNode* game = autoplay.findNode("Game");
    ASSERT_NE(nullptr, game);
    EXPECT_STREQ("Pause", game->first->text) << "the second node of a name replaces the first";
    // Names are kept once in the document, so either spelling may show.
    EXPECT_TRUE(
        log.plain.find("enAutoplay::loadScript(): StateNode 'game' already exists, replacing.") != std::string::npos ||
        log.plain.find("enAutoplay::loadScript(): StateNode 'Game' already exists, replacing.") != std::string::npos)
        << log.plain;

    EXPECT_EQ(0, autoplay.loadScript((home() / "missing.gvf").string().c_str()));
    EXPECT_EQ(0, autoplay.nodeCount()) << "a script that does not load leaves nothing";
    // The machine is still in Menu, but without a node for it five seconds pass with no event.
    EXPECT_TRUE(run(5, 1.0f).empty());
}

TEST_F(AutoplayTest, CommandsWaitTheirDelayAndTheListRepeats)
{
    start("StateNode Menu\n{\n   Command \"Play\"\n   {\n      Delay = [ 2.0, 1.0 ]\n   }\n}\n");
    const float dt = 0.05f;
    // 200 updates of 0.05 s make 10 s. No gap may be longer than 2.1 s, so four commands need at
    // most 8.4 s and must have come.
    const auto events = run(200, dt);
    ASSERT_GE(events.size(), 4u);
    int previous = 0;
    for (const auto& e : events) {
        EXPECT_EQ("Command Play", e.second);
        // The bounds in Delay may stand in either order: [ 2.0, 1.0 ] means 1 to 2 seconds. Events
        // in updates 30 and 62, for example, are 32 * 0.05 = 1.6 s apart. The upper limit has two
        // updates to spare, because time moves on only in whole updates. The first gap counts from
        // the start of the run.
        const float gap = (e.first - previous) * dt;
        EXPECT_GE(gap, 1.0f) << "update " << e.first;
        EXPECT_LE(gap, 2.0f + 2 * dt) << "update " << e.first;
        previous = e.first;
    }
}

TEST_F(AutoplayTest, EntriesWithoutDelayActAtOnceAndAStateResumesWhereItStopped)
{
    start("StateNode Menu\n{\n   Command \"A\"\n   {\n   }\n   Command \"B\"\n   {\n   }\n"
          "   Command \"C\"\n   {\n   }\n}\n");
    // With dt at 0 no time passes, so an entry can act only if it has no delay at all.
    EXPECT_EQ((std::vector<std::pair<int, std::string>> {{1, "Command A"}, {2, "Command B"}}), run(2, 0.0f))
        << "the first entry acts in the update that makes it current, the next in the following one";
    setState("Game");
    EXPECT_TRUE(run(3, 0.1f).empty()) << "a state the script does not name is left to the player";
    setState("Menu");
    // C was next when Menu was left, so the list goes on there instead of starting again, and then
    // wraps round to A.
    EXPECT_EQ((std::vector<std::pair<int, std::string>> {{1, "Command C"}, {2, "Command A"}}), run(2, 0.0f));
}

// A step marked NextVisit ends the state's turn: the step after it waits,
// however long the state stays, until the state is entered again.
TEST_F(AutoplayTest, AStepMarkedNextVisitLeavesTheNextStepToTheStatesNextVisit)
{
    start("StateNode Menu\n{\n   Command \"A\"\n   {\n      NextVisit = true\n   }\n   Command \"B\"\n   {\n"
          "      Delay = [ 0.25, 0.25 ]\n   }\n   Command \"C\"\n   {\n   }\n}\n");
    // 20 updates of 0.1 s make 2 s, far more than B's delay of 0.25 s, so it is the mark that
    // holds B back and not the delay.
    EXPECT_EQ((std::vector<std::pair<int, std::string>> {{1, "Command A"}}), run(20, 0.1f))
        << "nothing more while the first visit lasts";
    setState("Game");
    // These updates let the runner see the machine outside Menu, which setState() alone does not
    // do.
    run(2, 0.1f);
    setState("Menu");
    // The numbers fit a delay that is set in update 1 and runs down from update 2: 0.15, 0.05,
    // then below 0, so B acts in update 4. C and A have no delay and follow in 5 and 6. A's mark
    // then ends this visit too, and updates 7 and 8 stay silent.
    EXPECT_EQ(
        (std::vector<std::pair<int, std::string>> {{4, "Command B"}, {5, "Command C"}, {6, "Command A"}}), run(8, 0.1f))
        << "the next visit goes on after the delay, and steps without the mark follow in the same visit";
}

// "Close" is the closed window's quit: sent at once and every second after
// until the program ends, in any state, and the script plays no more.
TEST_F(AutoplayTest, CloseAsksTheClientToQuitEverySecondAndEndsTheScript)
{
    start("StateNode Menu\n{\n   Command \"A\"\n   {\n   }\n   Command \"Close\"\n   {\n      Delay = [ 0.5, 0.5 ]\n"
          "   }\n   Command \"B\"\n   {\n   }\n}\n"
          "StateNode Game\n{\n   Command \"C\"\n   {\n   }\n}\n");
    const float dt = 0.1f;
    // 40 updates make 4 s. Even if each gap is 0.2 s late, A at 0.1 s is followed by Quit at about
    // 0.8, 2.0 and 3.2 s, which gives the four events asked for.
    const auto events = run(40, dt);
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ((std::pair<int, std::string> {1, "Command A"}), events[0]);
    EXPECT_EQ("Command Quit", events[1].second);
    EXPECT_NEAR(0.5f, (events[1].first - events[0].first) * dt, 2 * dt) << "after its delay";
    for (size_t i = 2; i < events.size(); ++i) {
        EXPECT_EQ("Command Quit", events[i].second);
        EXPECT_NEAR(1.0f, (events[i].first - events[i - 1].first) * dt, 2 * dt) << "asked again a second on";
    }
    // Game has a command of its own in the script, so a runner that still played it would send
    // "Command C" here.
    setState("Game");
    for (const auto& e : run(20, dt))
        EXPECT_EQ("Command Quit", e.second) << "nothing of the script after the close, in any state";
}

TEST_F(AutoplayTest, TriggersPressEnabledControlsBelowTheClientsInterface)
{
    Object root;
    uiTriggerControl* control = new uiTriggerControl();
    control->setName("Start");
    control->setCommand("Go");
    ASSERT_EQ(1, root.addChild(control, nullptr));
    // The runner reaches the controls through the object of the client's viewport; the other
    // members stay zero.
    EngineViewport view = {};
    view.object = &root;
    m_client.setViewport(&view);

    // Wait decides what a disabled control does to the list: with true the entry stays current and
    // Next is never reached, with false the runner moves on.
    const struct {
        const char* name;
        const char* wait;
        bool enabled;
        bool pressed;
        std::vector<std::string> events;  // the client's
    } cases[] = {
        {"enabled", "true", true, true, {"Command Next"}},
        {"disabled, waiting", "true", false, false, {}},
        {"disabled, passed over", "false", false, false, {"Command Next"}},
    };
    for (const auto& c : cases) {
        m_client.events.clear();
        control->setEnabled(c.enabled ? 1 : 0);
        // The same control serves all cases. The press of the first one must be gone before the
        // runner starts again, or wasTriggered() would still report it for the disabled ones.
        control->preUpdate(0.0f);
        start(std::string("StateNode Menu\n{\n   Trigger \"Start\"\n   {\n      Wait = ") + c.wait +
            "\n   }\n   Trigger \"Missing\"\n   {\n   }\n   Command \"Next\"\n   {\n   }\n}\n");
        // One update for each entry, whether it acts or is passed over: Start, Missing, Next. A
        // fourth would begin the list again.
        run(3, 0.0f);
        EXPECT_EQ(c.pressed, control->wasTriggered() == 1) << c.name;
        EXPECT_EQ(c.events, m_client.events) << c.name << ": a missing control is passed over";
    }
    // The client belongs to the fixture and outlives view and root, so it must let go of them
    // before they leave scope.
    m_client.setViewport(nullptr);
}

// The engine's frame step of a client's runner: the runner exists while the
// client's autoplay is on, takes the client's script, and is held with it.
TEST_F(AutoplayTest, AClientsRunnerComesAndGoesWithItsAutoplaySetting)
{
    // Called for the machine in state Menu. The runner it also makes is not updated in this test,
    // so the events come from s_follow() alone.
    start("StateNode Menu\n{\n}\n");
    const std::string script = file("client.gvf", "StateNode Menu\n{\n   Command \"Go\"\n   {\n   }\n}\n");
    EXPECT_EQ(nullptr, enAutoplay::s_follow(nullptr, &m_client, m_machine.get(), false, script.c_str(), true));
    EXPECT_TRUE(m_client.events.empty());

    // The last argument is false here, which holds the client: the runner is made and loads its
    // script but takes no step.
    enAutoplay* runner = enAutoplay::s_follow(nullptr, &m_client, m_machine.get(), true, script.c_str(), false);
    ASSERT_NE(nullptr, runner);
    EXPECT_EQ(1, runner->nodeCount()) << "the client's script";
    EXPECT_TRUE(m_client.events.empty()) << "a held client is not played";
    EXPECT_EQ(runner, enAutoplay::s_follow(runner, &m_client, m_machine.get(), true, script.c_str(), true));
    EXPECT_EQ(std::vector<std::string> {"Command Go"}, m_client.events);
    // After this call the old pointer must not be used. A caller has to keep what s_follow()
    // returns, as that is how it learns that the runner is gone.
    EXPECT_EQ(nullptr, enAutoplay::s_follow(runner, &m_client, m_machine.get(), false, script.c_str(), true))
        << "switched off, the runner goes";
    EXPECT_EQ(1u, m_client.events.size());
}

}  // namespace

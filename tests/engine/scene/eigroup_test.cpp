/*
 * Plays small effect files on a target object and checks which children the group items start, on
 * which frame, and when the effect is over. A test builds its file text from item(), effect() and
 * step(), plays it and advances time by hand, while the steps add "link", "bind", "end" and "stop"
 * lines to one shared trace. traceFrames turns that trace into numbered lines, so an expected list
 * states both order and timing. The trace and the random generator outlive a single play, so a
 * test clears the one or seeds the other before relying on its state.
 */
#include "engine/scene/eigroup.h"
#include "engine/scene/objeffectitem.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/random.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/scene/effectfiles.h"
#include "tests/engine/scene/scenefixture.h"

namespace {

typedef std::vector<std::string> Lines;

// A step that reports no end ("endless") but still ends after "Duration".
class tsEndless : public tsStep {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    // -1 means the length is not known beforehand. A parent cannot add it up and has to wait for
    // the real end, so the effect's endTime reads -1 as well.
    float getDuration(const EffectItemInstance*) override { return -1.0f; }
};
// Registering the class under this name is what lets an effect file create it through
// item("tsEndless", ...).
objType tsEndless::s_type("tsEndless", &tsStep::s_type, objCreate<tsEndless>);

// A step that traces "link:Name<Preceding" when handed a preceding instance.
class tsLinked : public tsStep {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    // linked is used without a null test, so a call must come with a real preceding instance. The
    // chain test expects no line for the first X, which has none.
    void attachToParent(EffectItemInstance*, EffectItemInstance* linked) override
    {
        stepTrace().push_back("link:" + std::string(getName()) + "<" + linked->item->getName());
    }
};
objType tsLinked::s_type("tsLinked", &tsStep::s_type, objCreate<tsLinked>);

// more is pasted in just before the closing brace and so brings its own line breaks. The duration
// is written with six decimals: 2.5f becomes "2.500000".
std::string step(const char* name, float duration, const std::string& more = "")
{
    return item("tsStep", name, "Duration = " + std::to_string(duration) + "\n" + more);
}

// Runs frames and returns what the steps traced, each line led by its frame number.
Lines traceFrames(Object* object, int count, float dt = 0.25f)
{
    Lines out;
    // Counting from 1 makes k * dt the time passed by the end of frame k: at the default 0.25 s, a
    // step of 1 s ends on frame 4.
    for (int k = 1; k <= count; ++k) {
        // Emptied before each update so that a line is reported under one frame only. Lines traced
        // by playEffect itself are dropped here; a test that wants them reads stepTrace() first.
        stepTrace().clear();
        object->update(dt);
        for (const std::string& line : stepTrace())
            out.push_back(std::to_string(k) + " " + line);
    }
    // The caller gets an empty trace back. The spawn test reads stepTrace() directly afterwards
    // and would otherwise find the binds of the last frame again.
    stepTrace().clear();
    return out;
}

// Matches the word anywhere in a line and keeps the order: "bind:" takes the binds of any step,
// "bind:L" only those of names starting with L.
Lines only(const Lines& lines, const std::string& word)
{
    Lines out;
    for (const std::string& line : lines)
        if (line.find(word) != std::string::npos)
            out.push_back(line);
    return out;
}

// The child instances of the object's first effect made by items of that name.
std::vector<const EffectItemInstance*> childrenOf(const objEffectBase& t, const char* name)
{
    std::vector<const EffectItemInstance*> out;
    // A group's children stand in the effect's own list beside the group, which is why A and B are
    // found here although the file nests them in G. An effect must still be on the object, as
    // firstInstance() is null once the last one is gone.
    for (const EffectItemInstance* c = t.firstInstance()->children; c; c = c->next)
        if (strcmp(c->item->getName(), name) == 0)
            out.push_back(c);
    return out;
}

}  // namespace

TEST_F(SceneTest, GroupsEndWithTheirLongestChild)
{
    const std::string path = writeFile("group.ofx", effect(item("eiGroup", "G", step("A", 1.0f) + step("B", 2.5f))));
    tsTarget t;
    t.setName("T");
    ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr));
    // The longest child decides: the larger of 1.0 and 2.5.
    EXPECT_FLOAT_EQ(2.5f, t.firstInstance()->endTime);
    const std::vector<const EffectItemInstance*> group = childrenOf(t, "G");
    ASSERT_EQ(1u, group.size());
    EXPECT_FLOAT_EQ(2.5f, group[0]->item->getDuration(group[0]));
    // With frames of 0.25 s, A's 1.0 s run out on frame 4 and B's 2.5 s on frame 10.
    EXPECT_EQ(
        (Lines {"1 bind:A@T", "1 bind:B@T", "4 end:A", "4 stop:A", "10 end:B", "10 stop:B"}), traceFrames(&t, 10));
    EXPECT_NE(nullptr, t.firstInstance()) << "the group waits for its own end";
    frames(&t, 1);
    EXPECT_EQ(nullptr, t.firstInstance());

    // A looping child keeps the group going until the effect is ending; then
    // the child's last round ends the effect.
    const std::string loop =
        writeFile("loopgroup.ofx", effect(item("eiGroup", "G", step("L", 0.5f, "Loop = true\n") + step("B", 1.0f))));
    ASSERT_EQ(1, t.playEffect(loop.c_str(), nullptr));
    // A looping child has no end to count with, so neither the group nor the effect has one.
    EXPECT_EQ(-1.0f, t.firstInstance()->endTime);
    // Twelve frames are 3 s and a round of 0.5 s takes two frames, so L is bound on frames 1, 3,
    // 5, 7, 9 and 11.
    EXPECT_EQ(6u, only(traceFrames(&t, 12), "bind:L").size());
    EXPECT_NE(nullptr, t.firstInstance());
    EXPECT_EQ(1, t.stopEffect(loop.c_str(), 0));
    // The stop does not cut a round short: L is bound once more, plays its two frames and is not
    // started again.
    EXPECT_EQ((Lines {"1 bind:L@T", "2 end:L", "2 stop:L"}), traceFrames(&t, 2));
    EXPECT_EQ(nullptr, t.firstInstance());
}

TEST_F(SceneTest, CloneGroupsStartADrawnNumberOfCopies)
{
    // The count's bounds stand high end first on purpose: [ 4, 2 ] must draw from 2 to 4, both
    // included. The group's start of 0.5 s is added to what a child draws for itself.
    const std::string path = writeFile("clone.ofx",
        effect(item("eiCloneGroup", "G",
            "Count = [ 4, 2 ]\nStartTime = [ 0.5, 0.5 ]\n" + step("A", 0.0f, "StartTime = [ 0.0, 1.0 ]\n") +
                step("B", 0.0f))));
    // A fixed seed gives the same 40 plays on each run, so the check that all three counts come up
    // cannot fail by chance.
    randomSeed(99, objEffectItem::s_random());
    std::set<size_t> counts;
    for (int play = 0; play < 40; ++play) {
        // A new target for each play, so that its first effect is the one just started and the
        // copies of earlier plays are not counted.
        tsTarget t;
        ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr));
        const auto a = childrenOf(t, "A");
        const auto b = childrenOf(t, "B");
        ASSERT_EQ(a.size(), b.size());
        ASSERT_GE(a.size(), 2u);
        ASSERT_LE(a.size(), 4u);
        counts.insert(a.size());
        std::set<float> starts;
        for (const EffectItemInstance* c : a)
            starts.insert(c->startTime);
        EXPECT_EQ(a.size(), starts.size()) << "each copy draws its own start";
        for (const EffectItemInstance* c : b)
            EXPECT_FLOAT_EQ(0.5f, c->startTime) << "the group's start";
    }
    EXPECT_EQ(3u, counts.size()) << "two, three and four copies all come up";

    const std::string none =
        writeFile("none.ofx", effect(item("eiCloneGroup", "G", "Count = [ 0, 0 ]\n" + step("A", 0.0f))));
    // With a count of 0 no child is started, so there is nothing for the effect to wait for.
    tsTarget t;
    ASSERT_EQ(1, t.playEffect(none.c_str(), nullptr));
    EXPECT_TRUE(childrenOf(t, "A").empty());
    frames(&t, 1);
    EXPECT_EQ(nullptr, t.firstInstance()) << "ended at its first update";
}

TEST_F(SceneTest, RandomGroupsPickOneChild)
{
    const std::string path =
        writeFile("pick.ofx", effect(item("eiRandomGroup", "G", step("A", 0.0f) + step("B", 0.0f) + step("C", 0.0f))));
    // The seed makes the 300 picks repeatable, so the limits below hold on every run or on none.
    randomSeed(7, objEffectItem::s_random());
    int picked[3] = {0, 0, 0};
    for (int play = 0; play < 300; ++play) {
        tsTarget t;
        ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr));
        const size_t a = childrenOf(t, "A").size(), b = childrenOf(t, "B").size(), c = childrenOf(t, "C").size();
        ASSERT_EQ(1u, a + b + c);
        picked[0] += static_cast<int>(a);
        picked[1] += static_cast<int>(b);
        picked[2] += static_cast<int>(c);
    }
    for (int count : picked) {
        // An even pick gives each child about 100 of the 300 plays; 71 to 129 are accepted.
        EXPECT_GT(count, 70);
        EXPECT_LT(count, 130);
    }

    // Other objects among the children are no candidates; one candidate takes no draw.
    const std::string one =
        writeFile("one.ofx", effect(item("eiRandomGroup", "G", item("objEffectMap", "Alias") + step("A", 0.0f))));
    randomSeed(5, objEffectItem::s_random());
    // Notes the first number after seed 5 and then seeds again. Had the play taken a draw, the
    // generator would already be past that number when it is asked below.
    const uint32_t first = randomNext(objEffectItem::s_random());
    randomSeed(5, objEffectItem::s_random());
    tsTarget t;
    t.setName("T");
    ASSERT_EQ(1, t.playEffect(one.c_str(), nullptr));
    EXPECT_EQ(first, randomNext(objEffectItem::s_random()));
    EXPECT_EQ((Lines {"1 bind:A@T", "1 end:A", "1 stop:A"}), traceFrames(&t, 2));
}

TEST_F(SceneTest, SpawnGroupsStartASetAfterEveryGap)
{
    // Frames last 0.125 s here. A rate of 2 leaves a gap of 0.5 s, or four frames, so the first
    // bind shows on frame 5 and the next ones on 9 and 13. A rate of 20 leaves 0.05 s, less than a
    // frame, which gives one bind per frame from frame 2. A rate of 0 starts nothing instead of
    // dividing by zero.
    const struct {
        const char* rate;
        Lines binds;
    } cases[] = {
        {"[ 2.0, 2.0 ]", {"5 bind:A@T", "9 bind:A@T", "13 bind:A@T"}},
        // Gaps shorter than a frame: one set per frame at most.
        {"[ 20.0, 20.0 ]",
            {"2 bind:A@T", "3 bind:A@T", "4 bind:A@T", "5 bind:A@T", "6 bind:A@T", "7 bind:A@T", "8 bind:A@T",
                "9 bind:A@T", "10 bind:A@T", "11 bind:A@T", "12 bind:A@T", "13 bind:A@T", "14 bind:A@T"}},
        {"[ 0.0, 0.0 ]", {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = writeFile("spawn" + std::to_string(n++) + ".ofx",
            effect(item("eiSpawnGroup", "G", "Rate = " + std::string(c.rate) + "\n" + step("A", 0.25f))));
        tsTarget t;
        t.setName("T");
        ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr));
        // Spawning goes on until it is stopped, so the effect has no end time even at a rate of 0.
        EXPECT_EQ(-1.0f, t.firstInstance()->endTime);
        EXPECT_EQ(c.binds, only(traceFrames(&t, 14, 0.125f), "bind:")) << c.rate;
        // A soft stop ends the spawning; the sets already started finish.
        EXPECT_EQ(1, t.stopEffect(path.c_str(), 0));
        frames(&t, 1, 0.125f);
        EXPECT_TRUE(only(stepTrace(), "bind:").empty());
        // Two frames of 0.125 s cover A's 0.25 s, so even the set bound on frame 14 at the highest
        // rate is over by now.
        frames(&t, 1, 0.125f);
        EXPECT_EQ(nullptr, t.firstInstance()) << c.rate;
    }
}

TEST_F(SceneTest, SequencesRunTheirChildrenOneAfterTheOther)
{
    const std::string path = writeFile("seq.ofx",
        effect(
            item("eiSequence", "S", step("A", 1.0f) + item("tsEndless", "B", "Duration = 1.0\n") + step("C", 0.5f))));
    tsTarget t;
    t.setName("T");
    ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr));
    EXPECT_EQ(-1.0f, t.firstInstance()->endTime) << "waits on B";
    // A fills frames 1 to 4 and B starts on frame 4 itself, filling 4 to 7. The sequence notices
    // B's end only on frame 8, where C starts and fills 8 and 9.
    EXPECT_EQ((Lines {"1 bind:A@T", "4 end:A", "4 stop:A", "4 bind:B@T", "7 end:B", "8 stop:B", "8 bind:C@T", "9 end:C",
                  "9 stop:C"}),
        traceFrames(&t, 9));
    EXPECT_NE(nullptr, t.firstInstance());
    frames(&t, 1);
    EXPECT_EQ(nullptr, t.firstInstance()) << "0.5 s after C started";

    // A second endless child keeps the sequence waiting again.
    const std::string twice = writeFile("twice.ofx",
        effect(item("eiSequence", "S",
            item("tsEndless", "A", "Duration = 1.5\n") + item("tsEndless", "B", "Duration = 0.5\n") +
                step("C", 0.25f))));
    // A's 1.5 s fill frames 1 to 6, B's 0.5 s frames 6 and 7, and C's 0.25 s frame 8.
    ASSERT_EQ(1, t.playEffect(twice.c_str(), nullptr));
    // A comes before the sequence in the effect's list, B after it: the
    // sequence sees A's end in the same frame and B's in the next.
    EXPECT_EQ((Lines {"1 bind:A@T", "6 end:A", "6 stop:A", "6 bind:B@T", "7 end:B", "8 stop:B", "8 bind:C@T", "8 end:C",
                  "8 stop:C"}),
        traceFrames(&t, 8));
    EXPECT_NE(nullptr, t.firstInstance());
    frames(&t, 1);
    EXPECT_EQ(nullptr, t.firstInstance());

    // A nested effect in a continuation keeps its place on the effect's clock.
    const std::string nested = writeFile("nestedseq.ofx",
        effect(item("eiSequence", "S",
            item("tsEndless", "A", "Duration = 0.5\n") + effect(step("B", 1.0f), "", "Inner") + step("C", 0.25f))));
    ASSERT_EQ(1, t.playEffect(nested.c_str(), nullptr));
    // Inner has a known length, so C is timed by it and does not wait for an end to be noticed. A
    // is over on frame 2, B fills frames 2 to 5, and C already starts on frame 5, ahead of B's own
    // end line.
    EXPECT_EQ((Lines {"1 bind:A@T", "2 end:A", "2 stop:A", "2 bind:B@T", "5 bind:C@T", "5 end:C", "5 stop:C", "5 end:B",
                  "5 stop:B"}),
        traceFrames(&t, 6))
        << "C starts 1 s after the continuation began, as B ends";
    EXPECT_NE(nullptr, t.firstInstance());
    frames(&t, 1);
    EXPECT_EQ(nullptr, t.firstInstance());
}

TEST_F(SceneTest, ChildrenGetTheInstanceBeforeThemAcrossLoopingPasses)
{
    const std::string path = writeFile("chain.ofx",
        effect(item("eiSequence", "S",
            "Loop = true\n" + item("tsLinked", "X", "Duration = 0.5\n") +
                item("eiGroup", "G",
                    item("tsLinked", "P", "Duration = 0.25\n") + item("tsLinked", "Q", "Duration = 0.25\n")) +
                item("tsLinked", "Y", "Duration = 0.5\n"))));
    tsTarget t;
    t.setName("T");
    // The links are traced during playEffect, before any frame runs, so leftovers of earlier tests
    // must go first.
    stepTrace().clear();
    ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr));
    // P and Q start together as the group's children, so both get X, the instance before the
    // group, and Q does not get P. Y follows the group as a whole and gets G.
    EXPECT_EQ((Lines {"link:P<X", "link:Q<X", "link:Y<G"}), stepTrace()) << "the first pass has nothing before X";
    const Lines trace = traceFrames(&t, 12);
    // A pass lasts 0.5 + 0.25 + 0.5 = 1.25 s, or five frames, so new passes begin on frames 6 and
    // 11.
    EXPECT_EQ((Lines {"6 link:X<Y", "6 link:P<X", "6 link:Q<X", "6 link:Y<G", "11 link:X<Y", "11 link:P<X",
                  "11 link:Q<X", "11 link:Y<G"}),
        only(trace, "link:"))
        << "each pass starts from the last child of the one before";
    EXPECT_EQ(1, t.stopEffect(path.c_str(), 0));
    // The pass begun on frame 11 has three of its five frames left after frame 12, so six more are
    // enough.
    frames(&t, 6);
    EXPECT_EQ(nullptr, t.firstInstance()) << "the running pass finishes; the held child is let go";

    // A looping sequence whose children all refuse the target holds the
    // instance before it once, however often it restarts.
    const std::string empty = writeFile("emptyloop.ofx",
        effect(item("eiSequence", "S",
            item("tsLinked", "X", "Duration = 0.25\n") +
                item("eiSequence", "Inner", "Loop = true\n" + item("eiBoolean", "B", "Target = \"Nothing\"\n")))));
    ASSERT_EQ(1, t.playEffect(empty.c_str(), nullptr));
    // X is over on frame 1 but shows no "stop" line: the inner sequence still holds it as the
    // instance before its children.
    EXPECT_EQ((Lines {"1 bind:X@T", "1 end:X"}), traceFrames(&t, 4));
    EXPECT_EQ(1, t.stopEffect(empty.c_str(), 0));
    // The inner sequence ends, the outer one lets it go, and with it X.
    EXPECT_EQ((Lines {"2 stop:X"}), traceFrames(&t, 3));
    EXPECT_EQ(nullptr, t.firstInstance());
}

// Damaged files with these items are refused with the others, in objeffect_test.cpp.
TEST_F(SceneTest, TheValueBaseIsNoItemOfItsOwn)
{
    tsTarget t;
    const std::string odd = writeFile("base.ofx", effect(item("eiGroup", "G", item("eiValue", "V") + step("A", 0.0f))));
    t.setName("T");
    LogCapture log;
    ASSERT_EQ(1, t.playEffect(odd.c_str(), nullptr));
    EXPECT_TRUE(childrenOf(t, "V").empty());
    // A duration of 0 still takes a step through bind, end and stop, all within the first frame.
    EXPECT_EQ((Lines {"1 bind:A@T", "1 end:A", "1 stop:A"}), traceFrames(&t, 2));
    EXPECT_EQ(nullptr, t.firstInstance());
}

TEST(EffectRanges, DrawWithinTheirBounds)
{
    randomSeed(3, objEffectItem::s_random());
    // The first number after seed 3, kept so that the case spanning the full range can be compared
    // with it.
    const uint32_t r = randomNext(objEffectItem::s_random());
    // The bounds may stand in either order and both can be drawn. The last case spans 2^32 values,
    // a count that does not fit in 32 bits, so the draw must come back unreduced.
    const struct {
        uint32_t range[2];
        uint32_t lo, hi;
        bool draws;
    } cases[] = {
        {{2, 2}, 2, 2, false}, {{4, 2}, 2, 4, true},
        {{0, 0xFFFFFFFFu}, r, r, true},  // every number is in range: the draw itself
    };
    for (const auto& c : cases) {
        randomSeed(3, objEffectItem::s_random());
        const uint32_t v = objEffectItem::s_randomRange(c.range);
        EXPECT_GE(v, c.lo);
        EXPECT_LE(v, c.hi);
        randomSeed(3, objEffectItem::s_random());
        if (!c.draws) {
            EXPECT_EQ(r, randomNext(objEffectItem::s_random())) << "an empty range takes no draw";
        }
    }
    // Float bounds may be swapped too, and the draw is expected below the upper one. Equal bounds
    // give back that very value, so it is compared exactly.
    const float swapped[2] = {1.0f, 0.0f}, fixed[2] = {2.0f, 2.0f};
    randomSeed(3, objEffectItem::s_random());
    const float f = objEffectItem::s_randomRange(swapped);
    EXPECT_GE(f, 0.0f);
    EXPECT_LT(f, 1.0f);
    EXPECT_EQ(2.0f, objEffectItem::s_randomRange(fixed));
}

/*
 * Plays effects written as small text files on test objects and compares what their items did. The
 * tsStep items append "bind", "end" and "stop" entries to a shared trace, frames() advances the
 * object tree, and takeTrace() empties the trace between steps, so each check sees only what
 * happened since the last one. Each play is an EffectInstance in the list of the object it runs
 * on; effects aimed at other objects or nested in one another add sub-instances that point back
 * through owning. The tests cover timing, loops, detail levels, targets, deletion during a play
 * and files that must be refused.
 */
#include "engine/scene/objeffect.h"
#include "engine/scene/objeffectitem.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/platform/random.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/scene/effectfiles.h"
#include "tests/engine/scene/scenefixture.h"

namespace {

// Swaps the trace out, which leaves it empty. Entries from an earlier step or test would otherwise
// turn up in the next comparison.
std::vector<std::string> takeTrace()
{
    std::vector<std::string> out;
    out.swap(stepTrace());
    return out;
}

typedef std::vector<std::string> Lines;

// Counts sub-instances too, as they sit in the same list; countEffectTag() leaves them out.
int instanceCount(const objEffectBase& object)
{
    int n = 0;
    for (const EffectInstance* i = object.firstInstance(); i; i = i->next)
        ++n;
    return n;
}

template <class T> T* child(Object* parent, const char* name)
{
    T* object = new T();
    object->setName(name);
    parent->addChild(object, nullptr);
    return object;
}

// The detail query is installed as a plain function, so the tests steer its answers through these
// two globals.
int32_t g_level = 0;
int g_hasProfile = 0;

// Does not touch the client, which is why a test can pass a made-up pointer. The level is written
// even when the result says there is no profile.
int profileLevel(enClient*, int32_t* level)
{
    *level = g_level;
    return g_hasProfile;
}

}  // namespace

TEST_F(SceneTest, ChildrenStartAtTheirTimesAndTheEffectEndsWithTheLast)
{
    const std::string path = writeFile("two.ofx",
        effect(item("tsStep", "A", "Duration = 1.0\n") +
            item("tsStep", "B", "StartTime = [ 1.5, 1.5 ]\nDuration = 1.0\n")));
    tsTarget t;
    t.setName("T");
    ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr));
    ASSERT_NE(nullptr, t.firstInstance());
    // The latest end among the children: B starts at 1.5 and lasts 1.0, against 1.0 for A.
    EXPECT_FLOAT_EQ(2.5f, t.firstInstance()->endTime);
    // Kept aside because the instance is gone by the time the reference count is checked again.
    const int handle = t.firstInstance()->handle;
    EXPECT_EQ(1, m_effects->refCount(handle));

    frames(&t, 1);
    EXPECT_EQ((Lines {"bind:A@T"}), takeTrace());
    // The counts work out with frames of 0.25 s: A's four frames make 1.0 s, B's start at 1.5 s is
    // reached with the sixth, and its own four frames end with the ninth.
    frames(&t, 3);
    EXPECT_EQ((Lines {"end:A", "stop:A"}), takeTrace()) << "1.0 s after the start";
    frames(&t, 1);
    EXPECT_EQ(Lines {}, takeTrace());
    frames(&t, 1);
    EXPECT_EQ((Lines {"bind:B@T"}), takeTrace()) << "its start, 1.5 s, falls in the sixth frame";
    frames(&t, 2);
    EXPECT_EQ(Lines {}, takeTrace());
    EXPECT_EQ(1, t.isEffectPlaying(path.c_str(), 0));
    frames(&t, 1);
    EXPECT_EQ((Lines {"end:B", "stop:B"}), takeTrace());
    EXPECT_EQ(nullptr, t.firstInstance()) << "ended and released by the player";
    EXPECT_EQ(0, t.isEffectPlaying(path.c_str(), 1));
    EXPECT_EQ(0, m_effects->refCount(handle)) << "the play's reference went with the instance";
}

TEST_F(SceneTest, EqualStartTimesKeepFileOrder)
{
    const std::string path = writeFile("order.ofx",
        effect(item("tsStep", "First", "StartTime = [ 0.5, 0.5 ]\n") +
            item("tsStep", "Second", "StartTime = [ 0.5, 0.5 ]\n") +
            item("tsStep", "Early", "StartTime = [ 0.25, 0.25 ]\n")));
    tsTarget t;
    t.setName("T");
    ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr));
    frames(&t, 2);
    const Lines trace = takeTrace();
    // Items without a duration end in the frame they start in and leave three entries each, bind,
    // end and stop, so the binds stand at 0, 3 and 6.
    const Lines binds = {trace[0], trace[3], trace[6]};
    EXPECT_EQ((Lines {"bind:Early@T", "bind:First@T", "bind:Second@T"}), binds);
}

TEST_F(SceneTest, ASwappedStartRangeIsDrawnUniformly)
{
    const std::string path = writeFile("random.ofx", effect(item("tsStep", "A", "StartTime = [ 1.0, 0.0 ]\n")));
    tsTarget t;
    // A fixed seed makes the draws repeatable, so the spread checks below cannot fail by chance.
    randomSeed(1234, objEffectItem::s_random());
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr));
    std::vector<float> starts;
    // Each play made an instance of its own with one child, whose start was drawn when the play
    // began; no frame has run yet.
    for (const EffectInstance* i = t.firstInstance(); i; i = i->next)
        starts.push_back(i->children->startTime);
    ASSERT_EQ(32u, starts.size());
    const auto range = std::minmax_element(starts.begin(), starts.end());
    EXPECT_GE(*range.first, 0.0f);
    // The range is given backwards, from 1.0 to 0.0, and still yields starts from 0 up to but not
    // including 1.
    EXPECT_LT(*range.second, 1.0f);
    EXPECT_LT(*range.first, 0.25f);
    EXPECT_GT(*range.second, 0.75f);
    t.stopAllEffects(0, 0, 1);
}

TEST_F(SceneTest, ALoopingChildRestartsUntilTheEffectIsToldToEnd)
{
    const std::string path = writeFile("loop.ofx",
        effect(item("tsStep", "L", "Loop = true\nDuration = 0.5\n") + item("tsStep", "Once", "Duration = 0.25\n")));
    tsTarget t;
    t.setName("T");
    ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr));
    // One looping child leaves the whole effect without an end, marked by -1, even though the
    // other child lasts only 0.25 s.
    EXPECT_EQ(-1.0f, t.firstInstance()->endTime);
    frames(&t, 6);
    const Lines trace = takeTrace();
    EXPECT_EQ(3, std::count(trace.begin(), trace.end(), "bind:L@T")) << "restarted at once each time it ends";
    // A restart does not stop the item; "stop" comes once, when it is finished for good.
    EXPECT_EQ(0, std::count(trace.begin(), trace.end(), "stop:L"));

    // Asks the effect to end but lets the loop finish its round. From here on the play is found
    // only when the last argument of isEffectPlaying() is 1, which includes plays that are ending.
    EXPECT_EQ(1, t.stopEffect(path.c_str(), 0));
    EXPECT_EQ(0, t.isEffectPlaying(path.c_str(), 0));
    EXPECT_EQ(1, t.isEffectPlaying(path.c_str(), 1)) << "ending, not gone";
    frames(&t, 2);
    EXPECT_EQ((Lines {"bind:L@T", "end:L", "stop:L"}), takeTrace()) << "one last round";
    EXPECT_EQ(nullptr, t.firstInstance());
}

// A child's range meets the one its parent has when the child is loaded,
// which is still the parent's default: children load first.
TEST_F(SceneTest, DetailRangesFollowTheProfile)
{
    const std::string path = writeFile("detail.ofx",
        effect(item("tsStep", "Wide", "DetailMin = 1\nDetailMax = 5\n") +
                item("tsStep", "High", "DetailMin = 3\nDetailMax = 9\n"),
            "DetailMin = 2\nDetailMax = 3\n"));
    const int h = m_effects->acquire(path.c_str());
    ASSERT_NE(-1, h);
    // The ranges are read from the loaded effect itself; nothing is played in this test.
    objEffect* fx = m_effects->get(h);
    const objEffectItem* wide = static_cast<objEffectItem*>(Object::find(fx, nullptr, "Wide", 0));
    const objEffectItem* high = static_cast<objEffectItem*>(Object::find(fx, nullptr, "High", 0));
    ASSERT_TRUE(wide && high);
    EXPECT_EQ(2, fx->effectiveDetailMin());
    EXPECT_EQ(3, fx->effectiveDetailMax());
    // The root's own 2 to 3 does not narrow its children: Wide keeps 1 to 5.
    EXPECT_EQ(1, wide->effectiveDetailMin());
    EXPECT_EQ(5, wide->effectiveDetailMax());
    EXPECT_EQ(3, high->effectiveDetailMin());
    EXPECT_EQ(5, high->effectiveDetailMax()) << "cut to the parent's default maximum";

    tsTarget t;
    EXPECT_EQ(0, wide->isDetailEnabled(&t)) << "no client";
    t.client = reinterpret_cast<enClient*>(&g_level);  // only handed to the query
    EXPECT_EQ(1, wide->isDetailEnabled(&t)) << "no profile query installed";
    objEffectItem::s_setDetailLevelQuery(profileLevel);
    g_hasProfile = 0;
    EXPECT_EQ(1, wide->isDetailEnabled(&t)) << "client without profile";
    g_hasProfile = 1;
    // Both ends of a range count. Level 3 lies in all three ranges, 2 to 3, 1 to 5 and 3 to 5,
    // while level 4 is past the root's maximum but still enables both children.
    const struct {
        int32_t level;
        int root, wide, high;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 1}, {4, 0, 1, 1}, {6, 0, 0, 0}};
    for (const auto& c : cases) {
        g_level = c.level;
        EXPECT_EQ(c.root, fx->isDetailEnabled(&t)) << c.level;
        EXPECT_EQ(c.wide, wide->isDetailEnabled(&t)) << c.level;
        EXPECT_EQ(c.high, high->isDetailEnabled(&t)) << c.level;
    }
    m_effects->release(h);
}

TEST_F(SceneTest, ObjectOffsetPlaysOnTheNamedObjectOrOnTheOwnerItself)
{
    Object root;
    root.setName("Root");
    tsTarget* t = child<tsTarget>(&root, "T");
    tsTarget* kid = child<tsTarget>(t, "Kid");

    const std::string toKid =
        writeFile("kid.ofx", effect(item("tsStep", "A", "Duration = 0.5\n"), "ObjectOffset = \"Kid\"\n"));
    ASSERT_EQ(1, t->playEffect(toKid.c_str(), "k"));
    ASSERT_EQ(1, instanceCount(*t));
    ASSERT_EQ(1, instanceCount(*kid));
    // The play splits in two: t holds the instance that was asked for, and Kid holds a
    // sub-instance that runs the items and points back to it.
    EXPECT_EQ(t->firstInstance(), kid->firstInstance()->owning);
    EXPECT_EQ(1, t->countEffectTag("k", 0));
    EXPECT_EQ(0, kid->countEffectTag("k", 1)) << "sub-instances never count";
    frames(&root, 4);
    EXPECT_EQ((Lines {"bind:A@Kid", "end:A", "stop:A"}), takeTrace());
    EXPECT_EQ(nullptr, kid->firstInstance());
    EXPECT_EQ(nullptr, t->firstInstance());

    const std::string toSelf =
        writeFile("self.ofx", effect(item("tsStep", "A", "Duration = 0.5\n"), "ObjectOffset = \":T\"\n"));
    // ":T" leads back to the object the effect is played on, so the items hang directly on its
    // instance.
    ASSERT_EQ(1, t->playEffect(toSelf.c_str(), nullptr));
    ASSERT_EQ(1, instanceCount(*t));
    EXPECT_EQ(nullptr, t->firstInstance()->subInstances) << "no owner instance in between";
    EXPECT_NE(nullptr, t->firstInstance()->children);
    EXPECT_EQ(nullptr, kid->firstInstance());

    // Only players carry effect instances.
    child<Object>(t, "Plain");
    const std::string toPlain =
        writeFile("plain.ofx", effect(item("tsStep", "A"), "ObjectOffset = \"Plain\"\nTypeFilter = Object\n"));
    // The play on T itself is still there, as no frame has run since, so the failed play is
    // measured against this count and not against zero.
    const int count = instanceCount(*t);
    // The filter admits Object, so it is not what turns Plain away: the play fails because Plain
    // cannot carry an instance.
    EXPECT_EQ(0, t->playEffect(toPlain.c_str(), nullptr));
    EXPECT_EQ(count, instanceCount(*t));

    LogCapture log;
    const std::string nowhere = writeFile("nowhere.ofx", effect(item("tsStep", "A"), "ObjectOffset = \"Nobody\"\n"));
    const int before = instanceCount(*t);
    EXPECT_EQ(0, t->playEffect(nowhere.c_str(), nullptr));
    EXPECT_EQ(before, instanceCount(*t));
    EXPECT_EQ(-1, m_effects->findHandle(nowhere.c_str())) << "the failed play gave its reference back";
}

TEST_F(SceneTest, RecursiveEffectsReachFilteredTypesThroughOtherObjects)
{
    // The tree is T with Box and W3 below it, and W1 and W2 below Box. The search has to go on
    // through Box although the filter leaves Box itself out.
    tsTarget t;
    t.setName("T");
    tsBox* box = child<tsBox>(&t, "Box");
    tsWidget* w1 = child<tsWidget>(box, "W1");
    tsWidget* w2 = child<tsWidget>(box, "W2");
    child<tsWidget>(&t, "W3");

    const std::string path = writeFile(
        "widgets.ofx", effect(item("tsStep", "A", "Duration = 0.5\n"), "Recursive = true\nTypeFilter = tsWidget\n"));
    ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr));
    frames(&t, 1);
    // Targets are bound in tree order: what lies below Box comes before W3.
    EXPECT_EQ((Lines {"bind:A@W1", "bind:A@W2", "bind:A@W3"}), takeTrace()) << "not the box, not the owner";
    EXPECT_EQ(nullptr, box->firstInstance());
    frames(&t, 2);
    EXPECT_EQ(nullptr, t.firstInstance());
    EXPECT_EQ(nullptr, w1->firstInstance());

    // Deleting an object that carries a sub-instance leaves the owner nothing stale.
    ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr));
    frames(&t, 1);
    // W2 goes in the middle of the play, while the instance on t still counts on its sub-instance.
    delete w2;
    frames(&t, 3);
    EXPECT_EQ(nullptr, t.firstInstance()) << "the effect still ends";

    // Deleting the owner takes its sub-instances off the other objects.
    tsTarget* owner = new tsTarget();
    tsWidget* leaf = new tsWidget();
    owner->addChild(leaf, nullptr);
    t.addChild(owner, nullptr);
    ASSERT_EQ(1, owner->playEffect(path.c_str(), nullptr));
    ASSERT_NE(nullptr, leaf->firstInstance());
    // Taken out of the tree first, so that leaf outlives its owner while still carrying the
    // sub-instance, and is then deleted by hand.
    owner->removeChild(leaf);
    delete owner;
    EXPECT_EQ(nullptr, leaf->firstInstance());
    delete leaf;
    // These plays left entries that no check reads; they are dropped so that they do not reach the
    // next test.
    takeTrace();
}

TEST_F(SceneTest, NestedEffectsRunAsSubInstances)
{
    const std::string path = writeFile("nested.ofx",
        effect(item("tsStep", "A", "Duration = 0.5\n") +
            effect(item("tsStep", "B", "StartTime = [ 0.25, 0.25 ]\nDuration = 0.25\n"), "", "Inner")));
    tsTarget t;
    t.setName("T");
    ASSERT_EQ(1, t.playEffect(path.c_str(), "tag"));
    // The nested effect gets an instance of its own on the same object, as it names no other
    // target.
    ASSERT_EQ(2, instanceCount(t));
    EXPECT_EQ(t.firstInstance(), t.firstInstance()->next->owning);
    EXPECT_EQ(1, t.countEffectTag("tag", 1));
    // A ends at 0.5 and so does the nested effect, whose only item starts at 0.25 and lasts 0.25.
    EXPECT_FLOAT_EQ(0.5f, t.firstInstance()->endTime);
    frames(&t, 1);
    // B's whole life fits into the first frame: its start at 0.25 s is reached there, and that
    // frame already covers its duration.
    EXPECT_EQ((Lines {"bind:A@T", "bind:B@T", "end:B", "stop:B"}), takeTrace());
    EXPECT_EQ(1, instanceCount(t)) << "the owner released the ended nested instance after the frame";
    frames(&t, 1);
    EXPECT_EQ((Lines {"end:A", "stop:A"}), takeTrace());
    frames(&t, 1);
    EXPECT_EQ(nullptr, t.firstInstance());
}

TEST_F(SceneTest, DamagedEffectFilesAreRefused)
{
    // Two kinds of refusal: files that parse but hold the wrong root or none, and files with an
    // unclosed list. The last two have that list inside a nested item, which must fail the whole
    // file and not just lose the item.
    const struct {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"wrongroot.ofx", item("tsTarget", "Fx"),
            "Expected root object of type 'objEffect', instead found type 'tsTarget'."},
        {"broken.ofx", "objEffect Fx\n{\n   StartTime = [ 1.0, \n}\n", "Failed to open file."},
        {"empty.ofx", "", "contains no objects"},
        {"seqroot.ofx", item("eiSequence", "Fx", item("tsStep", "A")),
            "Expected root object of type 'objEffect', instead found type 'eiSequence'."},
        {"brokengroup.ofx", "objEffect Fx\n{\neiSequence S\n{\ntsStep A\n{\nStartTime = [ 1.0, \n}\n}\n}\n",
            "Failed to open file."},
        {"brokenlerp.ofx", "objEffect Fx\n{\neiBezierLerp L\n{\nVal1 = [ 1.0, \n}\n}\n", "Failed to open file."},
    };
    tsTarget t;
    for (const auto& c : cases) {
        const std::string path = writeFile(c.name, c.text);
        // A new capture for each case, so a message can only match the file that was just played.
        LogCapture log;
        EXPECT_EQ(0, t.playEffect(path.c_str(), nullptr)) << c.name;
        EXPECT_NE(std::string::npos, log.plain.find(c.message)) << c.name << ": " << log.plain;
        // A refused file must not stay registered under its name.
        EXPECT_EQ(-1, m_effects->findHandle(path.c_str())) << c.name;
    }
    LogCapture log;
    EXPECT_EQ(0, t.playEffect((m_dir + "/missing.ofx").c_str(), nullptr));
    EXPECT_EQ(nullptr, t.firstInstance());

    // An item class nobody knows is left out; the rest plays.
    const std::string odd = writeFile("odd.ofx", effect(item("Bogus", "X") + item("tsStep", "A")));
    EXPECT_EQ(1, t.playEffect(odd.c_str(), nullptr));
    // A has no duration, so two frames are enough for the effect to play and go.
    frames(&t, 2);
    EXPECT_EQ(nullptr, t.firstInstance());
}

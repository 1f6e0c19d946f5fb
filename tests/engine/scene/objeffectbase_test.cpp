/*
 * Checks how an effect player starts, names, counts and stops effects, and how the values those
 * effects bind to a property are resolved from frame to frame. The tests write small effect files,
 * play them by alias, path or handle, step time with frames() and then read the property or the
 * instance list. Reference counts in the effect factory show whether plays, aliases and refused
 * plays give back what they took.
 */
#include "engine/scene/objeffectbase.h"

#include <string>

#include "engine/scene/objeffectmap.h"
#include "tests/engine/scene/effectfiles.h"
#include "tests/engine/scene/scenefixture.h"

namespace {

std::string valueEffect(float value, float duration, const std::string& extra = "")
{
    // The extra text lands inside the item after Duration, so it must be whole lines that end in a
    // newline. A negative duration keeps the effect running until something stops it.
    return effect(item("tsValue", "V",
        "Property = \"Level\"\nValue = " + std::to_string(value) + "\nDuration = " + std::to_string(duration) + "\n" +
            extra));
}

}  // namespace

TEST_F(SceneTest, AliasesHandlesAndTagsNameWhatPlays)
{
    const std::string path = writeFile("idle.ofx", effect(item("tsStep", "A", "Duration = -1.0\n")));
    tsTarget t;
    EXPECT_EQ(0, t.playEffect("Idle", nullptr)) << "no such alias";
    EXPECT_EQ(-1, m_effects->findHandle(path.c_str())) << "and nothing acquired";

    objEffectMap* alias = addAlias(&t, "Idle", path);
    const int h = alias->heldHandle();
    ASSERT_NE(-1, h) << "preloaded";
    EXPECT_EQ(h, m_effects->findHandle(path.c_str()));
    EXPECT_EQ(1, m_effects->refCount(h));

    ASSERT_EQ(1, t.playEffect("idle", "tag"));
    EXPECT_STREQ("Idle", t.firstInstance()->name);
    EXPECT_EQ(2, m_effects->refCount(h));
    EXPECT_EQ(1, t.isEffectPlaying("IDLE", 0));
    EXPECT_EQ(1, t.isEffectPlaying(path.c_str(), 0));
    EXPECT_EQ(1, t.isEffectHandlePlaying(h, 0));

    // An instance played by handle is named from its tag and handle: with handle 3, tag "T" gives
    // "T_3", while an empty or null tag gives just "3".
    const struct {
        const char* tag;
        std::string name;
    } names[] = {{"T", "T_" + std::to_string(h)}, {"", std::to_string(h)}, {nullptr, std::to_string(h)}};
    for (const auto& n : names) {
        m_effects->acquire(path.c_str());  // each handle play uses up one reference of the caller's
        ASSERT_EQ(1, t.playEffectHandle(h, n.tag));
        const EffectInstance* last = t.firstInstance();
        // A new instance joins the end of the list, so the one just played is the last.
        while (last->next)
            last = last->next;
        EXPECT_EQ(n.name, last->name) << (n.tag ? n.tag : "(null)");
    }
    EXPECT_EQ(0, t.playEffectHandle(-1, "T"));

    // One instance carries "tag" and one carries "T". The two handle plays without a tag add to
    // neither count.
    EXPECT_EQ(2, t.countEffectTag("tag", 0) + t.countEffectTag("T", 0));
    t.stopEffectTag("tag", 0);
    EXPECT_EQ(0, t.countEffectTag("tag", 0));
    EXPECT_EQ(1, t.countEffectTag("tag", 1)) << "ending counts only when asked";
    EXPECT_EQ(1, t.isEffectPlaying("Idle", 1));
    // The three handle plays of the same file are still running, but they do not answer to the
    // alias name.
    EXPECT_EQ(0, t.isEffectPlaying("Idle", 0));

    EXPECT_EQ(0, t.stopEffect((m_dir + "/other.ofx").c_str(), 1)) << "not in the factory";
    EXPECT_EQ(0, t.stopEffect("Other", 1));
    // The Idle instance is already ending here. Passing 1 removes it at once, so even the count
    // that includes ending instances drops to 0.
    EXPECT_EQ(1, t.stopEffect("Idle", 1));
    EXPECT_EQ(0, t.countEffectTag("tag", 1));
    EXPECT_EQ(1, t.isEffectHandlePlaying(h, 0));

    // Removing the alias removes everything of its effect at once.
    t.removeChild(alias);
    EXPECT_EQ(nullptr, t.firstInstance());
    EXPECT_EQ(0, t.playEffect("Idle", nullptr));
    // Once removed from the player, the alias belongs to the test. The count is read after the
    // delete so that the preload reference is covered too.
    delete alias;
    EXPECT_EQ(0, m_effects->refCount(h)) << "every reference given back";
}

TEST_F(SceneTest, AUniqueEffectPlaysOnceUntilItIsEnding)
{
    const std::string path =
        writeFile("unique.ofx", effect(item("tsStep", "A", "Duration = -1.0\n"), "Unique = true\n"));
    tsTarget t;
    ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr));
    const int h = t.firstInstance()->handle;
    EXPECT_EQ(0, t.playEffect(path.c_str(), nullptr));
    EXPECT_EQ(1, m_effects->refCount(h)) << "the refused play gave its reference back";
    // Passing 0 lets the instance end rather than removing it. An ending instance no longer blocks
    // a unique effect, so the next play succeeds.
    EXPECT_EQ(1, t.stopEffect(path.c_str(), 0));
    ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr));
    EXPECT_EQ(1, t.isEffectHandlePlaying(h, 0));
    int all = 0;
    for (const EffectInstance* i = t.firstInstance(); i; i = i->next)
        ++all;
    // The ending instance and its replacement share the list for a while.
    EXPECT_EQ(2, all);
    t.stopAllEffects(0, 0, 1);
    EXPECT_EQ(nullptr, t.firstInstance());
    EXPECT_EQ(0, m_effects->refCount(h));
}

TEST_F(SceneTest, TheNewestBindingShowsAndTheOldValueComesBack)
{
    const std::string older = writeFile("older.ofx", valueEffect(5.0f, 1.5f));
    const std::string newer = writeFile("newer.ofx", valueEffect(7.0f, 0.5f));
    tsTarget t;
    ASSERT_EQ(1, t.playEffect(older.c_str(), nullptr));
    frames(&t, 1);
    EXPECT_EQ(5.0f, t.level);
    ASSERT_EQ(1, t.playEffect(newer.c_str(), nullptr));
    frames(&t, 1);
    EXPECT_EQ(7.0f, t.level);
    frames(&t, 2);
    EXPECT_EQ(5.0f, t.level) << "the newer one ended";
    // These two frames are the fifth and sixth for the older effect, the last ones it covers. The
    // seventh restores the 1.0 that the object started with.
    frames(&t, 2);
    EXPECT_EQ(5.0f, t.level) << "the older one's last frame";
    frames(&t, 1);
    EXPECT_EQ(1.0f, t.level) << "the value from before the first binding";
    EXPECT_EQ(nullptr, t.baseValues()) << "no longer held";
    t.level = 3.0f;
    frames(&t, 1);
    EXPECT_EQ(3.0f, t.level) << "nothing writes it any more";
}

TEST_F(SceneTest, ALockedBindingWinsOverANewerOne)
{
    const std::string locked = writeFile("locked.ofx", valueEffect(5.0f, -1.0f, "Lock = true\n"));
    const std::string newer = writeFile("newer.ofx", valueEffect(7.0f, -1.0f));
    tsTarget t;
    ASSERT_EQ(1, t.playEffect(locked.c_str(), nullptr));
    ASSERT_EQ(1, t.playEffect(newer.c_str(), nullptr));
    // Without the lock the newer 7.0 would show, as in the test above.
    frames(&t, 2);
    EXPECT_EQ(5.0f, t.level);
    t.stopEffect(locked.c_str(), 1);
    frames(&t, 1);
    EXPECT_EQ(7.0f, t.level);

    // A copy takes the values from before any effect changed them.
    tsTarget copy;
    // The object shows 7.0 at this moment, so a plain copy of the member would carry an effect's
    // value into the new object.
    copy.copyProperties(&t);
    EXPECT_EQ(1.0f, copy.level);
    t.stopAllEffects(0, 1, 1);
    EXPECT_EQ(1.0f, t.level) << "resolved at once";
}

TEST_F(SceneTest, APersistentBindingOutlivesItsEffect)
{
    const std::string keep = writeFile("keep.ofx", valueEffect(5.0f, 0.25f, "Persist = true\n"));
    const std::string add = writeFile("add.ofx", valueEffect(1.0f, -1.0f, "Add = true\n"));
    tsTarget t;
    ASSERT_EQ(1, t.playEffect(keep.c_str(), nullptr));
    // Four frames are more than the effect lasts: its instance is gone, and only the bound value
    // remains.
    frames(&t, 4);
    EXPECT_EQ(nullptr, t.firstInstance());
    EXPECT_EQ(5.0f, t.level) << "left on the object";

    ASSERT_EQ(1, t.playEffect(add.c_str(), nullptr));
    frames(&t, 1);
    // The additive binding works on the kept 5.0 and not on the original 1.0, so 5.0 + 1.0 gives
    // 6.0.
    EXPECT_EQ(6.0f, t.level) << "adopted: continues from the kept value";
    t.stopAllEffects(0, 0, 1);
    EXPECT_EQ(1.0f, t.level);

    ASSERT_EQ(1, t.playEffect(keep.c_str(), nullptr));
    frames(&t, 4);
    EXPECT_EQ(5.0f, t.level);
    // Releasing drops the kept value, and the frame that follows writes the original back to the
    // property.
    t.releaseOrphanValues();
    frames(&t, 1);
    EXPECT_EQ(1.0f, t.level);
    EXPECT_EQ(nullptr, t.baseValues());
}

TEST_F(SceneTest, DestroyingAPlayerMidEffectDropsEverything)
{
    const std::string path = writeFile("forever.ofx", valueEffect(5.0f, -1.0f, "Persist = true\n"));
    const std::string idle = writeFile("idle.ofx", effect(item("tsStep", "A", "Duration = -1.0\n")));
    tsTarget* t = new tsTarget();
    addAlias(t, "Idle", idle);
    ASSERT_EQ(1, t->playEffect(path.c_str(), nullptr));
    ASSERT_EQ(1, t->playEffect("Idle", nullptr));
    frames(t, 2);
    EXPECT_EQ(5.0f, t->level);
    // Handles are looked up while the player still holds its references, because the counts are
    // read after it is gone.
    const int h = m_effects->findHandle(path.c_str());
    const int hIdle = m_effects->findHandle(idle.c_str());
    delete t;
    EXPECT_EQ(0, m_effects->refCount(h));
    EXPECT_EQ(0, m_effects->refCount(hIdle)) << "the alias and the instance let go";
}

TEST_F(SceneTest, ADestroyedPlayerWritesNoHeldValueBack)
{
    const std::string path = writeFile("held.ofx", valueEffect(5.0f, -1.0f));
    tsCounted* c = new tsCounted();
    ASSERT_EQ(1, c->playEffect(path.c_str(), nullptr));
    frames(c, 2);
    EXPECT_EQ(5.0f, c->level);
    // The counter is static, so it can be read after the object is deleted. An equal count proves
    // that teardown did not write the original value through the setter.
    const int sets = tsCounted::s_sets;
    EXPECT_GT(sets, 0);
    delete c;  // the subclass is gone before the player lets go
    EXPECT_EQ(sets, tsCounted::s_sets);
}

/*
 * Plays effects on small test objects and checks after each frame what their value items do to a
 * property: floats moved along a curve, bools held, animation names swapped. A test writes an
 * effect file, plays it on an object, advances it with frames() and compares the plain C++ member
 * with worked-out numbers. While an item runs, a bound record carries the property's value; once
 * it is let go the old value comes back, unless the item persists. Items find their property by
 * name, so the classes here exist mainly to register members of a chosen type and size.
 */
#include "engine/scene/eivalue.h"

#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

#include "engine/gfx/gfxspritefactory.h"
#include "engine/scene/eibezierlerp.h"
#include "engine/scene/eispriteanim.h"
#include "tests/engine/gfx/imagefixture.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/scene/effectfiles.h"
#include "tests/engine/scene/scenegraphfixture.h"

namespace {

// A player with a bool, a float and a three-component float property.
class tsSwitch : public objEffectBase {
public:
    static objType s_type;
    // Property lookup starts from this type, so a class without its own override would show only
    // the properties of its base.
    objType* getType() const override { return &s_type; }

    bool visible = false;
    // Most lerp tests start from this 2, and a value back at 2 means that the item has let go.
    float level = 2.0f;
    float pos[3] = {0.0f, 0.0f, 0.0f};
};

const float ZERO3[3] = {0.0f, 0.0f, 0.0f};
// The defaults repeat the member initialisers, so a new object already agrees with its property
// table.
objType tsSwitch::s_type("tsSwitch", &objEffectBase::s_type, objCreate<tsSwitch>, [](objType* t) {
    t->addBool("Visible", OBJ_OFFSET(tsSwitch, visible), false);
    t->addFloat("Level", OBJ_OFFSET(tsSwitch, level), 2.0f);
    t->addArray("Pos", OBJ_FLOAT, OBJ_OFFSET(tsSwitch, pos), 3, ZERO3);
});

// Stands in for the UI toolkit's visual widget, which the scene library
// knows by its class name only.
class tsVisualWidget : public objScene {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
};
// The string is what counts here, not the C++ name. Types derived from this one pass as visual
// widgets through the base link.
objType tsVisualWidget::s_type("uiVisualWidget", &objScene::s_type, objCreate<tsVisualWidget>);

// A widget that shows one animation of its sprite, chosen by name.
class tsSpriteWidget : public tsVisualWidget {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    // The test acquires the sprite and stores it in the member; the widget gives it back.
    ~tsSpriteWidget() override { objScene::s_releaseSprite(sprite); }

    // Stores the name and looks up its index again. The copy stops at 31 characters, so the last
    // byte of the zeroed buffer stays the terminator, and a null name becomes the empty one.
    int setAnim(const char* name, int count)
    {
        strncpy(anim, name ? name : "", sizeof(anim) - 1);
        (void)count;
        // Cleared first, so that a missing sprite or an unknown name leaves -1 and not the index
        // of the earlier animation.
        animIndex = -1;
        const gfxSprite* s = sprite != -1 ? gfxSubsystem::s_instance()->spriteFactory()->get(sprite) : nullptr;
        // Case is ignored, and the loop runs on after a hit, so of two animations with equal names
        // the later one wins.
        for (int a = 0; s && a < s->animCount; ++a)
            if (strcasecmp(s->anims[a].name, anim) == 0)
                animIndex = a;
        return 1;
    }

    int32_t sprite = -1;
    char anim[32] = {0};
    int animIndex = -1;
};
objType tsSpriteWidget::s_type("tsSpriteWidget", &tsVisualWidget::s_type, objCreate<tsSpriteWidget>, [](objType* t) {
    // Writes to the property go through setAnim(), so animIndex shows whether the setter ran and
    // not merely whether the text changed.
    t->addString("anim", OBJ_OFFSET(tsSpriteWidget, anim), 32, "", objSetter<&tsSpriteWidget::setAnim>);
});

// Null both when nothing plays and when the playing instance has no child items. Tests check the
// result of playEffect() first to tell the two apart.
const EffectItemInstance* firstChild(const objEffectBase& t)
{
    return t.firstInstance() ? t.firstInstance()->children : nullptr;
}

}  // namespace

// The curve from 2 to 10 over one second, sampled after each frame of 0.25 s;
// the fifth frame comes after the item let its value go.
TEST_F(SceneTest, BezierLerpsFollowTheirModeAndCurve)
{
    // At a quarter of the way the plain modes give 2 + 8 * 0.25 = 4, and BLEND_ADD gives 2 + 10 *
    // 0.25 = 4.5. BLEND_FROM runs from 10 back to 2. Controls of 0 and 1 ease both ends: the
    // fraction 0.25 becomes 3 * 0.0625 - 2 * 0.015625 = 0.15625, which makes 3.25. A duration of
    // zero or less reaches the target in the first frame.
    const struct {
        const char* values;
        float at[5];
        // Text the log must contain, or null for a row that doesn't look at the log.
        const char* log;
    } cases[] = {
        {"", {4, 6, 8, 10, 2}, nullptr},
        {"Mode = BLEND_TARGET\n", {4, 6, 8, 10, 2}, nullptr},
        {"Mode = blend_add\n", {4.5f, 7, 9.5f, 12, 2}, nullptr},
        {"Mode = BLEND_FROM\n", {8, 6, 4, 2, 2}, nullptr},
        {"Mode = BLEND_TO\n", {4, 6, 8, 10, 2}, nullptr},
        {"Controls = [ 0.0, 1.0 ]\n", {3.25f, 6, 8.75f, 10, 2}, nullptr},
        {"Duration = [ 0.0, 0.0 ]\n", {10, 2, 2, 2, 2}, nullptr},
        {"Duration = [ -1.0, -1.0 ]\n", {10, 2, 2, 2, 2}, nullptr},
        {"Persist = true\n", {4, 6, 8, 10, 10}, nullptr},
        {"Mode = SIDEWAYS\n", {4, 6, 8, 10, 2},
            "eiBezierLerp::s_gvcBlendMode_Read(): Unknown BlendMode value: SIDEWAYS!"},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string values = "Target = \"Level\"\nEnable1 = true\nVal1 = [ 10.0, 10.0 ]\n";
        values += c.values;
        // The one-second length is added only where the row brings no Duration of its own, so no
        // file states it twice.
        if (!strstr(c.values, "Duration"))
            values += "Duration = [ 1.0, 1.0 ]\n";
        const std::string path =
            writeFile("lerp" + std::to_string(n++) + ".ofx", effect(item("eiBezierLerp", "L", values)));
        // Set up before the effect is played, so that a message written while the file is read is
        // caught.
        LogCapture log;
        tsSwitch t;
        ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr)) << c.values;
        ASSERT_NE(nullptr, firstChild(t)) << c.values;
        EXPECT_GE(t.firstInstance()->endTime, 0.0f) << c.values << ": a lerp has an end";
        EXPECT_FLOAT_EQ(2.0f, t.level) << "nothing changes before the first frame";
        for (int k = 0; k < 5; ++k) {
            frames(&t, 1);
            EXPECT_NEAR(c.at[k], t.level, 0.01f) << c.values << " after frame " << k + 1;
        }
        // The instance is gone in the Persist row too, although its value still stands at 10.
        EXPECT_EQ(nullptr, t.firstInstance()) << c.values;
        if (c.log) {
            EXPECT_NE(std::string::npos, log.plain.find(c.log)) << log.plain;
        }
    }
}

// While the start stands still, BLEND_TO and BLEND_TARGET give the same numbers; a moving start
// tells them apart. After two frames BLEND_TO reckons from the counter's 2 and gives 2 + 8 * 0.5 =
// 6, while BLEND_TARGET keeps its start of 1 and gives 5.5.
TEST_F(SceneTest, BlendToFollowsAValueAnotherEffectMoves)
{
    // The older effect adds 1 to its own record every frame: 1, 2, 3, 4.
    const std::string counter = writeFile(
        "count.ofx", effect(item("tsValue", "C", "Property = \"Level\"\nValue = 1.0\nAdd = true\nDuration = 5.0\n")));
    const struct {
        const char* mode;
        float at[4];
    } cases[] = {
        {"BLEND_TO", {1 + 9 * 0.25f, 2 + 8 * 0.5f, 3 + 7 * 0.75f, 10}},
        {"BLEND_TARGET", {1 + 9 * 0.25f, 1 + 9 * 0.5f, 1 + 9 * 0.75f, 10}},  // from where it was bound
    };
    for (const auto& c : cases) {
        const std::string path = writeFile(std::string(c.mode) + ".ofx",
            effect(item("eiBezierLerp", "L",
                "Target = \"Level\"\nDuration = [ 1.0, 1.0 ]\nEnable1 = true\n"
                "Val1 = [ 10.0, 10.0 ]\nMode = " +
                    std::string(c.mode) + "\n")));
        tsSwitch t;
        // The counter is played first because the lerp has to build on the value of an older
        // effect.
        ASSERT_EQ(1, t.playEffect(counter.c_str(), nullptr));
        ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr));
        for (int k = 0; k < 4; ++k) {
            frames(&t, 1);
            EXPECT_NEAR(c.at[k], t.level, 0.01f) << c.mode << " after frame " << k + 1;
        }
        // The lerp ended with its fourth frame, so the fifth shows the counter's own value, which
        // has reached 5 by then.
        frames(&t, 1);
        EXPECT_FLOAT_EQ(5.0f, t.level) << c.mode << ": the counter shows again";
    }
}

TEST_F(SceneTest, BezierLerpsDriveOnlyTheirEnabledComponentsAndLoopOnFromTheirLastValue)
{
    const std::string path = writeFile("pos.ofx",
        effect(item("eiBezierLerp", "P",
            "Target = \"Pos\"\nDuration = [ 1.0, 1.0 ]\nEnable1 = true\nVal1 = [ 4.0, 4.0 ]\n"
            "Val2 = [ 9.0, 9.0 ]\nEnable3 = true\nVal3 = [ 8.0, 8.0 ]\n")));
    tsSwitch t;
    // Differs from both the default 0 and the file's Val2 of 9, so a write to the disabled
    // component would show either way.
    t.pos[1] = 5.0f;
    ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr));
    // Two frames are half the duration: component 1 is halfway to 4 and component 3 halfway to 8.
    frames(&t, 2);
    EXPECT_NEAR(2.0f, t.pos[0], 0.01f);
    EXPECT_FLOAT_EQ(5.0f, t.pos[1]) << "component 2 is not enabled";
    EXPECT_NEAR(4.0f, t.pos[2], 0.01f);
    frames(&t, 3);
    EXPECT_FLOAT_EQ(0.0f, t.pos[0]) << "given back";

    // Each pass adds 1 to where the last one ended; a restarted pass begins
    // at the start of the frame its predecessor ended in.
    const std::string loop = writeFile("loop.ofx",
        effect(item("eiBezierLerp", "L",
            "Target = \"Level\"\nDuration = [ 1.0, 1.0 ]\nEnable1 = true\nVal1 = [ 1.0, 1.0 ]\n"
            "Mode = BLEND_ADD\nLoop = true\n")));
    ASSERT_EQ(1, t.playEffect(loop.c_str(), nullptr));
    // -1 marks an instance without a set end, which is what a looping item gives it.
    EXPECT_EQ(-1.0f, t.firstInstance()->endTime);
    // The first pass ends in frame four at 3. The second counts from the start of that frame, so
    // in frame five it is already half done and gives 3.5, not 3.25. It therefore shows only three
    // more values.
    const float at[] = {2.25f, 2.5f, 2.75f, 3.0f, 3.5f, 3.75f, 4.0f};
    for (float expected : at) {
        frames(&t, 1);
        EXPECT_NEAR(expected, t.level, 0.01f);
    }
    // With 0 as the second argument the running pass may finish. It set out from 4, so three more
    // frames bring 4.5, 4.75 and 5.
    EXPECT_EQ(1, t.stopEffect(loop.c_str(), 0));
    frames(&t, 3);
    EXPECT_NEAR(5.0f, t.level, 0.01f) << "the last pass runs to its end";
    frames(&t, 1);
    EXPECT_FLOAT_EQ(2.0f, t.level);
    EXPECT_EQ(nullptr, t.firstInstance());
}

// A looping pass keeps its record and starts from the value the last pass
// left in it: towards a fixed target it stays there, back to the live value
// it stays there too; only BLEND_TO begins each pass from the live value.
TEST_F(SceneTest, LoopingLerpsStartEachPassFromTheValueTheLastOneLeft)
{
    const struct {
        const char* mode;
        // For BLEND_TO the live value is still 2 in the second pass, and frame five is halfway
        // through it: 2 + 8 * 0.5 = 6. Each later pass shows 6, 8 and 10.
        float at[8];
    } cases[] = {
        {"BLEND_TARGET", {4, 6, 8, 10, 10, 10, 10, 10}},
        {"BLEND_FROM", {8, 6, 4, 2, 2, 2, 2, 2}},
        // The second pass begins at the start of the frame the first ended in.
        {"BLEND_TO", {4, 6, 8, 10, 6, 8, 10, 6}},
    };
    for (const auto& c : cases) {
        const std::string path = writeFile(std::string("loop_") + c.mode + ".ofx",
            effect(item("eiBezierLerp", "L",
                "Target = \"Level\"\nDuration = [ 1.0, 1.0 ]\nEnable1 = true\n"
                "Val1 = [ 10.0, 10.0 ]\nLoop = true\nMode = " +
                    std::string(c.mode) + "\n")));
        tsSwitch t;
        ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr)) << c.mode;
        for (int k = 0; k < 8; ++k) {
            frames(&t, 1);
            EXPECT_NEAR(c.at[k], t.level, 0.01f) << c.mode << " after frame " << k + 1;
        }
    }
}

// A pulse for as long as the effect plays: lit at once, then a looping
// sequence falling to 4 and rising to 8. The items share one record; a lerp
// that drives no component keeps it bound, so a new pass goes on from the
// last one's value instead of from the property's own.
TEST_F(SceneTest, AHeldRecordCarriesALoopingSequenceFromPassToPass)
{
    // Lit names no Duration and is at 8 within the first frame, so Fall starts from there and that
    // frame already shows 6, halfway from 8 to 4. Fall and Rise take two frames each, which makes
    // one pass four frames long.
    const std::string pulse = item("eiBezierLerp", "Lit", "Target = \"Level\"\nEnable1 = true\nVal1 = [ 8.0, 8.0 ]\n") +
        item("eiSequence", "Pulse",
            "Loop = true\n" +
                item("eiBezierLerp", "Fall",
                    "Target = \"Level\"\nDuration = [ 0.5, 0.5 ]\nEnable1 = true\nVal1 = [ 4.0, 4.0 ]\n") +
                item("eiBezierLerp", "Rise",
                    "Target = \"Level\"\nDuration = [ 0.5, 0.5 ]\nEnable1 = true\nVal1 = [ 8.0, 8.0 ]\n"));
    // Enables no component, so it writes no number of its own. Its 60 s go far beyond the nine
    // frames played, which last 2.25 s.
    const std::string hold =
        item("eiBezierLerp", "Hold", "Target = \"Level\"\nDuration = [ 60.0, 60.0 ]\nLoop = true\n");
    const struct {
        const char* name;
        std::string items;
        // The rows part at frame five, the first of the second pass. Held, Fall runs from 8 to 4
        // and is at 6; unheld, it runs from 2 to 4 and is at 3.
        float at[9];
    } cases[] = {
        {"held", hold + pulse, {6, 4, 6, 8, 6, 4, 6, 8, 6}},
        // Between passes nothing holds the record: the next pass starts from 2.
        {"unheld", pulse, {6, 4, 6, 8, 3, 4, 6, 8, 3}},
    };
    for (const auto& c : cases) {
        const std::string path = writeFile(std::string("pulse_") + c.name + ".ofx", effect(c.items));
        tsSwitch t;
        // Taken before the effect is played, so that the count at the end shows whether stopping
        // returned everything to the pool.
        const int poolBefore = objEffectBase::s_poolUsed();
        ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr)) << c.name;
        EXPECT_EQ(-1.0f, t.firstInstance()->endTime) << c.name;
        for (int k = 0; k < 9; ++k) {
            frames(&t, 1);
            EXPECT_NEAR(c.at[k], t.level, 0.01f) << c.name << " after frame " << k + 1;
        }
        // Stopped at once, nothing of it stays on the object.
        EXPECT_EQ(1, t.stopEffect(path.c_str(), 1)) << c.name;
        frames(&t, 1);
        EXPECT_FLOAT_EQ(2.0f, t.level) << c.name;
        EXPECT_EQ(nullptr, t.firstInstance()) << c.name;
        EXPECT_EQ(poolBefore, objEffectBase::s_poolUsed()) << c.name;
    }
}

// Without Loop the instance lives through the first update and is gone after the second, but the
// value written still shows then. The third update gives the property back. With Persist the value
// stays although the instance has ended just the same.
TEST_F(SceneTest, BooleansHoldForTwoUpdatesUnlessTheyLoopOrPersist)
{
    const struct {
        const char* values;
        bool at[4];
    } cases[] = {
        {"Value = true\n", {true, true, false, false}},
        {"Value = true\nPersist = true\n", {true, true, true, true}},
        {"", {false, false, false, false}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = writeFile("bool" + std::to_string(n++) + ".ofx",
            effect(item("eiBoolean", "B", "Target = \"Visible\"\n" + std::string(c.values))));
        tsSwitch t;
        ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr));
        for (int k = 0; k < 4; ++k) {
            frames(&t, 1);
            EXPECT_EQ(c.at[k], t.visible) << c.values << " after frame " << k + 1;
            EXPECT_EQ(k == 0, t.firstInstance() != nullptr) << c.values << " after frame " << k + 1;
        }
    }

    const std::string loop =
        writeFile("boolloop.ofx", effect(item("eiBoolean", "B", "Target = \"Visible\"\nValue = true\nLoop = true\n")));
    tsSwitch t;
    ASSERT_EQ(1, t.playEffect(loop.c_str(), nullptr));
    // Six frames are well past the two after which a plain item has finished.
    frames(&t, 6);
    EXPECT_TRUE(t.visible);
    EXPECT_EQ(1, t.stopEffect(loop.c_str(), 0));
    frames(&t, 1);
    EXPECT_TRUE(t.visible) << "written once more as it ends";
    EXPECT_EQ(nullptr, t.firstInstance());
    frames(&t, 1);
    EXPECT_FALSE(t.visible);
}

// A refused item is no failure of the effect: playEffect() still returns 1, but the instance has
// no child, ends within two frames and leaves the properties alone. The rows cover a wrong type,
// an unknown name, no target at all and an object of the wrong class.
TEST_F(SceneTest, ValueItemsRefuseTargetsWithoutAFittingProperty)
{
    const struct {
        const char* type;
        const char* values;
    } cases[] = {
        {"eiBoolean", "Target = \"Level\"\n"},  // a float
        {"eiBoolean", "Target = \"Nothing\"\n"}, {"eiBoolean", ""},
        {"eiBezierLerp", "Target = \"Visible\"\n"},  // a bool
        {"eiBezierLerp", "Target = \"Nothing\"\n"}, {"eiSpriteAnim", "Anim = \"Run\"\n"},  // not a visual widget
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path =
            writeFile("refused" + std::to_string(n++) + ".ofx", effect(item(c.type, "V", c.values)));
        tsSwitch t;
        ASSERT_EQ(1, t.playEffect(path.c_str(), nullptr)) << c.type << " " << c.values;
        EXPECT_EQ(nullptr, firstChild(t)) << c.type << " " << c.values;
        frames(&t, 2);
        EXPECT_EQ(nullptr, t.firstInstance());
        EXPECT_FALSE(t.visible);
        EXPECT_FLOAT_EQ(2.0f, t.level);
    }

    // A visual widget without an "anim" property.
    const std::string anim = writeFile("anim.ofx", effect(item("eiSpriteAnim", "A", "Anim = \"Idle\"\n")));
    // Has the right class name but registers no "anim", so it passes the check on the class and is
    // refused for the property.
    tsVisualWidget w;
    ASSERT_EQ(1, w.playEffect(anim.c_str(), nullptr));
    EXPECT_EQ(nullptr, firstChild(w));
    w.stopAllEffects(0, 1, 1);
}

TEST_F(SceneGraphTest, SpriteAnimsSwapTheAnimationOfTheirWidget)
{
    Tga tga;
    tga.data.assign(3, 90);
    const Bytes image = tga.bytes();
    const std::string sheet = writeFile("sheet.tga", std::string(image.begin(), image.end()));
    std::string spr = "Material_0 = ~" + sheet + "\n";
    // The order fixes the indexes checked below: Idle is 0, Run is 1 and Jump is 2. All three use
    // material 0, so one image is enough.
    for (const char* name : {"Idle", "Run", "Jump"})
        spr += "Anim " + std::string(name) + "\n{\nSubAnim Loop\n{\nFrame\n{\nMaterial = 0\n}\n}\n}\n";
    const std::string sprite = writeFile("hero.spr", spr);
    const std::string run = writeFile("run.ofx", effect(item("eiSpriteAnim", "A", "Anim = \"Run\"\n")));
    const std::string jump =
        writeFile("jump.ofx", effect(item("eiSpriteAnim", "A", "Anim = \"Jump\"\nPersist = true\n")));

    tsSpriteWidget w;
    w.sprite = objScene::s_acquireSprite(sprite.c_str());
    ASSERT_NE(-1, w.sprite);
    // Puts a known animation in place, since the text given back later must be this one and not an
    // empty default.
    w.setAnim("Idle", 32);
    ASSERT_EQ(0, w.animIndex);

    ASSERT_EQ(1, w.playEffect(run.c_str(), nullptr));
    frames(&w, 2);
    EXPECT_STREQ("Run", w.anim);
    EXPECT_EQ(1, w.animIndex);
    frames(&w, 1);
    EXPECT_STREQ("Idle", w.anim) << "given back after two updates";
    EXPECT_EQ(0, w.animIndex);

    ASSERT_EQ(1, w.playEffect(jump.c_str(), nullptr));
    // Four frames go beyond the third update, in which Run was given back.
    frames(&w, 4);
    EXPECT_EQ(nullptr, w.firstInstance());
    EXPECT_STREQ("Jump", w.anim) << "kept";
    EXPECT_EQ(2, w.animIndex);
    // The persisted value has outlived its instance. Once its record is released, the next frame
    // puts Idle back.
    w.releaseOrphanValues();
    frames(&w, 1);
    EXPECT_STREQ("Idle", w.anim) << "the orphan went with the nodes";
}

// Widgets whose "anim" is an owned text or a buffer shorter than a name.
class tsOwnedAnim : public tsVisualWidget {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    // The text written to the property belongs to the widget, so whatever is still there goes back
    // to MEM_MAIN.
    ~tsOwnedAnim() override { memFree(MEM_MAIN, anim); }
    char* anim = nullptr;
};
// Size 0 registers the member as a pointer to owned text; the other widgets pass the size of a
// buffer inside the object.
objType tsOwnedAnim::s_type("tsOwnedAnim", &tsVisualWidget::s_type, objCreate<tsOwnedAnim>,
    [](objType* t) { t->addString("anim", OBJ_OFFSET(tsOwnedAnim, anim), 0, ""); });

class tsShortAnim : public tsVisualWidget {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    char anim[4] = {0};
};
objType tsShortAnim::s_type("tsShortAnim", &tsVisualWidget::s_type, objCreate<tsShortAnim>,
    [](objType* t) { t->addString("anim", OBJ_OFFSET(tsShortAnim, anim), 4, ""); });

// The same file plays on both widgets. The owned text takes "Running" whole, while four bytes hold
// "Run" and its terminator.
TEST_F(SceneTest, SpriteAnimsFitTheWidgetsText)
{
    const std::string path = writeFile("running.ofx", effect(item("eiSpriteAnim", "A", "Anim = \"Running\"\n")));
    tsOwnedAnim owned;
    tsShortAnim shortAnim;
    ASSERT_EQ(1, owned.playEffect(path.c_str(), nullptr));
    ASSERT_EQ(1, shortAnim.playEffect(path.c_str(), nullptr));
    frames(&owned, 1);
    frames(&shortAnim, 1);
    // Looked at after the first frame, while the instance and its record still exist.
    const BoundValue* record = shortAnim.firstInstance()->boundValues;
    ASSERT_NE(nullptr, record);
    // The search stops after 4 bytes, so a missing terminator would give 4 and not run on.
    EXPECT_EQ(3u, strnlen(record->value.text, 4)) << "the record's buffer is the property's size";
    ASSERT_NE(nullptr, owned.anim);
    EXPECT_STREQ("Running", owned.anim);
    EXPECT_STREQ("Run", shortAnim.anim);
    // With the first frame this makes three updates, the one in which an unpersisted name is given
    // back.
    frames(&owned, 2);
    frames(&shortAnim, 2);
    EXPECT_EQ(nullptr, owned.anim) << "given back";
    EXPECT_STREQ("", shortAnim.anim);
}

TEST(SpriteAnimNames, CopyAsUtf8WithinTheBuffer)
{
    // With 32 bytes there is room for 31 and the terminator. The byte E9 becomes two, C3 A9: after
    // 29 letters both fit exactly, after 30 only one would, so the character is left out whole.
    const std::string a31(31, 'a'), a30(30, 'a'), a29(29, 'a');
    const struct {
        std::string name;
        size_t size;
        std::string out;
    } cases[] = {
        {"Run", 32, "Run"},
        {"", 32, ""},
        {a31 + "b", 32, a31},
        {"\xE9t\xE9", 32, "\xC3\xA9t\xC3\xA9"},
        {a30 + "\xE9", 32, a30},  // no half character
        {a29 + "\xE9", 32, a29 + "\xC3\xA9"},
        {"Running", 4, "Run"},
    };
    for (const auto& c : cases) {
        char out[32];
        // Filled with letters, so that a terminator the copy failed to write would show up as
        // extra text.
        memset(out, 'x', sizeof(out));
        eiSpriteAnim::s_copyName(out, c.size, c.name.c_str());
        EXPECT_EQ(c.out, std::string(out)) << c.name << " into " << c.size;
    }
}

// Takes each mode to its word and back, which ties the numbers 0 to 3 to the names in this order.
// A number outside them gives null and a log line.
TEST(BlendTypeWords, WriteAndCompareTheModes)
{
    const char* names[] = {"BLEND_TO", "BLEND_TARGET", "BLEND_ADD", "BLEND_FROM"};
    for (int32_t mode = 0; mode < 4; ++mode) {
        char* word = eiBezierLerp::s_blendType.write(&mode);
        ASSERT_NE(nullptr, word);
        EXPECT_STREQ(names[mode], word);
        // Starts outside the modes, so a read that reports success without storing anything is
        // noticed.
        int32_t back = -1;
        EXPECT_EQ(1, eiBezierLerp::s_blendType.read(&back, word));
        EXPECT_EQ(mode, back);
        memFree(MEM_MAIN, word);
    }
    LogCapture log;
    const int32_t odd = 7;
    EXPECT_EQ(nullptr, eiBezierLerp::s_blendType.write(&odd));
    EXPECT_NE(std::string::npos, log.plain.find("eiBezierLerp::s_gvcBlendMode_Write(): Unknown Type value: 7!"));
    const int32_t one = 1, two = 2;
    // A null pointer sorts before a value, and otherwise the numbers decide.
    EXPECT_EQ(-1, eiBezierLerp::s_gvcBlendMode_Compare(nullptr, &one));
    EXPECT_EQ(1, eiBezierLerp::s_gvcBlendMode_Compare(&one, nullptr));
    EXPECT_EQ(-1, eiBezierLerp::s_gvcBlendMode_Compare(&one, &two));
    EXPECT_EQ(0, eiBezierLerp::s_gvcBlendMode_Compare(&two, &two));
}

/*
 * Checks how a style rule is picked for an object and how the picked style file reaches an object
 * while it loads. The first fixture hangs hand-made rules under a plain list root and calls the
 * static searches on them. The second starts an object subsystem, so that a loading object finds a
 * map factory to ask. The map's path travels through a static string, which has to be set before
 * the load.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/file.h"
#include "engine/runtime/objstylemap.h"
#include "engine/scene/objstylemapfactory.h"
#include "engine/scene/objsubsystem.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/runtime/objectfixture.h"

namespace {

// A widget stand-in: before its own values are read it takes the style
// that the map in "Map" gives its class and its name.
class rtStyled : public Object {
public:
    static objType s_type;
    static std::string s_mapPath;
    objType* getType() const override { return &s_type; }

    // The map is held just for the length of this call: acquire gives an index, get turns it into
    // a map, and release comes last because the rule and its file are read from the map. Without a
    // factory, a map or a matching rule the object loads unstyled.
    void preLoad(GVFileIter*) override
    {
        objStyleMapFactory* factory = objStyleMapFactory::s_get();
        const int map = factory ? factory->acquire(s_mapPath.c_str()) : -1;
        if (objStyleMap* styles = factory ? factory->get(map) : nullptr)
            if (objStyle* rule = styles->findBestStyle(getType(), m_name, nullptr))
                Object::applyStyle(File::getPath(rule->getFile()), this);
        if (factory)
            factory->release(map);
    }

    int32_t count = 0;
    int32_t colour = 0;
};
std::string rtStyled::s_mapPath;

void rtStyledDeclare(objType* t)
{
    t->addInt("Count", OBJ_OFFSET(rtStyled, count), 0);
    t->addInt("Colour", OBJ_OFFSET(rtStyled, colour), 0);
}
objType rtStyled::s_type("rtStyled", &Object::s_type, objCreate<rtStyled>, rtStyledDeclare);

class StyleTest : public ObjectTest {
protected:
    // A rule under the list root, for the class (null: every class) and name.
    objStyle* rule(const char* name, objType* type)
    {
        objStyle* r = new objStyle();
        r->setName(name);
        r->m_styleType = type;
        // A null second argument puts the rule at the end, so rules stand in the order they are
        // added; ties and collected lists depend on that.
        m_list.addChild(r, nullptr);
        return r;
    }
    Object m_list;
};

TEST_F(StyleTest, BestStyleTakesTheNearestClassAndTheAskedName)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, objType*>> rules;  // name, class
        objType* asked;
        const char* name;
        int winner;  // index into rules, -1 none
        // Steps from the asked class up to the rule's class, plus one when a nameless rule answers
        // for an asked name; the lowest wins, and -1 means no match. A rule without a class counts
        // no steps. Asking for rtDerived named "C" against a nameless rtDerived rule gives 0 + 1 =
        // 1.
        int distance;
    };
    const std::vector<Case> cases = {
        {"exact class beats ancestor", {{"", &rtAll::s_type}, {"", &rtDerived::s_type}}, &rtDerived::s_type, "", 1, 0},
        {"ancestor one step up", {{"", &rtAll::s_type}}, &rtDerived::s_type, nullptr, 0, 1},
        {"unrelated class never applies", {{"", &rtNode::s_type}}, &rtDerived::s_type, "", -1, -1},
        {"named rule for its name", {{"", &rtDerived::s_type}, {"B", &rtDerived::s_type}}, &rtDerived::s_type, "B", 1,
            0},
        {"other name takes the nameless", {{"", &rtDerived::s_type}, {"B", &rtDerived::s_type}}, &rtDerived::s_type,
            "C", 0, 1},
        {"no name takes the nameless", {{"", &rtDerived::s_type}, {"B", &rtDerived::s_type}}, &rtDerived::s_type,
            nullptr, 0, 0},
        {"name compares without case", {{"big", &rtAll::s_type}}, &rtAll::s_type, "BIG", 0, 0},
        {"no class serves every class", {{"", nullptr}}, &rtNode::s_type, "", 0, 0},
        {"no class, nameless, name asked", {{"", nullptr}}, &rtNode::s_type, "X", 0, 1},
        {"named beats nameless on a tie", {{"", &rtDerived::s_type}, {"B", &rtAll::s_type}}, &rtDerived::s_type, "B", 1,
            1},
        {"first kept on a tie", {{"", nullptr}, {"", &rtAll::s_type}}, &rtAll::s_type, "", 0, 0},
        {"empty list", {}, &rtAll::s_type, "", -1, -1},
    };
    for (const Case& c : cases) {
        // Drops the rules of the case before, so pointers to them must not outlive one pass of the
        // loop.
        m_list.deleteChildren();
        std::vector<objStyle*> made;
        m_list.addChild(new Object(), nullptr);  // not a rule: ignored
        for (const auto& r : c.rules)
            made.push_back(rule(r.first, r.second));
        // A value no case expects, so the search has to write the distance even when nothing
        // matches and the answer is -1.
        int distance = 99;
        objStyle* best = objStyle::s_findBestStyle(m_list.firstChildNode(), c.asked, c.name, &distance);
        EXPECT_EQ(c.winner < 0 ? nullptr : made[c.winner], best) << c.what;
        EXPECT_EQ(c.distance, distance) << c.what;
    }
}

TEST_F(StyleTest, FindStylesCollectsRulesForTheClassAndItsAncestorsInOrder)
{
    objStyle* a = rule("", &rtAll::s_type);
    rule("", &rtNode::s_type);
    objStyle* any = rule("Named", nullptr);
    objStyle* d = rule("Other", &rtDerived::s_type);
    objStyle::List found;
    // No name is passed, so the rules called Named and Other are collected as well. The one for
    // rtNode is left out because rtNode is not among the ancestors of rtDerived.
    objStyle::s_findStyles(m_list.firstChildNode(), &rtDerived::s_type, &found);
    std::vector<objStyle*> got;
    for (auto* n = found.head(); n; n = n->next)
        got.push_back(n->value);
    EXPECT_EQ((std::vector<objStyle*> {a, any, d}), got);
    while (found.count())
        found.popFront();
}

// Style maps come from the factory of the running object subsystem.
class StyleMapTest : public ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        m_objects = new objSubsystem();
        // A fatal failure here skips the test body but still runs TearDown, so shutdown also has
        // to cope with a start that failed.
        ASSERT_EQ(1, m_objects->initialize());
    }
    void TearDown() override
    {
        m_objects->shutdown();
        delete m_objects;
        ObjectTest::TearDown();
    }
    objSubsystem* m_objects = nullptr;
};

TEST_F(StyleMapTest, StyleFromTheMapComesBeforeTheObjectsOwnValuesAndChildren)
{
    // Count = 7 is there to be overridden by the 9 in the dialog, Colour = 3 to survive because
    // the dialog gives none.
    const std::string big = writeFile("big.uis", "Count = 7\nColour = 3\nrtNode FromStyle\n{\n}\n");
    const std::string plain = writeFile("plain.uis", "Count = 1\nColour = 1\n");
    // Both rules are for the same class. For Big the second matches the name at distance 0 and
    // beats the nameless one at 1; for Small only the nameless one fits.
    rtStyled::s_mapPath = writeFile("widgets.osm",
        "objStyle\n{\n   Type = rtStyled\n   File = ~" + plain +
            "\n}\nobjStyle Big\n{\n   Type = rtStyled\n   File = ~" + big + "\n}\n");
    const std::string ui = writeFile("dialog.ui",
        "Object Root\n{\n   rtStyled Big\n   {\n      Count = 9\n"
        "      rtNode Own\n      {\n      }\n   }\n"
        "   rtStyled Small\n   {\n   }\n}\n");
    Object* root = Object::load(ui.c_str(), nullptr, 0, nullptr);
    ASSERT_NE(nullptr, root);
    auto* bigOne = static_cast<rtStyled*>(Object::find(root, &rtStyled::s_type, "Big", 1));
    auto* small = static_cast<rtStyled*>(Object::find(root, &rtStyled::s_type, "Small", 1));
    ASSERT_NE(nullptr, bigOne);
    ASSERT_NE(nullptr, small);
    EXPECT_EQ(9, bigOne->count) << "the object's own value overrides the style";
    EXPECT_EQ(3, bigOne->colour) << "the named rule's style applies";
    EXPECT_EQ("FromStyle,Own", childNames(bigOne)) << "the style's children come first";
    EXPECT_EQ(1, small->count) << "other names take the nameless rule";
    delete root;
}

TEST_F(StyleMapTest, MapsAreSharedWhileHeldAndCollectedByTheFrameAfterRelease)
{
    const std::string path = writeFile("one.osm", "objStyle\n{\n   Type = rtAll\n}\n");
    objStyleMapFactory* factory = objStyleMapFactory::s_get();
    ASSERT_EQ(m_objects->styleMapFactory(), factory);
    const int first = factory->acquire(path.c_str());
    ASSERT_GE(first, 0);
    // The second acquire returns the same index and adds a hold, so two releases are needed before
    // the map can go.
    EXPECT_EQ(first, factory->acquire(path.c_str())) << "one map per file";
    objStyleMap* map = factory->get(first);
    ASSERT_NE(nullptr, map);
    EXPECT_STREQ(path.c_str(), map->assetName());
    EXPECT_NE(nullptr, map->findBestStyle(&rtDerived::s_type, "", nullptr));

    factory->release(first);
    ASSERT_EQ(1, m_objects->update());
    EXPECT_EQ(map, factory->get(first)) << "still held once";
    factory->release(first);
    ASSERT_EQ(1, m_objects->update());
    EXPECT_EQ(nullptr, factory->get(first)) << "collected by the frame";

    LogCapture log;
    EXPECT_EQ(-1, factory->acquire(pathOf("missing.osm").c_str()));
    EXPECT_NE(std::string::npos, log.plain.find("Failed to load asset: '" + pathOf("missing.osm") + "'"));
}

}  // namespace

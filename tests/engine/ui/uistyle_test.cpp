/*
 * Checks which style rule a widget ends up with, by reading back the sizes and colours the styles
 * write. The fixture writes four style files that each set one property, and rule() makes the map
 * text that ties a widget type, and perhaps a style name, to one of them. The first test loads a
 * tree with one style map inside another; the second builds its widgets in code and then changes
 * map, name and parent. A width or height of -1 means that no style has set it.
 */
#include <string>
#include <vector>

#include "engine/platform/file.h"
#include "engine/runtime/objstylemap.h"
#include "tests/engine/ui/uifixture.h"

namespace {

// The nested text lands inside the braces of the rule, after its File line, so a whole rule can be
// passed in to become a child of this one.
std::string rule(
    const std::string& type, const std::string& file, const std::string& name = "", const std::string& nested = "")
{
    return "objStyle " + name + "\n{\n   Type = " + type + "\n   File = ~" + file + "\n" + nested + "}\n";
}

// The cast is unchecked: className has to name a widget class.
uiWidget* widget(const char* className, const char* name, Object* parent)
{
    return static_cast<uiWidget*>(Object::create(name, className, 0, 1, parent));
}

// The values differ from file to file, so a width of 22 or 11 tells at once which frame rule was
// applied. Height and Color are used for panels, where one can be set without the other.
class UiStyleTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        wide = writeFile("wide.uis", "Width = 22\n");
        narrow = writeFile("narrow.uis", "Width = 11\n");
        tall = writeFile("tall.uis", "Height = 33\n");
        green = writeFile("green.uis", "Color = [ 0, 1, 0, 1 ]\n");
    }
    std::string wide, narrow, tall, green;
};

}  // namespace

TEST_F(UiStyleTest, AWidgetIsStyledFromTheNearestStyleMapAndTheRulesNestedInItsAncestorsStyles)
{
    // Three rules at the top: a plain one for frames, a plain one for panels, and a frame rule
    // named "Box" that carries a panel rule of its own.
    const std::string outer = writeFile("outer.osm",
        rule("uiFrame", wide) + rule("tsPanel", tall) + rule("uiFrame", narrow, "Box", rule("tsPanel", green)));
    const std::string inner = writeFile("inner.osm", rule("uiFrame", narrow));
    const std::string ui = writeFile("tree.ui",
        "uiContainer Outer\n{\n   StyleMap = ~" + outer +
            "\n   uiFrame Near\n   {\n   }\n"
            "   uiFrame Boxed\n   {\n      Style = \"box\"\n      tsPanel InBox\n      {\n      }\n   }\n"
            "   tsPanel Loose\n   {\n   }\n"
            "   uiContainer Inner\n   {\n      StyleMap = ~" +
            inner + "\n      uiFrame Deep\n      {\n      }\n      tsPanel P\n      {\n      }\n   }\n}\n");
    Object* root = load(ui);
    ASSERT_NE(nullptr, root);
    // Near has no style name, so it takes the plain frame rule and not the narrow one under "Box".
    EXPECT_EQ(22.0f, find<uiFrame>(root, "Near")->width());
    EXPECT_EQ(11.0f, find<uiFrame>(root, "Boxed")->width()) << "the named rule, asked in another case";
    tsPanel* inBox = find<tsPanel>(root, "...InBox");
    EXPECT_EQ(1.0f, inBox->colour()[1]) << "the nested rule of the box's style is nearer";
    // The green style sets no height. Had the map's panel rule been applied as well, this would be
    // 33.
    EXPECT_EQ(-1.0f, inBox->height()) << "and wins over the map's rule at the same distance";
    EXPECT_EQ(33.0f, find<tsPanel>(root, "Loose")->height());
    EXPECT_EQ(11.0f, find<uiFrame>(root, "...Deep")->width()) << "the inner map only";
    // The inner map has no rule for panels, and the outer one would have given 33; the untouched
    // -1 shows that it was not asked.
    EXPECT_EQ(-1.0f, find<tsPanel>(root, "...P")->height()) << "the search ends at the inner map";

    // Collecting goes on past the maps, nearest first.
    objStyle::List found;
    // Unlike the choice of a style above, this gathers each frame rule from both maps: the inner
    // one, then the outer map's plain rule and its "Box" rule. Deep has no style name, yet the
    // named rule is in the list.
    find<uiFrame>(root, "...Deep")->collectStyles(&uiFrame::s_type, &found);
    std::vector<int32_t> files;
    for (auto* n = found.head(); n; n = n->next)
        files.push_back(n->value->getFile());
    // Rules hold file ids, not paths, so the paths are turned into ids for the comparison.
    int32_t narrowId = -1, wideId = -1;
    File::registerPath(narrow.c_str(), &narrowId);
    File::registerPath(wide.c_str(), &wideId);
    EXPECT_EQ((std::vector<int32_t> {narrowId, wideId, narrowId}), files);
    while (found.count())
        found.popFront();
    static_cast<uiWidget*>(root)->destroy();
}

TEST_F(UiStyleTest, StyleNamesResolveOnChangeOnlyAndStyleMapsRestyleTheirChildren)
{
    const std::string map = writeFile("map.osm", rule("uiFrame", wide) + rule("uiFrame", narrow, "Thin"));
    int32_t mapId = -1;
    File::registerPath(map.c_str(), &mapId);
    uiContainer root;
    // Created with its parent but before there is a map, so the width is still unset.
    uiFrame* f = static_cast<uiFrame*>(widget("uiFrame", "F", &root));
    EXPECT_EQ(-1.0f, f->width()) << "no map, no style";
    root.setStyleMap(mapId);
    ASSERT_NE(nullptr, root.styleMap());
    EXPECT_EQ(22.0f, f->width()) << "a new map restyles the children";

    // The name goes in through the property's descriptor, so this covers what the property does
    // when set as well as the lookup.
    const objProperty* style = objType::findProperty(&uiWidget::s_type, "Style");
    objValue value;
    value.text = const_cast<char*>("Thin");
    objType::s_setValue(style, f, &value);
    EXPECT_EQ(11.0f, f->width());
    // A marker: no style writes 50, so if it is still there after the next change of name, no
    // style was applied again.
    f->setWidth(50);
    value.text = const_cast<char*>("THIN");
    objType::s_setValue(style, f, &value);
    EXPECT_EQ(50.0f, f->width()) << "the same name in another case changes nothing";
    value.text = const_cast<char*>("");
    objType::s_setValue(style, f, &value);
    EXPECT_EQ(nullptr, f->styleName());
    // The marker is gone and the width is that of the plain rule, not of "Thin", which gave 11.
    EXPECT_EQ(22.0f, f->width()) << "cleared: resolved again without a name";

    // A parent that does not resolve styles leaves a child's own style alone.
    uiFrame plain;
    // Remembered before the move, so that the same style object is looked for afterwards, not just
    // an equal width.
    objStyle* applied = f->appliedStyle();
    plain.addChild(f, nullptr);
    EXPECT_EQ(applied, f->appliedStyle());
    EXPECT_FALSE(plain.isStyleResolving());

    // Applying no style keeps the values an earlier one wrote.
    f->setAppliedStyle(nullptr, 0);
    // Taking the style away does not undo it: the pointer is cleared, but the width it wrote
    // stays.
    EXPECT_EQ(nullptr, f->appliedStyle());
    EXPECT_EQ(22.0f, f->width());

    // Made by name: appended and styled.
    EXPECT_EQ(nullptr, root.createChild(&objStyleMap::s_type, "NotAWidget", nullptr));
    uiWidget* made = root.createChild(&uiFrame::s_type, "Made", "thin");
    ASSERT_NE(nullptr, made);
    EXPECT_STREQ("Made", made->getName());
    EXPECT_EQ(&root, made->getParent());
    EXPECT_EQ(11.0f, made->width());
    EXPECT_EQ(1, root.childCount()) << "F went to the plain frame";

    // A map that cannot be had leaves the container without one; nothing is held.
    int32_t missing = -1;
    // Registering a path yields an id even though no such file was written, so the failure comes
    // only when the map is set.
    File::registerPath((m_dir + "/missing.osm").c_str(), &missing);
    root.setStyleMap(missing);
    EXPECT_EQ(nullptr, root.styleMap());
    // The container still reports the id it was given, although it has no map; styleMap() is the
    // one to ask whether rules are there.
    EXPECT_EQ(missing, root.styleMapFile());
}

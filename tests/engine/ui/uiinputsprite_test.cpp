/*
 * Builds small dialogs from widget text and checks how a uiInputSprite picks its picture from the
 * bindings of its button's input item, when that picture takes the place of the button's
 * background, and how a dialog turns input items into shortcuts. The first two tests compose their
 * dialogs with button() and set the pointer mode, which decides whether picture or panel shows.
 * The last test loads a dialog from a written file and runs an input subsystem of its own around
 * it.
 */
#include <string>
#include <vector>

#include "engine/input/inpsubsystem.h"
#include "engine/ui/uiinputitem.h"
#include "engine/ui/uiinputsprite.h"
#include "tests/engine/ui/uispritefixture.h"

namespace {

class uiInputSpriteTest : public SpriteWidgetTest {
protected:
    // A button with a panel, the input sprite of the device and a shortcut of the bindings.
    uiDialog* button(const std::string& name, const char* device, const std::vector<std::string>& bindings)
    {
        // Bindings keep their order in the text: {"Keyboard.Space", "Controller.A"} becomes B0 and
        // B1. The order counts, because a sprite without a device takes the first binding.
        std::string item = "      uiInputItem Select\n      {\n";
        for (size_t i = 0; i < bindings.size(); ++i)
            item += "         uiInputBinding B" + std::to_string(i) + "\n         {\n            Binding = \"" +
                bindings[i] + "\"\n         }\n";
        item += "      }\n";
        // The sprite sits in the frame Inner and not directly in the button, so key->control() has
        // to look past a parent that is no trigger control.
        return showDialog(name,
            "   Width = 960.0\n   Height = 640.0\n   uiButton OK\n   {\n      Width = 100.0\n      Height = 40.0\n"
            "      uiBackground Bg\n      {\n         Sprite = ~" +
                m_panel +
                "\n         Anim = \"Nine\"\n      }\n"
                "      uiFrame Inner\n      {\n         uiInputSprite Key\n         {\n            Sprite = ~" +
                m_buttons + "\n            Device = \"" + device + "\"\n         }\n      }\n" + item + "   }\n");
    }
    std::string shown(uiInputSprite* key) const
    {
        const gfxSpriteRef& r = key->spriteRef();
        return std::to_string(r.anim) + "/" + std::to_string(r.subAnim);
    }
};

TEST_F(uiInputSpriteTest, TheBindingNamesTheAnimationAndSubAnimation)
{
    struct Case {
        const char* device;
        std::vector<std::string> bindings;
        const char* shown;  // animation / sub-animation index
    };
    // The "controller" row shows two rules at once: the device name matches "Controller" whatever
    // its case, and the earlier Keyboard.Space is skipped, giving 0/1 for DPad_Up.
    const Case cases[] = {
        {"", {"Controller.A"}, "0/0"}, {"", {"Controller.DPad_Up"}, "0/1"},
        {"", {"Keyboard"}, "1/0"},  // no point: the default sub-animation
        {"controller", {"Keyboard.Space", "Controller.DPad_Up"}, "0/1"},
        {"", {"Keyboard.Space", "Controller.A"}, "1/0"},
        {"Mouse", {"Keyboard.Space", "Controller.A"}, "-1/-1"},  // no binding of the device: nothing shown
    };
    h->setPointerMode(0);
    int n = 0;
    for (const Case& c : cases) {
        // Nothing here closes the dialog of the previous case, so each one gets a name of its own,
        // D0 to D5.
        uiDialog* d = button("D" + std::to_string(n++), c.device, c.bindings);
        ASSERT_NE(nullptr, d) << c.device;
        uiInputSprite* key = find<uiInputSprite>(d, "OK.Inner.Key");
        ASSERT_NE(nullptr, key);
        EXPECT_EQ(c.shown, shown(key)) << c.device << " " << c.bindings[0];
        EXPECT_EQ(find<uiButton>(d, "OK"), static_cast<uiWidget*>(key->control())) << "the nearest trigger control";
    }
}

TEST_F(uiInputSpriteTest, TheDrivingInputDecidesBetweenImageAndPanel)
{
    uiDialog* d = button("D", "", {"Controller.A"});
    ASSERT_NE(nullptr, d);
    uiButton* ok = find<uiButton>(d, "OK");
    uiWidget* bg = find<uiBackground>(d, "OK.Bg");
    uiInputSprite* key = find<uiInputSprite>(d, "OK.Inner.Key");

    // Visibility is read only after a frame has run, so the test does not depend on the mode
    // change acting at once.
    h->setPointerMode(1);
    frame();
    EXPECT_EQ(1, bg->isVisible());
    EXPECT_EQ(0, key->isVisible());
    EXPECT_EQ(1, ok->isFocusable());

    h->setPointerMode(0);
    frame();
    EXPECT_EQ(0, bg->isVisible());
    EXPECT_EQ(1, key->isVisible());
    EXPECT_EQ(0, ok->isFocusable()) << "a control showing its button is not offered focus";

    // No image for the binding: the panel stays in a controller's hands too.
    key->setSubAnim("Nope");
    // The pointer mode is still 0, so only the unknown sub-animation can have brought the panel
    // back.
    frame();
    EXPECT_EQ(1, bg->isVisible());
    EXPECT_EQ(0, key->isVisible());
    EXPECT_EQ(1, ok->isFocusable());
}

// The dialog turns a control's input items into shortcuts of its context.
TEST_F(uiInputSpriteTest, InputItemsBecomeTheDialogsShortcuts)
{
    // The subsystem is started before the dialog creates its context and is shut down only after
    // the dialog is deleted.
    inpSubsystem* input = memNew(MEM_MAIN, inpSubsystem)();
    ASSERT_EQ(1, input->start((m_dir + "/prefs.gvf").c_str()));
    const std::string path = writeFile("shortcuts.ui",
        "uiDialog Menu\n{\n   uiButton Play\n   {\n      uiInputItem Start\n      {\n"
        "         uiInputBinding K\n         {\n            Binding = \"Keyboard.Return\"\n         }\n"
        "      }\n      uiInputItem Mine\n      {\n         Private = false\n      }\n   }\n}\n");
    uiDialog* dialog = static_cast<uiDialog*>(load(path));
    ASSERT_NE(nullptr, dialog);
    dialog->_createInputContext();
    inpContext* context = dialog->ownInputContext();
    ASSERT_NE(nullptr, context);
    std::string items;
    for (inpItem* i = context->items(); i; i = i->next) {
        items += std::string(i->name) + (i->target == find<uiButton>(dialog, "Play") ? "@Play" : "") + ":";
        // The first binding is a member of the item and further ones hang on its next pointer, so
        // the loop runs at least once, even for Mine, which declares none. The check for Mine
        // therefore stops at the colon.
        for (const inpBinding* b = &i->binding; b; b = b->next)
            items += std::string(b->text) + ";";
        items += " ";
    }
    EXPECT_NE(std::string::npos, items.find("Start@Play:Keyboard.Return;")) << items;
    EXPECT_NE(std::string::npos, items.find("Mine@Play:")) << items;
    // Start does not set Private, so this checks the default, while Mine turns it off explicitly.
    EXPECT_TRUE(find<uiInputItem>(dialog, "Play.Start")->isPrivate());
    EXPECT_FALSE(find<uiInputItem>(dialog, "Play.Mine")->isPrivate());
    delete dialog;
    input->shutdown();
    memDelete(MEM_MAIN, input);
}

}  // namespace

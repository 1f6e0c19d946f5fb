// A button that cannot act must look it, on every page: players, options,
// the map's Start, the result screens' OK.
#include <cstring>
#include <string>
#include <vector>

#include "engine/ui/uibackground.h"
#include "engine/ui/uibutton.h"
#include "engine/ui/uidialog.h"
#include "tests/game/data/dialogfixture.h"

namespace {

// What the screen shows of a button: its colour and its face's animation.
struct ButtonLook {
    float colour[4] = {0, 0, 0, 0};
    std::string face;

    bool operator==(const ButtonLook& o) const
    {
        return std::memcmp(colour, o.colour, sizeof(colour)) == 0 && face == o.face;
    }
    std::string text() const
    {
        char out[96];
        snprintf(out, sizeof(out), "(%.2f %.2f %.2f %.2f) ", colour[0], colour[1], colour[2], colour[3]);
        return out + face;
    }
};

std::string buttonFace(uiButton* button)
{
    Object* back = Object::find(button, &uiBackground::s_type, "Back", 0);
    const objProperty* p = back ? objType::findProperty(back->getType(), "Anim") : nullptr;
    return p ? std::string(reinterpret_cast<const char*>(back) + p->offset) : std::string("(no face)");
}

ButtonLook buttonLook(uiButton* button)
{
    ButtonLook look;
    std::memcpy(look.colour, button->currentColour(), sizeof(look.colour));
    look.face = buttonFace(button);
    return look;
}

void collectShippedButtons(Object* object, std::vector<uiButton*>* out)
{
    if (object->getType()->isA(&uiButton::s_type))
        out->push_back(static_cast<uiButton*>(object));
    for (const ObjectNode* n = object->firstChildNode(); n; n = n->next)
        if (n->child)
            collectShippedButtons(n->child, out);
}

}  // namespace

TEST_F(DataTest, EveryButtonLooksDisabledWhileItCannotActAndComesBackWhole)
{
    int buttons = 0;
    for (const std::string& path : dialogFiles()) {
        ErrorCapture log;
        uiDialog* dialog = showDialog(path);
        ASSERT_NE(nullptr, dialog) << path;
        std::vector<uiButton*> found;
        collectShippedButtons(dialog, &found);
        for (int i = 0; i < 60; ++i)
            frame(1.0f / 60.0f);
        for (uiButton* button : found) {
            const std::string name = path + ": " + button->getName();
            // Off from the start (the map selection's Start until a map is
            // chosen): it has no lively look to leave.
            if (!button->isEnabled())
                continue;
            const ButtonLook enabled = buttonLook(button);
            button->setCommandEnabled(0);
            for (int i = 0; i < 60; ++i)
                frame(1.0f / 60.0f);
            const ButtonLook disabled = buttonLook(button);
            EXPECT_FALSE(disabled == enabled) << name << " looks the same disabled: " << enabled.text();
            EXPECT_LT(disabled.colour[0], enabled.colour[0]) << name << " does not dim";
            // A switch lets its dull look end its round: a fifth of a second.
            button->setCommandEnabled(1);
            for (int i = 0; i < 15; ++i)
                frame(1.0f / 60.0f);
            EXPECT_TRUE(buttonLook(button) == enabled)
                << name << " enabled again shows " << buttonLook(button).text() << ", not " << enabled.text();
            ++buttons;
        }
        EXPECT_TRUE(log.errors.empty()) << path << ": " << log.text();
        h->hideDialog(path.c_str());
        frame();
    }
    EXPECT_GT(buttons, 40) << "the shipped dialogs' buttons were found";
}

// The dull face is the sprite's own "Disabled" animation where the button
// has a face; a short switch-off, as a dialog makes while it comes in,
// shows nothing.
TEST_F(DataTest, ThePlayersScreensDeleteShowsItsDullFaceOnlyWhenItStaysOff)
{
    uiDialog* dialog = showDialog("data/scripts/interface/profiles.ui");
    ASSERT_NE(nullptr, dialog);
    uiButton* remove = static_cast<uiButton*>(Object::find(dialog, &uiButton::s_type, "Delete", 0));
    ASSERT_NE(nullptr, remove);
    frame(0.5f);
    const ButtonLook enabled = buttonLook(remove);
    ASSERT_EQ("Normal", enabled.face);

    remove->setCommandEnabled(0);
    frame(0.2f);
    remove->setCommandEnabled(1);
    frame(0.5f);
    EXPECT_TRUE(buttonLook(remove) == enabled) << buttonLook(remove).text();

    remove->setCommandEnabled(0);
    for (int i = 0; i < 60; ++i)
        frame(1.0f / 60.0f);
    EXPECT_EQ("Disabled", buttonLook(remove).face);
}

// The keys may choose only what can show it is chosen: a button with
// nothing drawn below it (a tap target over the title, a testers' switch
// on the version line or off the screen) would take a Tab that shows
// nothing and a Return that presses the unseen. A button that is part of
// another control (a list's, a pull-down's) shows through that control.
TEST_F(DataTest, EveryButtonTheKeysMayChooseHasAFaceToShowIt)
{
    int chosen = 0;
    for (const std::string& path : dialogFiles()) {
        uiDialog* dialog = showDialog(path);
        ASSERT_NE(nullptr, dialog) << path;
        for (uiWidget* c : keyStops(dialog)) {
            Object* parent = c->getParent();
            if (!c->getType()->isA(&uiButton::s_type) || (parent && parent->getType()->isA(&uiControl::s_type)))
                continue;
            ++chosen;
            bool face = false;
            for (const ObjectNode* n = c->firstChildNode(); n && !face; n = n->next)
                face = n->child && n->child->getType()->isA(&uiWidget::s_type);
            EXPECT_TRUE(face) << path << ": " << c->getName();
        }
        h->hideDialog(path.c_str());
        frame();
    }
    EXPECT_GT(chosen, 40) << "the shipped dialogs' buttons were walked";
}

// A map selection chosen by the keys grows its two arrows; Tab then goes
// on to the first arrow's own button, which must stay grown as the map
// gives its look up, and shrink only when Tab goes on again.
TEST_F(DataTest, AMapSelectionsArrowShowsItIsChosenAfterTheMapWas)
{
    uiDialog* dialog = showDialog("data/scripts/interface/mapselect.ui");
    ASSERT_NE(nullptr, dialog);
    uiControl* map = static_cast<uiControl*>(Object::find(dialog, &uiControl::s_type, "SelectMap", 0));
    uiButton* previous = static_cast<uiButton*>(Object::find(dialog, &uiButton::s_type, "...Button_Back", 0));
    ASSERT_NE(nullptr, map);
    ASSERT_NE(nullptr, previous);
    h->setKeysMode(1);
    auto widthAfter = [&](const char* key) {
        if (key)
            uiDialog::s_onControlNext(0, dialog, nullptr, 1);
        for (int i = 0; i < 60; ++i)
            frame(1.0f / 60.0f);
        return previous->screenRect()[2] - previous->screenRect()[0];
    };
    const float mapChosen = widthAfter(nullptr);
    ASSERT_EQ(map, dialog->focusedControl()) << "the screen opens on the map";
    const float arrowChosen = widthAfter("Tab");
    ASSERT_EQ(previous, dialog->focusedControl());
    const float nextChosen = widthAfter("Tab");
    ASSERT_NE(previous, dialog->focusedControl());
    EXPECT_GT(mapChosen, nextChosen * 1.05f) << "the map's look grows the arrow";
    EXPECT_GT(arrowChosen, nextChosen * 1.05f) << "the arrow chosen by itself shows it";
    h->setKeysMode(0);
}

// The local client's callbacks that show the current profile's settings and
// statistics in dialog controls and write the player's changes back, and
// those of the display, version and more-games panels.
#include "engine/client/enclientlocalfull.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/client/statedialog.h"
#include "engine/gfx/gfxprefs.h"
#include "engine/platform/displayhooks.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/localeinfo.h"
#include "engine/platform/log.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/enginewindow.h"
#include "engine/runtime/objtype.h"
#include "engine/ui/uibackground.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uiframe.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uimenu.h"
#include "engine/ui/uiscrollbar.h"
#include "engine/ui/uisprite.h"
#include "engine/ui/uitextwidget.h"
#include "engine/ui/uitogglebutton.h"

namespace {

typedef enClientLocalFull Client;

// A value callback's argument: the property's name and the control.
const StateObjectEventArg* argOf(const char** argument)
{
    // Value callbacks are handed the address of an event record through the string parameter, so
    // the cast gets the record back. Command callbacks receive a real string in the same parameter
    // and must not come through here.
    return argument ? reinterpret_cast<const StateObjectEventArg*>(argument) : nullptr;
}

// A null object gives false, so a callback can pass the event's object unchecked and cast it as
// soon as this returns true.
bool isA(const Object* object, objType* type)
{
    return object && object->getType()->isA(type);
}

// The named property ("Group.Name" for a grouped one) of the client's
// profile settings with its value; a 64-bit value is copied to wide.
struct Setting {
    // Borrowed from the client's current profile, as is the property from its type; the value is
    // what the destructor has to release.
    AppProfile* settings = nullptr;
    const objProperty* property = nullptr;
    objValue value = {};
    int64_t wide = 0;
    // Filled in by s_getValue() and handed back to s_freeValue(). It starts at 0, so the
    // destructor has defined input even when read() stops before a value was fetched.
    int allocated = 0;

    // Looks the name up in the type of the current profile's settings. The result is false with no
    // client, no chosen profile, a null or empty name, or a name the type does not have; callers
    // then leave their control or setting as it was.
    bool read(Client* client, const char* name)
    {
        settings = client ? client->getAppProfile() : nullptr;
        property = (settings && name && *name) ? objType::findProperty(settings->getType(), name) : nullptr;
        if (!property)
            return false;
        if (!objType::s_getValue(property, settings, &value, &allocated))
            return false;
        // A 64-bit value comes in a buffer of its own.
        if (property->code == OBJ_INT64 && value.ptr)
            std::memcpy(&wide, value.ptr, sizeof(wide));
        return true;
    }
    // Releases the fetched value on whichever return the callback takes. Keep a Setting as a plain
    // local: a copy would hand the same value to s_freeValue() twice.
    ~Setting() { objType::s_freeValue(&value, allocated); }
};

// Shows a setting in the control that raised the event. The property's type picks the kinds of
// control that can show it; a pair that does not fit leaves the control untouched, and the result
// is 1 either way.
int value_profileInitCb(State*, StateMachine*, void* owner, int*, const char** argument)
{
    const StateObjectEventArg* arg = argOf(argument);
    Setting s;
    if (!arg || !s.read(Client::s_fromOwnerPublic(owner), arg->argument))
        return 1;
    Object* control = arg->object;
    switch (s.property->code) {
    case OBJ_FLOAT:
        if (isA(control, &uiScrollBar::s_type))
            static_cast<uiScrollBar*>(control)->setValue(s.value.f);
        break;
    // A scroll bar works in floats, so the integer is converted on the way in and cut back in
    // value_profileChangeCb(). A radio group takes the integer itself as its choice.
    case OBJ_INT:
        if (isA(control, &uiScrollBar::s_type))
            static_cast<uiScrollBar*>(control)->setValue(static_cast<float>(s.value.i));
        else if (isA(control, &uiRadioGroup::s_type))
            static_cast<uiRadioGroup*>(control)->setValue(s.value.i);
        break;
    // In a radio group a boolean is choice 1 for true and 0 for false, which
    // value_profileChangeCb() reads back as non-zero and zero.
    case OBJ_BOOL:
        if (isA(control, &uiToggleButton::s_type))
            static_cast<uiToggleButton*>(control)->setToggled(s.value.b ? 1 : 0);
        else if (isA(control, &uiRadioGroup::s_type))
            static_cast<uiRadioGroup*>(control)->setValue(s.value.b ? 1 : 0);
        break;
    default: break;
    }
    return 1;
}

// The way back from value_profileInitCb(). The read here serves to find the property and the
// settings object; the old value goes unused. A control that does not fit the property's type
// returns early, before anything is written.
int value_profileChangeCb(State*, StateMachine*, void* owner, int*, const char** argument)
{
    const StateObjectEventArg* arg = argOf(argument);
    Setting s;
    if (!arg || !s.read(Client::s_fromOwnerPublic(owner), arg->argument))
        return 1;
    Object* control = arg->object;
    objValue value;
    // Each case below fills one member, so the rest is cleared first and s_setValue() gets no
    // leftover stack bytes.
    std::memset(&value, 0, sizeof(value));
    const bool bar = isA(control, &uiScrollBar::s_type);
    const bool radio = isA(control, &uiRadioGroup::s_type);
    switch (s.property->code) {
    case OBJ_FLOAT:
        if (!bar)
            return 1;
        value.f = static_cast<uiScrollBar*>(control)->value();
        break;
    case OBJ_INT:
        // The cast drops the fraction instead of rounding: a bar standing at 7.9 stores 7.
        if (bar)
            value.i = static_cast<int32_t>(static_cast<uiScrollBar*>(control)->value());
        else if (radio)
            value.i = static_cast<uiRadioGroup*>(control)->value();
        else
            return 1;
        break;
    case OBJ_BOOL:
        // The radio test has priority: a control that counts as both kinds is read through its
        // choice and not its toggle.
        if (isA(control, &uiToggleButton::s_type) && !radio)
            value.b = static_cast<uiToggleButton*>(control)->isToggled() != 0;
        else if (radio)
            value.b = static_cast<uiRadioGroup*>(control)->value() != 0;
        else
            return 1;
        break;
    default: return 1;
    }
    // Writes into the live settings object without asking for a save here. Profile::saveSettings()
    // is called elsewhere, for instance when another player is chosen or the client shuts down.
    objType::s_setValue(s.property, s.settings, &value);
    return 1;
}

// Shows a statistic for reading, with no matching change callback. Whole numbers go to a text
// widget in the locale's format, a boolean to a sprite; other pairs leave the control as it is.
int value_profileStatInitCb(State*, StateMachine*, void* owner, int*, const char** argument)
{
    const StateObjectEventArg* arg = argOf(argument);
    Setting s;
    if (!arg || !s.read(Client::s_fromOwnerPublic(owner), arg->argument))
        return 1;
    char number[64];
    if (isA(arg->object, &uiTextWidget::s_type)) {
        uiTextWidget* text = static_cast<uiTextWidget*>(arg->object);
        // For a 64-bit property the value holds a pointer to the number, so the copy that read()
        // made in wide is used instead of value.i.
        if (s.property->code == OBJ_INT64)
            text->setTextf("%s", localeFormatNumber64(s.wide, number, sizeof(number)));
        else if (s.property->code == OBJ_INT)
            text->setTextf("%s", localeFormatNumber(s.value.i, number, sizeof(number), 0));
    } else if (s.property->code == OBJ_BOOL && isA(arg->object, &uiSprite::s_type)) {
        // The sprite needs sub-animations named "On" and "Off", since the boolean is shown by
        // choosing between them.
        static_cast<uiSprite*>(arg->object)->setSubAnim(s.value.b ? "On" : "Off");
    }
    return 1;
}

// Splits a float setting, counted in seconds, into days, hours, minutes and seconds. For 93784 the
// days are 1, leaving 7384; the hours are 2, leaving 184; the minutes are 3 and the seconds 4.
int value_profileTimeInitCb(State*, StateMachine*, void* owner, int*, const char** argument)
{
    const StateObjectEventArg* arg = argOf(argument);
    Setting s;
    if (!arg || !s.read(Client::s_fromOwnerPublic(owner), arg->argument) || s.property->code != OBJ_FLOAT ||
        !isA(arg->object, &uiTextWidget::s_type))
        return 1;
    // A negative time counts as zero. So does a NaN, because its comparison with 0 is false.
    float left = s.value.f > 0.0f ? s.value.f : 0.0f;
    const float days = std::floor(left / 86400.0f);
    left -= days * 86400.0f;
    const float hours = std::floor(left / 3600.0f);
    left -= hours * 3600.0f;
    const float minutes = std::floor(left / 60.0f);
    // The floor drops a fraction of a second, so 59.9 shows as 59 and cannot turn into a 60.
    const float seconds = std::floor(left - minutes * 60.0f);
    char text[128];
    static_cast<uiTextWidget*>(arg->object)
        ->setTextf("%s", localeFormatTime(days, hours, minutes, seconds, text, sizeof(text)));
    return 1;
}

// Shows or hides a frame by a boolean setting. If the setting cannot be read or has another type,
// the frame keeps the visibility it had.
int value_profileFrameVisibleInitCb(State*, StateMachine*, void* owner, int*, const char** argument)
{
    const StateObjectEventArg* arg = argOf(argument);
    Setting s;
    if (arg && s.read(Client::s_fromOwnerPublic(owner), arg->argument) && s.property->code == OBJ_BOOL &&
        isA(arg->object, &uiFrame::s_type))
        static_cast<uiFrame*>(arg->object)->setVisible(s.value.b ? 1 : 0);
    return 1;
}

// ---- display ----

EngineWindow* windowOf(void* owner)
{
    Client* client = Client::s_fromOwnerPublic(owner);
    EngineViewport* view = client ? client->viewport() : nullptr;
    // Null without a client or once the client has given up its viewport, as it does in
    // _shutdown(); the full-screen callbacks then do nothing.
    return view ? view->window : nullptr;
}

// The window is needed just to exist; the state shown comes from DisplayHooks.
int value_fullscreenInitCb(State*, StateMachine*, void* owner, int*, const char** argument)
{
    const StateObjectEventArg* arg = argOf(argument);
    EngineWindow* window = windowOf(owner);
    if (arg && window && isA(arg->object, &uiToggleButton::s_type))
        static_cast<uiToggleButton*>(arg->object)->setToggled(DisplayHooks::s_isFullscreen() ? 1 : 0);
    return 1;
}

// Runs after the toggle has changed, so isToggled() is the state the player wants and not the one
// being left.
int value_fullscreenChangeCb(State*, StateMachine*, void* owner, int*, const char** argument)
{
    const StateObjectEventArg* arg = argOf(argument);
    EngineWindow* window = windowOf(owner);
    Client* client = Client::s_fromOwnerPublic(owner);
    if (!arg || !window || !client || !isA(arg->object, &uiToggleButton::s_type))
        return 1;
    if (static_cast<uiToggleButton*>(arg->object)->isToggled()) {
        DisplayHooks::s_setFullscreen(true);
        // Sent after the switch to full screen, so the question concerns a display already in use.
        // enClientLocalFull::onCommand() answers this text by showing the display-change dialog.
        // Going back to a window sends no such event.
        if (Engine* engine = Engine::s_instance())
            engine->sendClientEvent(client->index(), "Command", "UserDisplayChange");
    } else {
        DisplayHooks::s_setFullscreen(false);
    }
    return 1;
}

// Finds the toggle named by a command's argument inside the dialog that the state shows. It gives
// null when the state is no StateDialog, the dialog is absent, the name is empty or nothing
// matches; the commands then return 0.
uiToggleButton* namedToggle(State* state, const char** argument)
{
    StateDialog* dialogState =
        (state && state->isA(StateDialog::s_typeName)) ? static_cast<StateDialog*>(state) : nullptr;
    uiDialog* dialog = dialogState ? dialogState->dialog() : nullptr;
    const char* name = argument ? *argument : nullptr;
    if (!dialog || !name || !*name)
        return nullptr;
    return static_cast<uiToggleButton*>(Object::find(dialog, &uiToggleButton::s_type, name, 0));
}

// As a press does, so its value callback acts on the window.
void switchToggle(uiToggleButton* toggle, bool on)
{
    // A click flips the toggle, so one already in the wanted position must be left alone or it
    // would end up in the opposite one.
    if ((toggle->isToggled() != 0) != on)
        toggle->click();
}

// ---- resolutions ----

int32_t packSize(int width, int height)
{
    // Puts a size in one number that serves as item data and as a key for comparing: 1920 x 1080
    // gives 1920 * 65536 + 1080 = 125830200. A width above 0x7fff would reach the sign bit, so
    // fillResolutions() lists none beyond it.
    return (width << 16) | (height & 0xffff);
}

// The text, such as "1280x720", is for the player; value_resolutionChangeCb() works from the
// packed number and does not parse the text.
void addSize(uiPulldownMenu* menu, int width, int height)
{
    char text[256];
    std::snprintf(text, sizeof(text), "%dx%d", width, height);
    menu->addItem(text, packSize(width, height));
}

// The window's display modes of at least 800 x 600, each size once, with
// the size in use selected: the window's, else the "Graphics" resolution,
// else the screen's. A size in use that the display does not list is listed
// too; filling the list changes no preference.
void fillResolutions(uiPulldownMenu* menu)
{
    menu->clearItems();
    gfxPrefs& prefs = gfxGetPrefs();
    int current[2] = {prefs.resolution[0], prefs.resolution[1]};
    // A -1 in either half of the preference means that no resolution was set, and the screen's
    // size takes its place when the window's is unknown.
    if (!DisplayHooks::s_currentSize(&current[0], &current[1]) && (current[0] == -1 || current[1] == -1))
        ps_getScreenSize(&current[0], &current[1]);
    const DisplayHooks* hooks = DisplayHooks::s_get();
    enum { MAX_MODES = 128 };
    // Room for MAX_MODES pairs, width at 2 * i and height at 2 * i + 1. With no hook to ask, the
    // count is 0 and the list can hold just the size in use.
    int sizes[2 * MAX_MODES];
    const int count = hooks && hooks->displayModes ? hooks->displayModes(sizes, MAX_MODES) : 0;
    std::vector<int32_t> listed;
    const int32_t inUse = packSize(current[0], current[1]);
    // Keeps sizes that packSize() cannot hold, and unset ones, out of the list and out of the
    // selection.
    const bool usable = current[0] > 0 && current[1] > 0 && current[0] <= 0x7fff && current[1] <= 0x7fff;
    bool matched = false;
    for (int i = 0; i < count; ++i) {
        const int width = sizes[2 * i], height = sizes[2 * i + 1];
        const int32_t size = packSize(width, height);
        if (width < 800 || height < 600 || width > 0x7fff ||
            std::find(listed.begin(), listed.end(), size) != listed.end())
            continue;
        // Largest first: a size in use between two modes goes in its place.
        if (usable && !matched && (width < current[0] || (width == current[0] && height < current[1]))) {
            // With 1600 x 900 in use and modes 1920 x 1080 and 1280 x 720, the first mode is added
            // as it stands; at the second, 1280 < 1600 puts 1600 x 900 in before it. This relies
            // on the hook giving the modes in descending order.
            addSize(menu, current[0], current[1]);
            listed.push_back(inUse);
            matched = true;
        }
        addSize(menu, width, height);
        listed.push_back(size);
        matched = matched || size == inUse;
    }
    // Reached when the size in use is smaller than the listed modes or there were none. A 640 x
    // 480 window gets its entry here, since the lower limit applies to the display's modes alone.
    if (usable && !matched) {
        addSize(menu, current[0], current[1]);
        listed.push_back(inUse);
        matched = true;
    }
    // Without a usable size in use, the first entry is selected so that a filled list still shows
    // something.
    if (matched)
        menu->selectByData(inUse);
    else if (!listed.empty())
        menu->selectByData(listed.front());
}

// Does nothing while the hierarchy holds no such menu; value_resolutionInitCb() fills the list
// from the display's current state when its control is set up.
void refillResolutions(void* owner)
{
    Client* client = Client::s_fromOwnerPublic(owner);
    uiHierarchy* ui = client ? client->hierarchy() : nullptr;
    if (Object* menu = ui ? Object::find(ui, &uiPulldownMenu::s_type, "...Resolution", 0) : nullptr)
        fillResolutions(static_cast<uiPulldownMenu*>(menu));
}

int value_resolutionInitCb(State*, StateMachine*, void*, int*, const char** argument)
{
    const StateObjectEventArg* arg = argOf(argument);
    if (arg && isA(arg->object, &uiPulldownMenu::s_type))
        fillResolutions(static_cast<uiPulldownMenu*>(arg->object));
    return 1;
}

// The chosen size becomes the "Graphics" resolution and the window's; the
// display-change question then asks whether to keep it.
int value_resolutionChangeCb(State*, StateMachine*, void*, int*, const char** argument)
{
    const StateObjectEventArg* arg = argOf(argument);
    uiMenu* menu = nullptr;
    // The event may come from the pulldown or from the menu inside it; both lead to the menu that
    // holds the selected data.
    if (arg && isA(arg->object, &uiPulldownMenu::s_type))
        menu = static_cast<uiPulldownMenu*>(arg->object)->menu();
    else if (arg && isA(arg->object, &uiMenu::s_type))
        menu = static_cast<uiMenu*>(arg->object);
    // Undoes packSize(): 125830200 gives 1920 and 1080. With no menu the 0 yields 0 x 0, which the
    // check below turns away.
    const intptr_t size = menu ? menu->getSelectedData() : 0;
    const int width = static_cast<int>(size >> 16), height = static_cast<int>(size & 0xffff);
    if (width <= 0 || height <= 0)
        return 1;
    // The list showing the size in use (filled, or refilled after a change)
    // is no choice of the player's.
    int inUse[2] = {0, 0};
    if (DisplayHooks::s_currentSize(&inUse[0], &inUse[1]) && inUse[0] == width && inUse[1] == height)
        return 1;
    // The preference is set even where no hook can change the resolution, because
    // fillResolutions() falls back on it when the window's size is unknown.
    gfxPrefs& prefs = gfxGetPrefs();
    prefs.resolution[0] = width;
    prefs.resolution[1] = height;
    const DisplayHooks* hooks = DisplayHooks::s_get();
    if (hooks && hooks->setResolution)
        hooks->setResolution(width, height);
    return 1;
}

// The toggle is switched first, since its value callback changes the display and the list must be
// filled from the state after that.
int command_fullscreenModeCb(State* state, StateMachine*, void* owner, int*, const char** argument)
{
    uiToggleButton* toggle = namedToggle(state, argument);
    if (!toggle)
        return 0;
    switchToggle(toggle, true);
    refillResolutions(owner);
    return 1;
}

int command_deviceChangeCb(State*, StateMachine*, void* owner, int*, const char**)
{
    refillResolutions(owner);
    return 1;
}

// Does not refill the size list itself; watchDisplay() does so on a later frame if the size or the
// full-screen state has changed.
int command_windowedModeCb(State* state, StateMachine*, void*, int*, const char** argument)
{
    uiToggleButton* toggle = namedToggle(state, argument);
    if (!toggle)
        return 0;
    switchToggle(toggle, false);
    return 1;
}

int versionInitCb(State*, StateMachine*, void*, int*, const char** argument)
{
    const StateObjectEventArg* arg = argOf(argument);
    const char* version = ps_getVersion();
    if (arg && isA(arg->object, &uiTextWidget::s_type))
        static_cast<uiTextWidget*>(arg->object)->setTextf("%s", version ? version : "");
    // The null check on the version matters because "%s" must not be given a null pointer.
    return 1;
}

// ---- more games ----

}  // namespace

// Dresses the more-games panel of the state's dialog from what _read3rdParty() stored. An empty
// root name leaves the dialog as it was loaded, which is also the outcome when the file or its
// group is missing.
int enClientLocalFull::s_init3rdPartyCb(State* state, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_fromOwnerPublic(owner);
    StateDialog* dialogState =
        (state && state->isA(StateDialog::s_typeName)) ? static_cast<StateDialog*>(state) : nullptr;
    uiDialog* dialog = dialogState ? dialogState->dialog() : nullptr;
    if (!client || !dialog)
        return 1;
    const enClientLocalFull::MoreGames& panel = client->moreGames();
    if (!panel.root[0])
        return 1;
    Object* root = nullptr;
    Object::findObject(dialog, &root, panel.root, 1);
    // root stays null when the search finds nothing, so this test covers both a missing object and
    // one that is no widget.
    if (!isA(root, &uiWidget::s_type))
        return 1;
    static_cast<uiWidget*>(root)->setVisible(panel.visible ? 1 : 0);
    if (!panel.visible)
        return 1;
    // A sprite of -1 means none was given, and the background keeps its own.
    if (panel.bgName[0] && panel.bgSprite >= 0)
        if (Object* back = Object::find(root, &uiBackground::s_type, panel.bgName, 0))
            static_cast<uiBackground*>(back)->setSpriteName(panel.bgSprite);
    if (panel.textName[0] && panel.textKey[0])
        if (Object* text = Object::find(root, &uiTextWidget::s_type, panel.textName, 0))
            static_cast<uiTextWidget*>(text)->setTranslatedText(panel.textKey);
    return 1;
}

namespace {

// ps_marketingMoreGames() comes first in the condition, so it is asked even when there is no
// client or no stored address.
int invoke_3rdPartyMoreGamesURL(State*, StateMachine*, void* owner, int*, const char**)
{
    Client* client = Client::s_fromOwnerPublic(owner);
    // The panel's own page opens only where the placement cannot be asked.
    if (!ps_marketingMoreGames() && client && client->moreGames().url[0])
        ps_openURL(client->moreGames().url);
    return 1;
}

// The strings are the names under which state scripts reach these functions, so renaming a
// function must leave its string alone.
const StateFunctionRegistrar g_callbacks[] = {
    {"enClientLocal::value_profileInitCb", value_profileInitCb},
    {"enClientLocal::value_profileChangeCb", value_profileChangeCb},
    {"enClientLocal::value_profileStatInitCb", value_profileStatInitCb},
    {"enClientLocal::value_profileTimeInitCb", value_profileTimeInitCb},
    {"enClientLocal::value_profileFrameVisibleInitCb", value_profileFrameVisibleInitCb},
    {"enClientLocal::value_fullscreenInitCb", value_fullscreenInitCb},
    {"enClientLocal::value_fullscreenChangeCb", value_fullscreenChangeCb},
    {"enClientLocal::command_fullscreenModeCb", command_fullscreenModeCb},
    {"enClientLocal::command_windowedModeCb", command_windowedModeCb},
    {"enClientLocal::command_deviceChangeCb", command_deviceChangeCb},
    {"enClientLocal::value_resolutionInitCb", value_resolutionInitCb},
    {"enClientLocal::value_resolutionChangeCb", value_resolutionChangeCb},
    {"enClientLocal::versionInitCb", versionInitCb},
    {"enClientLocal::init_3rdPartyCb", enClientLocalFull::s_init3rdPartyCb},
    {"enClientLocal::invoke_3rdPartyMoreGamesURL", invoke_3rdPartyMoreGamesURL},
};

}  // namespace

// Called by the constructor in another source file. That reference makes the linker keep this
// object file when it sits in a static library; otherwise it could be left out, together with the
// registrations above.
void enClientLocalFull::s_linkValueCallbacks()
{
    (void)g_callbacks;
}

// The options' full-screen switch and size list follow the display in use,
// also when it changed while they were shown (a change gone back on).
void enClientLocalFull::watchDisplay()
{
    DisplayState now;
    now.fullscreen = DisplayHooks::s_isFullscreen();
    // An unknown size is recorded as 0 x 0, so it compares equal on the next frame and does not
    // refill the list again and again.
    if (!DisplayHooks::s_currentSize(&now.width, &now.height))
        now.width = now.height = 0;
    if (now.width == m_display.width && now.height == m_display.height && now.fullscreen == m_display.fullscreen)
        return;
    // Stored before the hierarchy is looked up, so one change is handled once, even with no
    // controls there to show it.
    m_display = now;
    uiHierarchy* ui = hierarchy();
    if (!ui)
        return;
    // Uses setToggled() and not click(): the display has already changed, and the switch just has
    // to show it.
    if (Object* toggle = Object::find(ui, &uiToggleButton::s_type, "...Fullscreen", 0))
        static_cast<uiToggleButton*>(toggle)->setToggled(now.fullscreen ? 1 : 0);
    if (Object* menu = Object::find(ui, &uiPulldownMenu::s_type, "...Resolution", 0))
        fillResolutions(static_cast<uiPulldownMenu*>(menu));
}

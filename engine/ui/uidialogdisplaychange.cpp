#include "engine/ui/uidialogdisplaychange.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

#include "engine/common/str.h"
#include "engine/input/inpmanager.h"
#include "engine/platform/log.h"
#include "engine/runtime/enclientlocal.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/enginewindow.h"
#include "engine/ui/uihierarchy.h"
#include "engine/ui/uitextwidget.h"

namespace {

const uiDialogDisplayChange::Display* s_display = nullptr;
unsigned s_seenChanges = 0;

bool isWithin(const Object* ancestor, const Object* object)
{
    for (; object; object = object->getParent())
        if (object == ancestor)
            return true;
    return false;
}

// While the question is up only the dialog, the hierarchy's touches and
// pointer and the client's own keys (statistics, screenshot) hear input:
// the play field under it neither aims nor fires.
int dialogGate(void* user, inpListener* listener)
{
    const uiDialog* dialog = static_cast<const uiDialog*>(user);
    if (dynamic_cast<const enClientLocal*>(listener))
        return 1;
    const Object* object = dynamic_cast<const Object*>(listener);
    if (!object)
        return 0;
    return (isWithin(dialog, object) || object->getType()->isA(&uiHierarchy::s_type)) ? 1 : 0;
}

// Whole seconds left: rounded up while some remain.
int32_t wholeSeconds(float remaining)
{
    return remaining > 0 ? static_cast<int32_t>(std::ceil(remaining)) : static_cast<int32_t>(remaining);
}

}  // namespace

const char uiDialogDisplayChange::s_dialogPath[] = "data/scripts/interface/dialog_display_change.ui";

void uiDialogDisplayChangeDeclare(objType* t)
{
    t->addFloat("RevertDelay", OBJ_OFFSET(uiDialogDisplayChange, m_revertDelay), 15.0f);
}

objType uiDialogDisplayChange::s_type(
    "uiDialogDisplayChange", &uiDialog::s_type, objCreate<uiDialogDisplayChange>, uiDialogDisplayChangeDeclare);

uiDialogDisplayChange::uiDialogDisplayChange()
    : m_remaining(0),
      m_revertDelay(15.0f),
      m_format(nullptr),
      m_timer(nullptr),
      m_shownSeconds(0),
      m_answered(false),
      m_commandsOn(false),
      m_onScreen(false),
      m_holding(false)
{
}

uiDialogDisplayChange::~uiDialogDisplayChange()
{
    setHold(0);
    memFree(MEM_MAIN, m_format);
}

void uiDialogDisplayChange::s_holdEngineClient(int32_t clientId, uiDialog* dialog, int on)
{
    Engine* engine = Engine::s_instance();
    enClientLocal* client = engine && clientId != -1 ? engine->getClient(clientId) : nullptr;
    if (!client)
        return;
    client->setHold(on != 0);
    if (inpManager* input = client->getInputManager())
        input->setGate(on ? dialogGate : nullptr, dialog);
}

void uiDialogDisplayChange::s_installHooks(const Display* display)
{
    s_display = display;
    s_seenChanges = display && display->changeCount ? display->changeCount() : 0;
    uiHierarchy::s_setFrameWatch(display ? s_watch : nullptr);
    objType::s_keepLinked({&uiDialogDisplayChange::s_type});
}

void uiDialogDisplayChange::s_watch(uiHierarchy* hierarchy)
{
    if (!s_display || !s_display->changeCount || !hierarchy || hierarchy->getClientId() == -1)
        return;
    const unsigned changes = s_display->changeCount();
    if (changes == s_seenChanges)
        return;
    s_seenChanges = changes;
    const char* path = s_display->dialogPath;
    // Loaded once and kept in the hierarchy's cache from then on.
    if (hierarchy->cachedReferences(path) <= 0 && !hierarchy->loadDialog(path))
        return;
    logInfo("uiDialogDisplayChange: the display changed; asking to keep it\f");
    uiDialog* shown = hierarchy->cachedDialog(path);
    const bool onScreen = shown && shown->getParent();
    hierarchy->showDialog(path);
    // Still up (or its hide still queued): the show keeps it, so it asks again here.
    if (onScreen && shown->getType()->isA(&uiDialogDisplayChange::s_type))
        shown->applySceneNodeFlags();
}

void uiDialogDisplayChange::setHold(int on)
{
    if ((on != 0) == m_holding)
        return;
    m_holding = on != 0;
    if (s_display && s_display->hold)
        s_display->hold(getClientId(), this, on);
}

void uiDialogDisplayChange::showCountdown()
{
    m_shownSeconds = wholeSeconds(m_remaining);
    if (m_timer && m_format)
        m_timer->setTextfW(m_format, m_shownSeconds);
}

// Each time it comes on the screen, in place of showing the visible bit.
void uiDialogDisplayChange::applySceneNodeFlags()
{
    playEffect("TransIn", nullptr);
    disableControl("Confirm");
    disableControl("Revert");
    m_remaining = m_revertDelay;
    m_timer = static_cast<uiTextWidget*>(Object::find(this, &uiTextWidget::s_type, "...Revert_Timer", 1));
    if (!m_format && m_timer && m_timer->displayText())
        m_format = strCopyWide(m_timer->displayText(), MEM_MAIN);
    showCountdown();
    m_answered = false;
    m_commandsOn = false;
    m_onScreen = true;
    setHold(1);
}

// Leaving the screen unanswered (hidden by someone else) lets the client go on.
void uiDialogDisplayChange::removeFromSceneGraph()
{
    setHold(0);
    m_onScreen = false;
    uiDialog::removeFromSceneGraph();
}

void uiDialogDisplayChange::answer(int revert)
{
    playEffect("TransOut", nullptr);
    disableControl("Confirm");
    disableControl("Revert");
    if (m_answered)
        return;
    m_answered = true;
    logInfo(revert ? "uiDialogDisplayChange: going back to the old display\f"
                   : "uiDialogDisplayChange: the new display is kept\f");
    setHold(0);
    if (!revert)
        return;
    Engine* engine = Engine::s_instance();
    enClientLocal* client = engine ? engine->getClient(getClientId()) : nullptr;
    if (EngineWindow* window = client ? client->getWindow() : nullptr)
        window->revertDisplayMode();
    if (s_display && s_display->revert)
        s_display->revert();
}

int uiDialogDisplayChange::onCommand(const char* text)
{
    if (text && strcasecmp(text, "Revert") == 0) {
        answer(1);
        return 1;
    }
    if (text && strcasecmp(text, "Confirm") == 0) {
        answer(0);
        return 1;
    }
    return uiDialog::onCommand(text);
}

// The countdown runs once the trans-in has played; at 0 the old mode comes
// back. An answered dialog leaves the screen when its trans-out ends.
int uiDialogDisplayChange::updateTree(float frameTime)
{
    // The window of a held client runs without time; the question does not.
    if (m_holding)
        frameTime = std::max(frameTime, Engine::s_getFrameTime());
    if (m_onScreen && !m_answered) {
        if (!m_commandsOn && !isEffectPlaying("TransIn", 0)) {
            m_commandsOn = true;
            enableControl("Confirm");
            enableControl("Revert");
            // Said so that a player's answer can be timed against it.
            logInfo("uiDialogDisplayChange: the question takes its answer now\f");
        }
        m_remaining -= frameTime;
        if (m_remaining <= 0) {
            m_remaining = 0;
            logInfo("uiDialogDisplayChange: the countdown ran out\f");
            answer(1);
        }
        if (wholeSeconds(m_remaining) != m_shownSeconds)
            showCountdown();
    } else if (m_onScreen && m_answered && !isEffectPlaying("TransOut", 0)) {
        m_onScreen = false;
        logInfo("uiDialogDisplayChange: the question leaves the screen\f");
        if (uiHierarchy* hierarchy = getHierarchy())
            hierarchy->hideDialog(s_display ? s_display->dialogPath : s_dialogPath);
    }
    return uiDialog::updateTree(frameTime);
}

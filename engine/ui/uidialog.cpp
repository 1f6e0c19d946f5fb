/*
 * Keeps a dialog's controls in a doubly linked chain and its focus on a stack, and turns the focus
 * into input bindings on the client. Focus changes arrive at onFocusGained and onFocusLost, which
 * update the top stack entry and, while the dialog is active, the binding of the control's
 * context. Opening a menu can push a further entry, which popFocus later removes to uncover the
 * one beneath. The control classes are reached through the s_hooks table, so focus, shortcuts,
 * menus and commands do nothing until it is set. Shortcut items below the dialog go into a context
 * of its own under the shared navigation context.
 */
#include "engine/ui/uidialog.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "engine/common/hashtable.h"
#include "engine/common/str.h"
#include "engine/input/inpcontext.h"
#include "engine/input/inpsubsystem.h"
#include "engine/platform/log.h"
#include "engine/runtime/engine.h"
#include "engine/scene/objscenelayer.h"
#include "engine/ui/uidialogdisplaychange.h"
#include "engine/ui/uidialogtransition.h"
#include "engine/ui/uiview.h"

namespace {

// Null until s_setControlHooks runs. The pointer is kept, not the contents, so the table must
// outlive its use here.
const uiDialog::ControlHooks* s_hooks = nullptr;

struct ZOrderWord {
    const char* word;
    int32_t value;
};
// The values must match uiDialog::ZOrder, since s_gvcZOrder_Read writes them straight into
// m_zOrder.
static const ZOrderWord kZOrders[] = {{"TOP", 0}, {"BOTTOM", 1}, {"TOPMOST", 2}};

// The cast is unchecked: the widget passed in has to be a uiDialog.
uiDialog* dialogOf(uiWidget* widget)
{
    return static_cast<uiDialog*>(widget);
}

const uiView::DialogHooks kViewHooks = {
    &uiDialog::s_type,
    &uiDialogTransition::s_type,
    [](uiWidget* d) { return dialogOf(d)->zOrder(); },
    [](uiWidget* d) { return dialogOf(d)->takesFocus(); },
    [](uiWidget* d) { return dialogOf(d)->isActive(); },
    // The root view unbinds only the shared context; the dialog's own
    // context carries the shortcut items and goes with it.
    [](uiWidget* d) {
        uiDialog* dialog = dialogOf(d);
        // Deactivated first, so the focused control is told to drop its focus while the dialog's
        // own context is still bound.
        dialog->setActive(0);
        if (Engine* engine = Engine::s_instance())
            engine->unbindClientInputContext(dialog->getClientId(), dialog, dialog->ownInputContext());
    },
};

// Declared ahead because s_context takes the function as an argument while the function's body
// uses s_context.
void declareSharedContext();

// Every item is private: navigation is not a player's binding.
inpContext s_context(0, "uiDialog", nullptr, declareSharedContext);

void declareSharedContext()
{
    inpContext* c = &s_context;
    inpContext::addAction(c, "ControlPrev", nullptr, uiDialog::s_onControlPrev, "Keyboard.Shift+Keyboard.Tab", 1);
    inpContext::addAction(c, "ControlNext", nullptr, uiDialog::s_onControlNext, "Keyboard.Tab", 1);
    inpContext::addAxis(c, "ControlAxis", nullptr, uiDialog::s_onControlAxis, "Controller.LeftStick", 1);
    inpContext::addAction(c, "ControlUp", nullptr, uiDialog::s_onControlUp, "Keyboard.Up", 1);
    // addBinding names no item, so it must directly follow the addAction it extends: this one
    // gives ControlUp a second input.
    inpContext::addBinding(c, "Controller.DPad_Up");
    inpContext::addAction(c, "ControlDown", nullptr, uiDialog::s_onControlDown, "Keyboard.Down", 1);
    inpContext::addBinding(c, "Controller.DPad_Down");
    inpContext::addAction(c, "ControlLeft", nullptr, uiDialog::s_onControlLeft, "Keyboard.Left", 1);
    inpContext::addBinding(c, "Controller.DPad_Left");
    inpContext::addAction(c, "ControlRight", nullptr, uiDialog::s_onControlRight, "Keyboard.Right", 1);
    inpContext::addBinding(c, "Controller.DPad_Right");
}

// A null name counts as the empty one, so null matches an unnamed object.
bool sameName(const char* a, const char* b)
{
    return compareNames(a ? a : "", b ? b : "") == 0;
}

}  // namespace

void uiDialogDeclare(objType* t)
{
    t->addBool("TakeFocus", OBJ_OFFSET(uiDialog, m_takeFocus), true);
    t->addBool("CursorOnly", OBJ_OFFSET(uiDialog, m_cursorOnly), false);
    // No default: a refused word leaves the order as it was.
    t->addCustom("zOrder", OBJ_OFFSET(uiDialog, m_zOrder), &uiDialog::s_zOrderType, nullptr);
}

objType uiDialog::s_type("uiDialog", &uiFrame::s_type, objCreate<uiDialog>, uiDialogDeclare);

const gvCustomType uiDialog::s_zOrderType = {"ZOrderType", uiDialog::s_gvcZOrder_Read, uiDialog::s_gvcZOrder_Write,
    uiWidget::s_gvcCopyWord, uiWidget::s_gvcAlloc, uiWidget::s_gvcFree};

void uiDialog::s_setControlHooks(const ControlHooks* hooks)
{
    s_hooks = hooks;
}

const uiDialog::ControlHooks* uiDialog::s_controlHooks()
{
    return s_hooks;
}

void uiDialog::s_installViewHooks()
{
    uiView::s_setDialogHooks(&kViewHooks);
    // Dialog files name the dialog classes of the toolkit.
    objType::s_keepLinked({&uiDialogTransition::s_type, &uiDialogDisplayChange::s_type});
}

inpContext* uiDialog::s_sharedContext()
{
    return &s_context;
}

// Matches the word without regard to case: "bottom" stores 1. An unknown or null text returns 0
// and leaves the value untouched.
int uiDialog::s_gvcZOrder_Read(void* value, const char* text)
{
    for (const ZOrderWord& w : kZOrders)
        if (text && strcasecmp(w.word, text) == 0) {
            memcpy(value, &w.value, sizeof(w.value));
            return 1;
        }
    logError("uiDialog::s_gvcZOrder_Read(): Unknown ZOrder value: ^R%s^^!\f", text ? text : "");
    return 0;
}

// Returns a fresh copy of the word in MEM_MAIN, or null for a number outside the table. A null
// value pointer is written as 0, which gives "TOP".
char* uiDialog::s_gvcZOrder_Write(const void* value)
{
    int32_t v = 0;
    if (value)
        memcpy(&v, value, sizeof(v));
    for (const ZOrderWord& w : kZOrders)
        if (w.value == v)
            return strCopy(w.word, MEM_MAIN);
    logError("uiDialog::s_gvcZOrder_Write(): Unknown zOrder value: ^R%d^^!\f", v);
    return nullptr;
}

uiDialog::uiDialog()
    : m_takeFocus(true),
      m_cursorOnly(false),
      m_zOrder(ZORDER_TOP),
      m_autoFocus(false),
      m_stickFired(false),
      m_openMenu(nullptr),
      m_firstControl(nullptr),
      m_lastControl(nullptr),
      m_focus(nullptr),
      m_inputContext(nullptr),
      m_active(0)
{
}

uiDialog::~uiDialog()
{
    while (m_focus)
        freeTopEntry();
    // Controls below may still unlink themselves while they are deleted.
    while (m_firstControl) {
        ControlLink* next = m_firstControl->next;
        memFree(MEM_MAIN, m_firstControl);
        m_firstControl = next;
    }
    // With both ends of the chain null, linkOf finds nothing and a late unlinkControl returns at
    // once.
    m_lastControl = nullptr;
    detachSceneNodes();
}

// This is the shared navigation context; the one with the dialog's shortcuts comes from
// ownInputContext.
inpContext* uiDialog::getInputContext()
{
    return &s_context;
}

// ---- scene layers ----

objSceneLayerRoot* uiDialog::addSceneLayer(objSceneLayer* layer)
{
    // Global layers go on to uiFrame; the others stay in the dialog's own table.
    if (layer && layer->global())
        return uiFrame::addSceneLayer(layer);
    return _addSceneLayer(layer);
}

// The dialog's own table is asked first, so a layer in it hides one of the same name and group
// further out. An id of -1 means not found.
int32_t uiDialog::getSceneLayerId(const char* name, const char* group)
{
    const int32_t id = findSceneLayer(name, group);
    return id != -1 ? id : uiFrame::getSceneLayerId(name, group);
}

// ---- input context ----

void uiDialog::bindToClient(inpContext* context, inpListener* listener, int bind)
{
    Engine* engine = Engine::s_instance();
    if (!engine || !context)
        return;
    if (bind)
        engine->bindClientInputContext(getClientId(), listener, context);
    else
        engine->unbindClientInputContext(getClientId(), listener, context);
}

void uiDialog::_createInputContext()
{
    char name[inpContext::NAME_SIZE];
    // "Dialog_" takes 7 characters and the terminator 1, hence the 8. With a 32-byte buffer, 24
    // characters of the dialog's name would fit.
    std::snprintf(name, sizeof(name), "Dialog_%.*s", static_cast<int>(sizeof(name) - 8), getName());
    inpContext* context = new inpContext(0, name, &s_context);
    // Set before addContextItems, because addShortcutItems adds its actions through this member.
    m_inputContext = context;
    addContextItems(this);
    inpSubsystem* input = inpSubsystem::s_running();
    // Without a running input system, or when it refuses the context, the context is deleted here
    // and the dialog goes on without shortcuts.
    if (!input || !input->addContext(context)) {
        delete context;
        m_inputContext = nullptr;
    }
}

// Walks the widget tree depth first, starting with the object itself. Children that are not
// widgets are skipped together with what lies below them.
void uiDialog::addContextItems(Object* object)
{
    if (s_hooks && s_hooks->triggerType && object->getType()->isA(s_hooks->triggerType))
        addShortcutItems(static_cast<uiWidget*>(object));
    for (const ObjectNode* n = object->firstChildNode(); n; n = n->next)
        if (uiWidget* child = asWidget(n->child))
            addContextItems(child);
}

// Relies on addContextItems having checked s_hooks. Item children of a trigger become actions, and
// the binding children of such an item become further inputs for it.
void uiDialog::addShortcutItems(uiWidget* trigger)
{
    for (const ObjectNode* n = trigger->firstChildNode(); n; n = n->next) {
        Object* item = n->child;
        if (!item || !s_hooks->inputItemType || !item->getType()->isA(s_hooks->inputItemType))
            continue;
        const int isPrivate = s_hooks->isItemPrivate(item);
        // A private item may go unnamed; another one is logged and skipped, and the loop carries
        // on with the next.
        if (!item->getName()[0] && !isPrivate) {
            logError("uiDialog::_addContextItems( ^Y%s^^): Unnamed context item not added.\f", trigger->getName());
            continue;
        }
        inpContext::addAction(m_inputContext, item->getName(), nullptr, s_onShortcut, nullptr, isPrivate);
        for (const ObjectNode* b = item->firstChildNode(); b; b = b->next) {
            Object* binding = b->child;
            if (!binding || !s_hooks->inputBindingType || !binding->getType()->isA(s_hooks->inputBindingType))
                continue;
            if (const char* text = s_hooks->getBindingText(binding))
                inpContext::addBinding(m_inputContext, text);
        }
        // Takes the context and no item, so it must come before the next addAction. The target set
        // here is what s_onShortcut reads back to find the control.
        inpContext::setItemTarget(m_inputContext, trigger);
    }
}

// Returns 1 once the trigger hook has run, whatever that hook returns, and 0 when the item has no
// target or its control is disabled.
int uiDialog::s_onShortcut(int, inpListener*, inpItem* item, int value)
{
    uiWidget* control = item ? static_cast<uiWidget*>(item->target) : nullptr;
    if (!control || !s_hooks || s_hooks->isEnabled(control) != 1)
        return 0;
    s_hooks->trigger(control, value);
    return 1;
}

// ---- activity and focus ----

uiDialog::FocusEntry* uiDialog::pushFocusEntry()
{
    // memAlloc gives raw memory, so the fields are filled by hand; a new field needs its line here
    // too.
    FocusEntry* entry = static_cast<FocusEntry*>(memAlloc(MEM_MAIN, sizeof(FocusEntry)));
    entry->control = nullptr;
    entry->bound = 0;
    entry->next = m_focus;
    m_focus = entry;
    return entry;
}

// Removes the entry without unbinding anything. Where a control holds the focus, call setFocus(0)
// first, as popFocus does.
void uiDialog::freeTopEntry()
{
    FocusEntry* entry = m_focus;
    if (!entry)
        return;
    m_focus = entry->next;
    memFree(MEM_MAIN, entry);
}

// Entries whose control is null count as well, since losing the focus empties an entry without
// removing it.
int uiDialog::focusDepth() const
{
    int depth = 0;
    for (const FocusEntry* e = m_focus; e; e = e->next)
        ++depth;
    return depth;
}

void uiDialog::setActive(int value)
{
    uiWidget* focused = focusedControl();
    if (focused && focused->getInputContext()) {
        if (value) {
            // Marked, so that losing the focus later unbinds what is bound here.
            bindToClient(focused->getInputContext(), focused, 1);
            m_focus->bound = 1;
            focused->setFocus(1);
        } else {
            focused->setFocus(0);
        }
    }
    // Changed last, so code reached from setFocus above still sees the old state. On activation
    // onFocusGained therefore does not bind a second time.
    m_active = value ? (m_active | 1) : (m_active & ~1);
}

// Looks at neither the focusable flag nor visibility, unlike isFocusableControl: a control left
// out of key navigation can still take the focus.
int uiDialog::acceptsFocus(uiWidget* control) const
{
    return control && s_hooks && control->getType()->isA(s_hooks->controlType) && s_hooks->isEnabled(control) == 1 &&
        control->getInputContext();
}

// In an inactive dialog the control is merely recorded in the top entry, unbound; setActive binds
// it later.
void uiDialog::onFocusGained(uiWidget* control)
{
    uiWidget* focused = focusedControl();
    if (isActive()) {
        if (control == focused)
            return;
        if (focused && focused->getInputContext()) {
            // An ordinary control gives up the focus but its entry stays for reuse, while the open
            // menu's entry is removed as a whole. A menu with STATE_SELECT_HELD set is not told to
            // drop its focus.
            if (focused != m_openMenu) {
                focused->setFocus(0);
                if (m_focus)
                    m_focus->control = nullptr;
            } else if (!(focused->stateBits() & STATE_SELECT_HELD)) {
                focused->setFocus(0);
                freeTopEntry();
            }
        }
    }
    if (!acceptsFocus(control))
        return;
    FocusEntry* entry = m_focus ? m_focus : pushFocusEntry();
    entry->control = control;
    if (isActive()) {
        entry->bound = 1;
        bindToClient(control->getInputContext(), control, 1);
    }
}

// Acts just on the control in the top entry; a report from a control further down the stack is
// ignored. The entry itself stays, emptied, until it is popped.
void uiDialog::onFocusLost(uiWidget* control)
{
    if (!m_focus || m_focus->control != control || !control->getInputContext())
        return;
    if (m_openMenu == control)
        m_openMenu = nullptr;
    // The bound mark pairs each unbind with an earlier bind; a control focused while the dialog
    // was inactive has nothing to undo.
    if (m_focus->bound) {
        bindToClient(control->getInputContext(), control, 0);
        m_focus->bound = 0;
    }
    m_focus->control = nullptr;
}

// Mode 0 focuses the first focusable control of the chain if none has the focus, except in a
// cursor-only dialog. Another mode takes the focus away again, but just when m_autoFocus says it
// was given here.
void uiDialog::updatePointerMode(int pointerMode)
{
    if (!isActive())
        return;
    if (pointerMode == 0) {
        if (focusedControl() || m_cursorOnly)
            return;
        for (ControlLink* l = m_firstControl; l; l = l->next)
            if (isFocusableControl(l->control)) {
                l->control->setFocus(1);
                m_autoFocus = true;
                return;
            }
        return;
    }
    uiWidget* focused = focusedControl();
    if (focused && focused->getInputContext() && m_autoFocus) {
        focused->setFocus(0);
        m_autoFocus = false;
    }
}

uiWidget* uiDialog::getControlAt(float x, float y, int descend, int convert)
{
    // The open menu is tried first because it lies over the dialog. The point is carried into the
    // menu's space, and a miss there falls through to the ordinary search.
    if (m_openMenu) {
        float m[16];
        m_openMenu->getInverseMatrixToAncestor(this, m);
        float p[2] = {m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13]};
        // Scales back by the matrix's last element: with m[15] at 2, (10, 6) becomes (5, 3). Zero
        // is left out to avoid a division by it.
        if (m[15] != 1.0f && m[15] != 0.0f) {
            p[0] /= m[15];
            p[1] /= m[15];
        }
        if (uiWidget* found = m_openMenu->getControlAt(p[0], p[1], 1, 0))
            return found;
    }
    return uiFrame::getControlAt(x, y, descend, convert);
}

// ---- control chain ----

uiDialog::ControlLink* uiDialog::linkOf(const uiWidget* control) const
{
    for (ControlLink* l = m_firstControl; l; l = l->next)
        if (l->control == control)
            return l;
    return nullptr;
}

// Appends at the tail; null and controls already in the chain are ignored, so linking twice is
// harmless.
void uiDialog::linkControl(uiWidget* control)
{
    if (!control || linkOf(control))
        return;
    ControlLink* link = static_cast<ControlLink*>(memAlloc(MEM_MAIN, sizeof(ControlLink)));
    link->control = control;
    link->prev = m_lastControl;
    link->next = nullptr;
    (m_lastControl ? m_lastControl->next : m_firstControl) = link;
    m_lastControl = link;
}

// A control that leaves must not stay focused or open through stale pointers.
void uiDialog::unlinkControl(uiWidget* control)
{
    ControlLink* link = linkOf(control);
    if (!link)
        return;
    (link->prev ? link->prev->next : m_firstControl) = link->next;
    (link->next ? link->next->prev : m_lastControl) = link->prev;
    memFree(MEM_MAIN, link);
    // The whole stack is searched, not just the top, since a control under an open menu may be the
    // one leaving. Its entries are emptied but kept, so the depth does not change.
    for (FocusEntry* e = m_focus; e; e = e->next)
        if (e->control == control) {
            if (e->bound)
                bindToClient(control->getInputContext(), control, 0);
            e->control = nullptr;
            e->bound = 0;
        }
    if (m_openMenu == control)
        m_openMenu = nullptr;
}

uiWidget* uiDialog::firstControl() const
{
    return m_firstControl ? m_firstControl->control : nullptr;
}

uiWidget* uiDialog::lastControl() const
{
    return m_lastControl ? m_lastControl->control : nullptr;
}

// The visibility walk starts at the control itself and stops before the dialog, so whether the
// dialog is visible plays no part.
int uiDialog::isFocusableControl(uiWidget* control) const
{
    if (!control || !s_hooks || !control->getInputContext() || s_hooks->isEnabled(control) != 1 ||
        s_hooks->isFocusable(control) != 1)
        return 0;
    // A control in a hidden frame is hidden too: the keys must not land on
    // a button the player cannot see and press it.
    for (const Object* o = control; o && o != this; o = o->getParent())
        if (o->getType()->isA(&uiWidget::s_type) && !static_cast<const uiWidget*>(o)->isVisible())
            return 0;
    return 1;
}

// Searches to the end of the chain, then from its start up to the focused control. With A, B, C
// and B focused it tries C, then A. A null or unlinked control means a search of the whole chain;
// null comes back when no other control qualifies.
uiWidget* uiDialog::nextControl(uiWidget* focused)
{
    ControlLink* from = focused ? linkOf(focused) : nullptr;
    for (ControlLink* l = from ? from->next : nullptr; l; l = l->next)
        if (isFocusableControl(l->control))
            return l->control;
    for (ControlLink* l = m_firstControl; l && l != from; l = l->next)
        if (isFocusableControl(l->control))
            return l->control;
    return nullptr;
}

// The mirror of nextControl: with A, B, C and B focused it tries A, then C.
uiWidget* uiDialog::prevControl(uiWidget* focused)
{
    ControlLink* from = focused ? linkOf(focused) : nullptr;
    for (ControlLink* l = from ? from->prev : nullptr; l; l = l->prev)
        if (isFocusableControl(l->control))
            return l->control;
    for (ControlLink* l = m_lastControl; l && l != from; l = l->prev)
        if (isFocusableControl(l->control))
            return l->control;
    return nullptr;
}

// ---- menus and focus layers ----

uiWidget* uiDialog::findMenu(const char* name)
{
    if (!s_hooks || !s_hooks->menuType)
        return nullptr;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next)
        if (n->child && n->child->getType()->isA(s_hooks->menuType) && sameName(n->child->getName(), name))
            return static_cast<uiWidget*>(n->child);
    return nullptr;
}

int uiDialog::popFocus()
{
    if (!m_focus)
        return 0;
    uiWidget* control = m_focus->control;
    // A control with STATE_SELECT_HELD set refuses the pop, which also stops clearFocus and
    // closeOpenMenu.
    if (control && (control->stateBits() & STATE_SELECT_HELD))
        return 0;
    // Must come before freeTopEntry: onFocusLost compares the control with the top entry, and
    // would leave its context bound if that entry were already gone.
    if (control)
        control->setFocus(0);
    freeTopEntry();
    return 1;
}

void uiDialog::clearFocus()
{
    while (popFocus())
        ;
}

// Closes the open popup; → 0 when a pop is refused.
int uiDialog::closeOpenMenu()
{
    // popFocus does not clear m_openMenu itself; the loop ends once onFocusLost has done so,
    // popping layers above the menu on the way.
    while (m_openMenu)
        if (!popFocus())
            return 0;
    return 1;
}

// Shows the popup and gives it a focus layer of its own.
void uiDialog::showMenu(uiWidget* menu)
{
    menu->setVisible(1);
    if (menu->getInputContext() && s_hooks && s_hooks->isEnabled(menu) == 1 && menu->isVisible()) {
        // Pushed before setFocus, so onFocusGained finds an empty top entry. The control beneath
        // then keeps its focus and its binding while the menu is open.
        pushFocusEntry();
        menu->setFocus(1);
    }
}

int uiDialog::openMenuObject(uiWidget* menu)
{
    if (!menu || !closeOpenMenu())
        return 0;
    m_openMenu = menu;
    showMenu(menu);
    return 1;
}

// With keep set, the menu is stacked over what is open and m_openMenu stays as it was, so
// getControlAt gives the new menu no precedence.
int uiDialog::openMenu(const char* name, const float* position, int keep)
{
    uiWidget* menu = findMenu(name);
    if (!menu)
        return 0;
    if (!keep) {
        if (!closeOpenMenu())
            return 0;
        m_openMenu = menu;
    }
    // s_hooks needs no check here, since findMenu returns null without it.
    if (s_hooks->clearSelection)
        s_hooks->clearSelection(menu);
    menu->setPosition(position);
    menu->updateLocalMatrix();
    showMenu(menu);
    return 1;
}

// ---- commands ----

template <class F> void uiDialog::forEachTrigger(F f)
{
    if (!s_hooks || !s_hooks->triggerType)
        return;
    for (ControlLink* l = m_firstControl; l; l = l->next)
        if (l->control->getType()->isA(s_hooks->triggerType))
            f(l->control, s_hooks->getCommand(l->control));
}

// Goes by object name, not by command, and affects each trigger in the chain with that name.
void uiDialog::enableControl(const char* name)
{
    forEachTrigger([&](uiWidget* c, const char*) {
        if (sameName(c->getName(), name))
            s_hooks->setCommandEnabled(c, 1);
    });
}

void uiDialog::disableControl(const char* name)
{
    forEachTrigger([&](uiWidget* c, const char*) {
        if (sameName(c->getName(), name))
            s_hooks->setCommandEnabled(c, 0);
    });
}

// One enabled trigger is enough: if two carry the same command and one is disabled, the result is
// still 1.
int uiDialog::isCommandEnabled(const char* text)
{
    int enabled = 0;
    forEachTrigger([&](uiWidget* c, const char* command) {
        if (command && sameName(command, text) && s_hooks->isEnabled(c) == 1)
            enabled = 1;
    });
    return enabled;
}

void uiDialog::disableAllCommands()
{
    forEachTrigger([&](uiWidget* c, const char* command) {
        // Triggers with a null or empty command keep their state.
        if (command && command[0])
            s_hooks->setCommandEnabled(c, 0);
    });
}

// Changes visibility and leaves the enabled state alone, so a shown control may still be disabled.
void uiDialog::showCommand(const char* text)
{
    forEachTrigger([&](uiWidget* c, const char* command) {
        if (command && sameName(command, text))
            c->setVisible(1);
    });
}

// A hidden control also drops out of key navigation, because isFocusableControl rejects it.
void uiDialog::hideCommand(const char* text)
{
    forEachTrigger([&](uiWidget* c, const char* command) {
        if (command && sameName(command, text))
            c->setVisible(0);
    });
}

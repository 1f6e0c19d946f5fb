/*
 * Runs the root of an interface tree: it caches dialogs by path, shows and hides them through a
 * queue, and decides which dialog has focus and which widgets are hovered. A dialog has to be
 * loaded into the cache before it can be shown. Show and hide requests may come from other threads
 * and wait in the queue until the owning thread walks it, at once for its own requests or at the
 * start of the next frame. Walking the queue puts dialogs into the root view or takes them out,
 * then picks the focus dialog again. Separate locks guard the cache, the queue, the view and the
 * focus with its hover stack. Unloaded dialogs are deleted on the owning thread only.
 */
#include "engine/ui/uihierarchy.h"

#include <cfloat>
#include <cstring>

#include "engine/input/inpmanager.h"
#include "engine/platform/log.h"
#include "engine/runtime/enclientlocal.h"
#include "engine/runtime/engine.h"
#include "engine/scene/objscene.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uiview.h"

namespace {

// Stands for a pointer that has not been placed yet, far outside the screen, so that it does not
// hover something at the origin.
const float kNoPointer = -FLT_MAX;
uiHierarchy::DialogShownHook s_dialogShownHook = nullptr;

}  // namespace

objType uiHierarchy::s_type("uiHierarchy", &uiContainer::s_type, objCreate<uiHierarchy>);

void uiHierarchy::s_setDialogShownHook(DialogShownHook hook)
{
    s_dialogShownHook = hook;
}

uiHierarchy::DialogShownHook uiHierarchy::s_getDialogShownHook()
{
    return s_dialogShownHook;
}

uiHierarchy::uiHierarchy()
    : m_dispatchNext(nullptr),
      m_clientId(-1),
      m_pointerMode(true),
      m_keysMode(false),
      m_hoverTop(nullptr),
      m_cache(CACHE_BUCKETS, CACHE_NODES),
      m_focusDialog(nullptr),
      m_rootView(nullptr),
      m_firstCommand(nullptr),
      m_lastCommand(nullptr),
      m_released(nullptr),
      m_captureWidget(nullptr),
      m_rootViewOriginKept(false),
      m_owner(std::this_thread::get_id())
{
    m_pointerPosition[0] = m_pointerPosition[1] = kNoPointer;
    m_screenSize[0] = m_screenSize[1] = 0.0f;
    memset(m_rootViewOrigin, 0, sizeof(m_rootViewOrigin));
    // The hierarchy is the bottom entry of its own hover stack. popHover() refuses to remove it,
    // and pushHover() neither hovers it nor binds a context for it, so no client is needed yet.
    pushHover(this);
}

// Takes things down in order of who points at whom: cursors, device callbacks and hover entries go
// before the dialogs they may refer to, and dialogs waiting for deletion go last.
uiHierarchy::~uiHierarchy()
{
    // The head is read anew on each pass, so the loop relies on dropCursor() unlinking the node.
    while (CursorList::Node* node = m_cursors.head())
        dropCursor(node, nullptr);
    // setClient() registered this object with the input manager, which would otherwise call back
    // into a destroyed hierarchy.
    if (Engine* engine = Engine::s_instance())
        if (enClientLocal* client = m_clientId != -1 ? engine->getClient(m_clientId) : nullptr)
            if (inpManager* input = client->getInputManager())
                input->setDeviceCallbacks(nullptr, nullptr, nullptr);
    m_focusLock.lock();
    popHoverToRoot();
    // Only the hierarchy's own entry is left, which popHover() does not free.
    memFree(MEM_OBJECT, m_hoverTop);
    m_hoverTop = nullptr;
    m_focusDialog = nullptr;
    m_focusLock.unlock();

    m_cacheLock.lock();
    for (int i = 0; i < m_cache.pool().total(); ++i) {
        Cache::Node* node = m_cache.nodeAt(i);
        if (!node)
            continue;
        // Cached dialogs are deleted whatever their reference count, so references still held
        // elsewhere end here.
        delete node->value->dialog;
        memFree(MEM_MAIN, node->value);
        node->value = nullptr;
    }
    m_cache.clear(0);
    m_cacheLock.unlock();

    m_queueLock.lock();
    while (m_firstCommand) {
        SceneCommand* next = m_firstCommand->next;
        // Requests still waiting are freed without being carried out.
        objScene::s_freeSceneCommand(m_firstCommand);
        m_firstCommand = next;
    }
    m_lastCommand = nullptr;
    m_queueLock.unlock();
    // m_focusDialog is null by now, so detaching these dialogs takes neither focus branch and does
    // not choose a new focus dialog.
    deleteReleased();
}

// The position is a fraction of the root view: preUpdate() multiplies it by the logical size, so
// 0.5 on a view 1920 wide becomes 960.
void uiHierarchy::setPointerPosition(float x, float y)
{
    m_pointerPosition[0] = x;
    m_pointerPosition[1] = y;
}

void uiHierarchy::bindToClient(inpListener* listener, inpContext* context, int bind)
{
    Engine* engine = Engine::s_instance();
    // A widget without an input context passes null here and nothing is bound, so callers need not
    // check.
    if (!engine || !context)
        return;
    if (bind)
        engine->bindClientInputContext(m_clientId, listener, context);
    else
        engine->unbindClientInputContext(m_clientId, listener, context);
}

// ---- dialog cache ----

uiDialog* uiHierarchy::cachedDialog(const char* path)
{
    if (!path)
        return nullptr;
    // Callers may already hold the queue lock, as the queue walk does. Code holding the cache lock
    // must therefore not wait for the queue lock, or two threads could block each other.
    MutexLock lock(m_cacheLock);
    uiDialogCacheEntry* entry = m_cache.find(path);
    return entry ? entry->dialog : nullptr;
}

int uiHierarchy::cachedReferences(const char* path)
{
    // -1 means not cached; a cached dialog has at least one reference.
    if (!path)
        return -1;
    MutexLock lock(m_cacheLock);
    uiDialogCacheEntry* entry = m_cache.find(path);
    return entry ? entry->references : -1;
}

uiDialog* uiHierarchy::loadDialog(const char* path)
{
    // Each successful call adds one reference, whether the dialog was cached or read from file,
    // and needs one unloadDialog() in return.
    if (!path)
        return nullptr;
    m_cacheLock.lock();
    if (uiDialogCacheEntry* entry = m_cache.find(path)) {
        ++entry->references;
        uiDialog* dialog = entry->dialog;
        m_cacheLock.unlock();
        return dialog;
    }
    m_cacheLock.unlock();

    // The file is read without locks, so loader threads do not stall the frame.
    Object* root = Object::load(path, nullptr, 0, nullptr);
    if (!root)
        return nullptr;
    // A file whose root is some other type is discarded before the cast below.
    if (!root->getType()->isA(&uiDialog::s_type)) {
        delete root;
        return nullptr;
    }
    uiDialog* dialog = static_cast<uiDialog*>(root);

    MutexLock lock(m_cacheLock);
    // Two threads loading one path keep one dialog: the later copy goes.
    if (uiDialogCacheEntry* entry = m_cache.find(path)) {
        ++entry->references;
        delete dialog;
        return entry->dialog;
    }
    uiDialogCacheEntry* entry = static_cast<uiDialogCacheEntry*>(memAlloc(MEM_MAIN, sizeof(uiDialogCacheEntry)));
    entry->dialog = dialog;
    entry->references = 1;
    // Done before the entry can be found in the cache, so another thread does not receive the
    // dialog without its input context. A discarded second copy never gets one.
    dialog->_createInputContext();
    // On failure nothing is kept and no reference is counted, so the caller has nothing to unload.
    if (m_cache.insert(path, entry) == -1) {
        logError("uiHierarchy::loadDialog(): Failed to cache ^Y%s^^.\f", path);
        memFree(MEM_MAIN, entry);
        delete dialog;
        return nullptr;
    }
    return dialog;
}

// Gives back one reference and returns how many are left. 0 means either that the last one went or
// that the path was not cached.
int uiHierarchy::unloadDialog(const char* path)
{
    if (!path)
        return 0;
    m_cacheLock.lock();
    uiDialogCacheEntry* entry = m_cache.find(path);
    if (!entry) {
        m_cacheLock.unlock();
        return 0;
    }
    if (--entry->references > 0) {
        const int left = entry->references;
        m_cacheLock.unlock();
        return left;
    }
    // Once the path is out of the cache no lookup can hand the dialog out again, so the rest runs
    // without the cache lock.
    m_cache.remove(path);
    m_cacheLock.unlock();

    uiDialog* dialog = entry->dialog;
    memFree(MEM_MAIN, entry);
    dropQueuedShows(dialog);
    // Deletion changes focus, hover and the view, so another thread only puts the dialog on the
    // released list. The owning thread deletes it at the end of its next processCommands().
    if (onOwningThread()) {
        deleteDialog(dialog);
        return 0;
    }
    // The frame may be walking the dialog right now.
    Released* released = static_cast<Released*>(memAlloc(MEM_MAIN, sizeof(Released)));
    released->dialog = dialog;
    MutexLock lock(m_queueLock);
    released->next = m_released;
    m_released = released;
    return 0;
}

void uiHierarchy::deleteDialog(uiDialog* dialog)
{
    // Detaching first clears the focus, the hover entries and the cursors that could still point
    // at the dialog.
    _detachDialog(dialog);
    delete dialog;
}

void uiHierarchy::deleteReleased()
{
    m_queueLock.lock();
    // The whole list is taken in one step, so dialogs released meanwhile start a new list and wait
    // for the next call.
    Released* list = m_released;
    m_released = nullptr;
    m_queueLock.unlock();
    while (list) {
        Released* next = list->next;
        deleteDialog(list->dialog);
        memFree(MEM_MAIN, list);
        list = next;
    }
}

// Called with the queue lock held.
void uiHierarchy::releaseCommand(SceneCommand* previous, SceneCommand* command)
{
    (previous ? previous->next : m_firstCommand) = command->next;
    // When the tail goes, the tail moves back to the command before it, or to null if the queue is
    // now empty, which is what queueCommand() tests to append.
    if (m_lastCommand == command)
        m_lastCommand = previous;
    objScene::s_freeSceneCommand(command);
}

// A queued show keeps the dialog's address for path lookups; it must not
// outlive the dialog.
void uiHierarchy::dropQueuedShows(const Object* dialog)
{
    MutexLock lock(m_queueLock);
    SceneCommand* previous = nullptr;
    for (SceneCommand* c = m_firstCommand; c;) {
        // Read before the command may be freed. The previous pointer moves on only past commands
        // that stay.
        SceneCommand* next = c->next;
        if (c->kind == SC_SHOW_DIALOG && c->object == dialog) {
            releaseCommand(previous, c);
        } else {
            previous = c;
        }
        c = next;
    }
}

// → 1 when a hide of the dialog was waiting in the queue.
int uiHierarchy::dropQueuedHides(const uiDialog* dialog)
{
    MutexLock lock(m_queueLock);
    int dropped = 0;
    SceneCommand* previous = nullptr;
    for (SceneCommand* c = m_firstCommand; c;) {
        SceneCommand* next = c->next;
        // A hide is queued without its dialog's address, so it is matched by looking its path up
        // in the cache.
        if (c->kind == SC_HIDE_DIALOG && cachedDialog(c->name) == dialog) {
            releaseCommand(previous, c);
            dropped = 1;
        } else {
            previous = c;
        }
        c = next;
    }
    return dropped;
}

// ---- requests and the queue ----

void uiHierarchy::queueCommand(uint32_t kind, const char* path, Object* dialog)
{
    SceneCommand* command = objScene::s_allocateSceneCommand();
    if (!command)
        return;
    command->kind = kind;
    command->name = path;
    command->object = dialog;
    command->next = nullptr;
    MutexLock lock(m_queueLock);
    (m_lastCommand ? m_lastCommand->next : m_firstCommand) = command;
    m_lastCommand = command;
}

int uiHierarchy::queuedCommands()
{
    MutexLock lock(m_queueLock);
    int count = 0;
    for (SceneCommand* c = m_firstCommand; c; c = c->next)
        ++count;
    return count;
}

// Returns 1 when a show was queued or a waiting hide was cancelled, and 0 when the dialog is not
// loaded or is already shown with no hide waiting.
int uiHierarchy::showDialog(const char* path)
{
    uiDialog* dialog = cachedDialog(path);
    if (!dialog)
        return 0;
    // The parent is set and cleared under the view lock, so it is read under it too.
    m_viewLock.lock();
    const bool shown = dialog->getParent() != nullptr;
    m_viewLock.unlock();
    if (shown) {
        // A hide then a show of the same dialog (a state entered again with
        // its dialog) keeps it: the hide may be waiting as the last TOP
        // dialog and would otherwise take it off with the next dialog shown.
        return dropQueuedHides(dialog) ? 1 : 0;
    }
    queueCommand(SC_SHOW_DIALOG, path, dialog);
    if (onOwningThread())
        processCommands();
    return 1;
}

int uiHierarchy::hideDialog(const char* path)
{
    // Queued without checking the path: a hide for a dialog that is not cached is dropped by
    // detachDialog().
    queueCommand(SC_HIDE_DIALOG, path, nullptr);
    if (onOwningThread())
        processCommands();
    return 1;
}

void uiHierarchy::processCommands()
{
    // Held for the whole walk, while deleteReleased() and requests made by a show hook lock it
    // again on the same thread, so this must be a recursive lock.
    MutexLock lock(m_queueLock);
    // A show hook that requests another dialog appends to this walk instead
    // of starting a second one over the same links.
    static thread_local const uiHierarchy* s_running = nullptr;
    if (s_running == this)
        return;
    // Kept and restored at the end, so that walking another hierarchy's queue from within this
    // walk does not clear the guard for this one.
    const uiHierarchy* outer = s_running;
    s_running = this;
    SceneCommand* previous = nullptr;
    for (SceneCommand* c = m_firstCommand; c;) {
        // A handler that returns 0 leaves its command in the queue. Take dialog A alone on screen,
        // then hide A and show B: the hide finds no other dialog and stays, B is attached, and the
        // next walk takes A off.
        int consumed = 1;
        if (c->kind == SC_SHOW_DIALOG)
            consumed = attachDialog(c) == 1;
        else if (c->kind == SC_HIDE_DIALOG)
            consumed = detachDialog(c) != 0;
        // Read only after the command has run, because its hook may have appended a command behind
        // what was the last one.
        SceneCommand* next = c->next;
        if (consumed) {
            releaseCommand(previous, c);
        } else {
            previous = c;
        }
        c = next;
    }
    s_running = outer;
    if (onOwningThread())
        deleteReleased();
}

int uiHierarchy::attachDialog(SceneCommand* command)
{
    // The dialog may have been unloaded since the request; the command is then used up without
    // effect.
    uiDialog* dialog = cachedDialog(command->name);
    if (!dialog)
        return 1;
    {
        MutexLock lock(m_viewLock);
        if (dialog->getParent())
            return 1;
        if (m_rootView)
            m_rootView->insertDialog(dialog);
    }
    // Called after the view lock is released, but with the dialog already in the view.
    if (s_dialogShownHook && m_rootView)
        s_dialogShownHook(command->name);
    MutexLock lock(m_focusLock);
    // The new dialog may take over the focus, so the choice is made again after each dialog is
    // attached.
    _chooseFocusDialog();
    return 1;
}

int uiHierarchy::detachDialog(SceneCommand* command)
{
    uiDialog* dialog = cachedDialog(command->name);
    if (!dialog)
        return 1;
    {
        MutexLock lock(m_viewLock);
        // The last TOP or BOTTOM dialog waits for the next one to be shown.
        if (!m_rootView || m_rootView->countOtherDialogs(dialog) == 0)
            return 0;
    }
    // The view lock has been released by now; _detachDialog() takes the focus and view locks one
    // after the other, not nested.
    _detachDialog(dialog);
    return 1;
}

void uiHierarchy::_detachDialog(uiDialog* dialog)
{
    // No touch may go on reaching a dialog that left the screen, or one
    // about to be deleted.
    releaseCursorsWithin(dialog);
    m_focusLock.lock();
    // Deactivates the dialog and unbinds its context while it is still in the tree. m_focusDialog
    // stays set, so the check at the end knows that a successor is needed.
    if (dialog == m_focusDialog) {
        dialog->setActive(0);
        popHoverToRoot();
        bindToClient(dialog, dialog->ownInputContext(), 0);
    }
    m_focusLock.unlock();

    dialog->detachSceneNodes();

    m_viewLock.lock();
    // A dialog that was loaded but not shown has no parent here and is left alone.
    if (m_rootView && dialog->getParent() == m_rootView)
        m_rootView->removeDialog(dialog);
    m_viewLock.unlock();

    MutexLock lock(m_focusLock);
    // The successor is picked only after the dialog has left the view, or it could be picked
    // again. The comparison is repeated because the focus lock was released in between.
    if (dialog == m_focusDialog) {
        m_focusDialog = nullptr;
        _chooseFocusDialog();
    }
}

// Expects the focus lock to be held. The hover stack is emptied down to the hierarchy first, since
// its entries belong to the previous choice, and the picked dialog becomes the first entry above
// it.
void uiHierarchy::_chooseFocusDialog()
{
    popHoverToRoot();
    if (!m_rootView) {
        m_focusDialog = nullptr;
        return;
    }
    uiWidget* picked = m_rootView->pickFocusDialog();
    m_focusDialog = nullptr;
    if (!picked)
        return;
    uiDialog* candidate = static_cast<uiDialog*>(picked);
    bindToClient(candidate, candidate->ownInputContext(), 1);
    m_focusDialog = candidate;
    pushHover(candidate);
    // The held state set here is cleared again by popHoverToRoot().
    candidate->setHeld(1);
    candidate->setActive(1);
}

// ---- hover stack ----

void uiHierarchy::pushHover(uiWidget* widget)
{
    // The newest entry is the head of the list: next leads down towards the hierarchy, prev up
    // towards the top.
    HoverEntry* entry = static_cast<HoverEntry*>(memAlloc(MEM_OBJECT, sizeof(HoverEntry)));
    entry->widget = widget;
    entry->next = m_hoverTop;
    entry->prev = nullptr;
    if (m_hoverTop)
        m_hoverTop->prev = entry;
    m_hoverTop = entry;
    if (widget == this)
        return;
    widget->setHover(1);
    bindToClient(widget, widget->getHoverInputContext(), 1);
}

void uiHierarchy::popHover()
{
    HoverEntry* top = m_hoverTop;
    if (!top || top->widget == this)
        return;
    // The widget may have lost its hover state already; its context was bound on pushing and is
    // unbound either way.
    if (top->widget->isHovered())
        top->widget->setHover(0);
    bindToClient(top->widget, top->widget->getHoverInputContext(), 0);
    m_hoverTop = top->next;
    if (m_hoverTop)
        m_hoverTop->prev = nullptr;
    memFree(MEM_OBJECT, top);
}

void uiHierarchy::popHoverToRoot()
{
    // The null check matters during destruction, when even the bottom entry is gone.
    while (m_hoverTop && m_hoverTop->widget != this) {
        if (m_hoverTop->widget->stateBits() & STATE_HELD)
            m_hoverTop->widget->setHeld(0);
        popHover();
    }
}

int uiHierarchy::hoverDepth() const
{
    // The hierarchy's own entry counts, so a stack with nothing hovered has a depth of 1.
    int depth = 0;
    for (const HoverEntry* e = m_hoverTop; e; e = e->next)
        ++depth;
    return depth;
}

void uiHierarchy::setHover(int hover)
{
    if (hover) {
        bindToClient(this, s_cursorContext(), 1);
    } else {
        {
            MutexLock lock(m_focusLock);
            // Widgets above the hierarchy lose their hover and contexts before the hierarchy gives
            // up its cursor context and its own hover.
            popHoverToRoot();
        }
        bindToClient(this, s_cursorContext(), 0);
    }
    uiContainer::setHover(hover);
}

// ---- tree ----

int uiHierarchy::addChild(Object* child, Object* after)
{
    // A view named "Content" becomes the root view that dialogs are inserted into. Its name is
    // cleared before the base class adds it, so it enters the tree unnamed.
    if (child && child->getType()->isA(&uiView::s_type) && compareNames(child->getName(), "Content") == 0) {
        m_rootView = static_cast<uiView*>(child);
        // Makes the next setScreenSize() take the starting position from the new view.
        m_rootViewOriginKept = false;
        MutexLock lock(m_focusLock);
        pushHover(m_rootView);
        m_rootView->setName("");
    }
    return uiContainer::addChild(child, after);
}

int uiHierarchy::_findChild(Object** result, const objType* type, const char* path, int depth, int log)
{
    // Logging is off here because the name may still turn up in a queued dialog; the error is
    // reported below, once and only at the outermost level.
    if (Object::_findChild(result, type, path, depth, 0))
        return 1;
    {
        // A dialog whose show is still queued is found as if it were shown.
        MutexLock lock(m_queueLock);
        for (SceneCommand* c = m_firstCommand; c; c = c->next)
            if (c->kind == SC_SHOW_DIALOG && c->object && c->object->_findPath(result, type, path, depth + 1, 0))
                return 1;
    }
    if (depth == 0 && log)
        logError("Object::_findChild(): Unknown name: ^R%s^^\f", path);
    return 0;
}

void uiHierarchy::_postLoad(GVFileIter* cursor)
{
    uiContainer::_postLoad(cursor);
    // A size given before the root view existed was only stored. With the view loaded it can now
    // be applied.
    if (m_screenSize[0] != 0.0f || m_screenSize[1] != 0.0f) {
        const float size[2] = {m_screenSize[0], m_screenSize[1]};
        setScreenSize(size);
    }
}

objSceneLayerRoot* uiHierarchy::addSceneLayer(objSceneLayer* layer)
{
    return _addSceneLayer(layer);
}

int32_t uiHierarchy::getSceneLayerId(const char* name, const char* group)
{
    const int32_t id = findSceneLayer(name, group);
    if (id == -1) {
        const bool grouped = group && group[0];
        logError("uiHierarchy::getSceneLayerId(): Could not find ^B%s%s%s^^ in table.\f", grouped ? group : "",
            grouped ? ":" : "", name ? name : "");
    }
    return id;
}

uiWidget* uiHierarchy::getTransitionDialog()
{
    MutexLock lock(m_viewLock);
    return m_rootView ? m_rootView->getTransitionDialog() : nullptr;
}

Object* uiHierarchy::findControl(const char* path)
{
    // Without registered hooks there is no control type to test against, so the result is null
    // even for a name that exists.
    const uiDialog::ControlHooks* hooks = uiDialog::s_controlHooks();
    Object* found = Object::find(this, nullptr, path, 1);
    return (found && hooks && found->getType()->isA(hooks->controlType)) ? found : nullptr;
}

void uiHierarchy::setClient(int32_t clientId)
{
    // Set first, because setHover(1) at the end binds the cursor context to this client.
    m_clientId = clientId;
    if (Engine* engine = Engine::s_instance())
        if (enClientLocal* client = clientId != -1 ? engine->getClient(clientId) : nullptr)
            if (inpManager* input = client->getInputManager()) {
                input->setDeviceCallbacks(this, s_onDeviceAdded, s_onDeviceRemoved);
                // A desktop's keyboard is there before the interface.
                if (input->countInstances("Keyboard") > 0)
                    m_keysMode = true;
            }
    setHover(1);
}

int uiHierarchy::forwardControlEvent(uiControlEvent* event)
{
    MutexLock lock(m_focusLock);
    uiWidget* control = m_focusDialog ? m_focusDialog->focusedControl() : nullptr;
    // The event goes only to a focused control that is a frame, as the cast below requires;
    // otherwise 0 is returned. The focus lock stays held while the control handles the event.
    if (!control || !control->getType()->isA(&uiFrame::s_type))
        return 0;
    return static_cast<uiFrame*>(control)->onControlEvent(event);
}

// ---- screen ----

void uiHierarchy::logicalSize(float* size) const
{
    // A logical size of -1 means none is set, so the view's actual size is used. The root view
    // must exist.
    size[0] = m_rootView->logicalWidth() == -1.0f ? m_rootView->width() : m_rootView->logicalWidth();
    size[1] = m_rootView->logicalHeight() == -1.0f ? m_rootView->height() : m_rootView->logicalHeight();
}

void uiHierarchy::setScreenSize(const float* size)
{
    if (!size)
        return;
    if (!m_rootView) {
        m_screenSize[0] = size[0];
        m_screenSize[1] = size[1];
        return;
    }
    // The stored size is the reference screen and is not changed below, so each resize is measured
    // against the same one rather than the previous size. Its height must not be zero.
    const float w0 = m_screenSize[0], h0 = m_screenSize[1];
    const float w = size[0], h = size[1];
    const float sy = h / h0;
    float sx = sy;
    const float viewWidth = m_rootView->width();
    const float viewHeight = m_rootView->height();
    // Height sets the scale, and width gives way when it would not fit. From 1280x720 to 1600x1080
    // the height gives 1.5, but 1280 x 1.5 = 1920 is too wide, so the width is scaled by 1.25.
    if (viewWidth != -1.0f && w0 * sy > w)
        sx = w / w0;
    // Centres what is left over: on 2400x1080 the content is 1920 wide and starts at 240.
    const float position[3] = {(w - w0 * sx) / 2.0f, 0.0f, 0.0f};
    setPosition(position);
    // The view is stretched onto the reference screen on each axis on its
    // own: a landscape view on a portrait screen fills it, and the
    // renderer's turn brings the picture upright. Cross-multiplying the two
    // ratios would squash a landscape view into a band of the screen.
    const float ax = viewWidth == w0 ? 1.0f : w0 / viewWidth;
    const float ay = viewHeight == h0 ? 1.0f : h0 / viewHeight;
    const float scale[3] = {sx * ax, sy * ay, 1.0f};
    setScale(scale);

    // Divided from the loaded position every time, so repeated resizes do
    // not compound.
    if (!m_rootViewOriginKept) {
        memcpy(m_rootViewOrigin, m_rootView->position(), sizeof(m_rootViewOrigin));
        m_rootViewOriginKept = true;
    }
    memcpy(m_rootView->screenOffset(), m_rootViewOrigin, sizeof(m_rootViewOrigin));
    // The hierarchy's scale also applies to its child's position. Dividing by it first cancels
    // that: 30 at a scale of 1.5 is stored as 20 and lands at 30 again.
    const float viewPosition[3] = {m_rootViewOrigin[0] / scale[0], m_rootViewOrigin[1] / scale[1], m_rootViewOrigin[2]};
    m_rootView->setPosition(viewPosition);

    setSize(w, h);
    // Applied at once, so positions and hit tests match the new size before the next frame.
    updateLocalMatrix();
    updateTransforms(0.0f);
}

void uiHierarchy::normalizeToView(float* point)
{
    if (!m_rootView || !point)
        return;
    float size[2];
    logicalSize(size);
    // The reverse of the scaling in preUpdate(): 960 on a view 1920 wide becomes 0.5.
    point[0] /= size[0];
    point[1] /= size[1];
}

// ---- frame ----

namespace {
uiHierarchy::FrameWatch s_frameWatch = nullptr;
}

void uiHierarchy::s_setFrameWatch(FrameWatch watch)
{
    s_frameWatch = watch;
}

uiHierarchy::FrameWatch uiHierarchy::s_getFrameWatch()
{
    return s_frameWatch;
}

int uiHierarchy::preUpdate(float frameTime)
{
    if (s_frameWatch)
        s_frameWatch(this);
    // Runs before the pointer is tested, so a dialog shown or hidden by a waiting request already
    // counts for this frame's hover.
    processCommands();
    // The client passes rumble on only while a controller drives the interface.
    if (m_clientId != -1)
        if (Engine* engine = Engine::s_instance())
            if (enClientLocal* client = engine->getClient(m_clientId))
                client->setControllerActive(m_pointerMode ? 0 : 1);
    // A copy, so that the stored fraction is not scaled again in the next frame.
    float point[2] = {m_pointerPosition[0], m_pointerPosition[1]};
    if (m_rootView) {
        float size[2];
        logicalSize(size);
        point[0] *= size[0];
        point[1] *= size[1];
    }
    m_focusLock.lock();
    uiDialog* dialog = m_focusDialog;
    uiWidget* target = nullptr;
    if (dialog) {
        dialog->updatePointerMode(pointerMode() && !keysMode() ? 1 : 0);
        target = dialog->getControlAt(point[0], point[1], 1, 1);
    }
    m_focusLock.unlock();
    if (dialog) {
        MutexLock lock(m_focusLock);
        // With no control under the pointer the hierarchy itself is the target, the bottom of the
        // hover stack.
        setHoverTarget(target ? target : this);
    }

    // Held while the children update. Another thread that unloads a dialog needs this lock to drop
    // its queued shows and to release it, so it waits until the walk is over.
    MutexLock lock(m_queueLock);
    return uiContainer::preUpdate(frameTime);
}

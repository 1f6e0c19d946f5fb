#pragma once

#include <cstdint>
#include <thread>

#include "engine/common/hashtable.h"
#include "engine/common/linkedlist.h"
#include "engine/input/inptouchevent.h"
#include "engine/platform/mutex.h"
#include "engine/scene/objscenelayerroot.h"
#include "engine/ui/uicontainer.h"

class uiDialog;
class uiView;
struct SceneCommand;
struct uiCursorTracker;

typedef LinkedList<inpTouchPoint*, MEM_MAIN> uiTouchList;

// What a widget on a touch's path receives: the event's action and the
// touches on the widget; its own is the one whose owner flag ("primary" in
// the hierarchy's copies) is set, "flag" marks a touch consumed.
struct uiCursorEvent {
    int32_t action;
    uiTouchList* touches;
};

// A widget on one touch's path.
struct uiCursorPathEntry {
    uiWidget* widget;
    bool capture;  // the widget holds this touch
    bool over;  // the touch is inside the widget
    uiCursorTracker* tracker;
};

// One per widget on at least one path.
struct uiCursorTracker {
    uiWidget* widget;
    inpTouchPoint* owner;  // the first touch still on the widget
    uiTouchList touches;  // the cursor copies on the widget, in order of entering
    uint32_t depth;  // tracked ancestors
};

typedef LinkedList<uiCursorPathEntry*, MEM_MAIN> uiCursorPath;

// One per touch: the device's record, the copy widgets see and the path,
// deepest widget first.
struct uiCursor {
    inpTouchPoint* record;
    inpTouchPoint* copy;
    uiCursorPath path;
};

// One loaded dialog file, shared by every state that uses it.
struct uiDialogCacheEntry {
    uiDialog* dialog;
    int32_t references;
};

// The root of a client's interface: caches dialogs by file path, shows and
// hides them through a queue of scene commands that any thread may fill,
// keeps the root view ("Content") the shown dialogs live in, chooses the
// dialog that takes input and scales the interface to the screen.
//
// Requests from other threads than the one that made the hierarchy only
// queue: the queue is applied on the owning thread (at once for its own
// requests, else at the start of its next frame), and a dialog unloaded on
// another thread is taken off the screen and deleted there too, so the root
// view's children never change under the frame's widget walk.
class uiHierarchy : public uiContainer, public objSceneLayerRoot {
public:
    enum { CACHE_BUCKETS = 113, CACHE_NODES = 128 };

    static objType s_type;

    uiHierarchy();
    ~uiHierarchy() override;

    objType* getType() const override { return &s_type; }
    uiHierarchy* getHierarchy() const override { return const_cast<uiHierarchy*>(this); }
    int preUpdate(float frameTime) override;
    int addChild(Object* child, Object* after) override;
    int _findChild(Object** result, const objType* type, const char* path, int depth, int log) override;
    void _postLoad(GVFileIter* cursor) override;
    objSceneLayerRoot* addSceneLayer(objSceneLayer* layer) override;
    int32_t getSceneLayerId(const char* name, const char* group) override;
    int32_t getClientId() override { return m_clientId; }
    uiWidget* getUIRoot() override { return this; }
    void setHover(int hover) override;
    void releaseCursors(uiWidget* widget) override;
    inpContext* getHoverInputContext() override { return s_cursorContext(); }
    void onCursorEnter(uiWidget* widget) override;
    void onCursorLeave(uiWidget* widget) override;

    // Touches and cursors; main thread, inside the input update.
    int onTouches(inpTouchEvent* event);
    void setCursorCapture(const inpTouchPoint* touch, uiWidget* widget, int value);
    int hasCursorCapture(const inpTouchPoint* touch, uiWidget* widget);
    int isCursorOver(const inpTouchPoint* touch, uiWidget* widget);
    int canReceiveCursor(uiWidget* widget) const { return !m_captureWidget || m_captureWidget == widget; }
    void setCursorTarget(const inpTouchPoint* touch, uiWidget* widget);
    // Every cursor leaves the widget and everything inside it, losing its
    // captures there.
    void releaseCursorsWithin(uiWidget* widget);
    void screenToView(float* x, float* y);
    void hitTestFocus(uiWidgetList* collector, float x, float y);
    // Points here are in the view's space, not the screen's the hierarchy is sized to.
    int containsPoint(float x, float y) override;
    // → 1 when the widget ends the hover chain; the caller holds the focus lock.
    int setHoverTarget(uiWidget* widget);
    int cursorCount() const { return static_cast<int>(m_cursors.count()); }
    int trackerCount() const { return static_cast<int>(m_trackers.count()); }
    // The input context the hierarchy binds while hovered.
    static inpContext* s_cursorContext();

    // → 1 when the command is consumed; 0 leaves it queued.
    virtual int attachDialog(SceneCommand* command);
    virtual int detachDialog(SceneCommand* command);

    // Any thread.
    uiDialog* loadDialog(const char* path);
    int unloadDialog(const char* path);
    int showDialog(const char* path);
    int hideDialog(const char* path);
    void processCommands();

    uiWidget* getTransitionDialog();
    Object* findControl(const char* path);
    void setScreenSize(const float* size);
    void normalizeToView(float* point);
    void setClient(int32_t clientId);
    void onWindowCreated() { }
    int forwardControlEvent(uiControlEvent* event);

    // The hover stack; the caller holds the focus lock.
    void pushHover(uiWidget* widget);
    void popHover();
    uiWidget* topHover() const { return m_hoverTop ? m_hoverTop->widget : nullptr; }
    int hoverDepth() const;

    // Told the path of every dialog put on screen (the program's
    // screenshots); null: nobody.
    typedef void (*DialogShownHook)(const char* path);
    static void s_setDialogShownHook(DialogShownHook hook);
    static DialogShownHook s_getDialogShownHook();
    // Runs at the start of every hierarchy's frame (display-change watch).
    typedef void (*FrameWatch)(uiHierarchy* hierarchy);
    static void s_setFrameWatch(FrameWatch watch);
    static FrameWatch s_getFrameWatch();

    // Installs the hierarchy and the scene-node entry in the engine's part
    // table; → 1 or 0.
    static int s_linkEngine();

    uiDialog* focusDialog() const { return m_focusDialog; }
    uiView* rootView() const { return m_rootView; }
    const float* screenSize() const { return m_screenSize; }
    int pointerMode() const { return m_pointerMode ? 1 : 0; }
    void setPointerMode(int mode) { m_pointerMode = mode != 0; }
    // Whether the keyboard drives the dialogs, which then show a chosen
    // control as they do for a controller; the mouse takes it back.
    int keysMode() const { return m_keysMode ? 1 : 0; }
    void setKeysMode(int on) { m_keysMode = on != 0; }
    const float* pointerPosition() const { return m_pointerPosition; }
    void setPointerPosition(float x, float y);
    int queuedCommands();
    // The references of a cached path, -1 when it is not cached.
    int cachedReferences(const char* path);
    uiDialog* cachedDialog(const char* path);

private:
    typedef HashTable<uiDialogCacheEntry*, MEM_MAIN> Cache;

    // A dialog unloaded on another thread, deleted on the owning one.
    struct Released {
        uiDialog* dialog;
        Released* next;
    };

    struct HoverEntry {
        uiWidget* widget;
        HoverEntry* next;  // towards the bottom
        HoverEntry* prev;  // towards the top
    };

    void queueCommand(uint32_t kind, const char* path, Object* dialog);
    void releaseCommand(SceneCommand* previous, SceneCommand* command);
    void dropQueuedShows(const Object* dialog);
    int dropQueuedHides(const uiDialog* dialog);
    void _detachDialog(uiDialog* dialog);
    void deleteDialog(uiDialog* dialog);
    void deleteReleased();
    void _chooseFocusDialog();
    void popHoverToRoot();
    void bindToClient(inpListener* listener, inpContext* context, int bind);
    bool onOwningThread() const { return std::this_thread::get_id() == m_owner; }
    void logicalSize(float* size) const;

    typedef LinkedList<uiCursor*, MEM_MAIN> CursorList;
    typedef LinkedList<uiCursorTracker*, MEM_MAIN> TrackerList;
    uiCursor* cursorOf(const inpTouchPoint* touch) const;
    static uiCursorPathEntry* entryOf(const uiCursor* cursor, const uiWidget* widget);
    void _updateCursorPath(uiCursor* cursor);
    void _setCursorPath(uiCursor* cursor, uiWidgetList* path, int release);
    void dropCursor(CursorList::Node* node, CursorList::Node* predecessor);
    void leavePathFrom(uiCursor* cursor, uiCursorPath::Node* entry);
    void sortTrackers();
    int _extendHover(uiWidget* target);
    static int s_onDeviceAdded(void* user, const char* deviceName, int count);
    static int s_onDeviceRemoved(void* user, const char* deviceName, int count);

    CursorList m_cursors;
    TrackerList m_trackers;
    // The dispatch walk's next tracker, moved on when its tracker goes.
    TrackerList::Node* m_dispatchNext;

    int32_t m_clientId;
    bool m_pointerMode;
    bool m_keysMode;
    float m_pointerPosition[2];
    HoverEntry* m_hoverTop;
    Cache m_cache;
    uiDialog* m_focusDialog;
    uiView* m_rootView;
    float m_screenSize[2];
    Mutex m_focusLock;
    Mutex m_cacheLock;
    Mutex m_viewLock;
    Mutex m_queueLock;
    SceneCommand* m_firstCommand;
    SceneCommand* m_lastCommand;
    Released* m_released;
    uiWidget* m_captureWidget;
    // The root view's position as loaded, which every scaling divides anew.
    float m_rootViewOrigin[3];
    bool m_rootViewOriginKept;
    std::thread::id m_owner;
};

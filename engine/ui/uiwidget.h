#pragma once

#include <cstdint>

#include "engine/common/linkedlist.h"
#include "engine/runtime/objstyle.h"
#include "engine/scene/objdrawwords.h"
#include "engine/scene/objscene.h"

class inpContext;
class uiWidget;
struct uiCursorEvent;

typedef LinkedList<uiWidget*, MEM_TEMPORARY> uiWidgetList;

enum uiControlEventKind : int32_t {
    UI_EVENT_ACTIVATED = 0,
    UI_EVENT_HELD = 1,
    UI_EVENT_DRAGGED = 2,
    UI_EVENT_VALUE_CHANGED = 3,
    UI_EVENT_COMMAND = 4
};

// What a control reports to its listener; the sender fills in itself.
struct uiControlEvent {
    int32_t kind;
    uiWidget* sender;
    union {
        const char* text;  // kind 4: the control's "Command"
        float drag[2];  // kind 2: the drag offset
    };
};

// Every frame is one (its onControlEvent virtual).
class uiControlListener {
public:
    virtual ~uiControlListener() { }
    virtual int onControlEvent(uiControlEvent* event) = 0;
};

// The base of every UI element: a scene object with a 2D layout (explicit or
// child-derived bounds, anchors, position, rotation, scale), local, inverse
// and world matrices, a colour multiplied down the tree, visibility, hover,
// focus and cursor-path state, and style resolution. Rectangles are four
// floats: min x, min y, max x, max y; points three floats.
class uiWidget : public objScene {
public:
    enum StateBits : uint8_t {
        STATE_LOCAL_DIRTY = 1 << 0,
        STATE_WORLD_DIRTY = 1 << 1,
        STATE_BOUNDS_DIRTY = 1 << 2,
        STATE_SIZE_CHANGED = 1 << 3,
        STATE_HOVER = 1 << 4,
        STATE_FOCUS = 1 << 5,
        STATE_HELD = 1 << 6,
        STATE_SELECT_HELD = 1 << 7
    };
    enum WidgetBits : uint8_t { WIDGET_VISIBLE = 1 << 0, WIDGET_STYLED = 1 << 1, WIDGET_ON_CURSOR_PATH = 1 << 2 };

    static objType s_type;

    uiWidget();
    ~uiWidget() override;

    objType* getType() const override { return &s_type; }
    int update(float frameTime) override;
    int preUpdate(float frameTime) override;
    int postUpdate(float frameTime) override;
    void copyProperties(const Object* other) override;
    int addChild(Object* child, Object* after) override;
    void removeChild(Object* child) override;
    void parentChanged() override;
    void preLoad(GVFileIter* cursor) override;
    gfxSceneNodeDesc* getSceneNodeDesc() override { return nullptr; }
    void applySceneNodeFlags() override;

    virtual void setWidth(float width);
    virtual void setHeight(float height);
    virtual int isCursorTarget() { return 1; }
    virtual uiWidget* getUIRoot();
    virtual void getBounds(float* rect);
    virtual void screenToLocal(float* point);
    virtual void screenToLocalVector(float* vector);
    virtual void setHover(int hover);
    virtual void setVisible(int visible);
    virtual int containsPoint(float x, float y);
    virtual void updateLocalMatrix();
    virtual uiWidget* getControlAt(float x, float y, int descend, int convert);
    virtual inpContext* getHoverInputContext() { return nullptr; }
    virtual void setFocus(int focus);
    virtual int usesFrameOffset() { return 1; }
    virtual int contributesToBounds() { return 1; }
    virtual void resolveChildStyle(uiWidget* child);
    virtual int updateTree(float frameTime);
    virtual int updateTransforms(float frameTime);
    virtual void term();
    virtual void onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event) { (void)hierarchy, (void)event; }
    virtual void onCursorTrackBegin() { }
    virtual void onCursorTrackEnd() { }
    virtual void hitTest(uiWidgetList* collector, float x, float y);
    virtual void releaseCursors(uiWidget* widget);
    virtual void onFocusGained(uiWidget* widget);
    virtual void onFocusLost(uiWidget* widget);
    virtual void onCursorEnter(uiWidget* widget);
    virtual void onCursorLeave(uiWidget* widget);
    virtual void setHeld(int held);
    virtual objStyle* findStyle(const objType* type, const char* name, objStyle** best, int* distance);
    virtual void collectStyles(const objType* type, objStyle::List* list);
    virtual void invalidateBounds();
    virtual void computeBounds();
    virtual int getChildOrigin(uiWidget* child, float* origin);
    virtual void getScale(float* scale);
    virtual int revealRect(const float* rect) { return (void)rect, 0; }

    void setPosition(const float* position);
    void setRotation(const float* rotation);
    void setScale(const float* scale);
    void setSize(float width, float height);
    void setAnchorHorz(int8_t anchor);
    void setAnchorVert(int8_t anchor);
    // Resolves and applies the style of the name (null or "" for none).
    void setStyle(const char* name);
    // The "Style" property: nothing when the name is the current one.
    void setStyleProperty(const char* name);
    void setAppliedStyle(objStyle* style, int force);
    void markBoundsDirty(int now);
    void setSelectHeld(int held);
    void destroy();
    void ensureVisible();
    void ensureRectVisible(const float* rect);
    int updateChildTransforms(float frameTime);
    void getMatrixToAncestor(const uiWidget* ancestor, float* matrix) const;
    void getInverseMatrixToAncestor(const uiWidget* ancestor, float* matrix) const;
    // A point of this widget's space in the ancestor's: out gets x, y, 0.
    void pointInAncestor(const uiWidget* ancestor, float x, float y, float* out) const;

    // Direct state for the toolkit's other classes.
    uiWidget* widgetParent() const;
    static uiWidget* asWidget(Object* object);
    float width() const { return m_width; }
    float height() const { return m_height; }
    const float* bounds() const { return m_bounds; }
    const float* widgetBounds() const override { return m_bounds; }
    bool givesReferenceSize() const override { return m_width != -1.0f && m_height != -1.0f; }
    const float* position() const { return m_position; }
    const float* rotation() const { return m_rotation; }
    const float* scale() const { return m_scale; }
    const float* colour() const { return m_colour; }
    void setColour(const float* rgba);
    const float* currentColour() const { return m_currentColour; }
    const float* inverseLocalMatrix() const { return m_inverseLocal; }
    const char* styleName() const { return m_styleName; }
    objStyle* appliedStyle() const { return m_appliedStyle; }
    int8_t anchorHorz() const { return m_anchorHorz; }
    int8_t anchorVert() const { return m_anchorVert; }
    uint8_t stateBits() const { return m_state; }
    uint8_t widgetBits() const { return m_flags; }
    int isVisible() const { return (m_flags & WIDGET_VISIBLE) ? 1 : 0; }
    int hasFocus() const { return (m_state & STATE_FOCUS) ? 1 : 0; }
    int isHovered() const { return (m_state & STATE_HOVER) ? 1 : 0; }
    int isStyleResolving() const { return (m_flags & WIDGET_STYLED) ? 1 : 0; }
    void setOnCursorPath(int on);
    void setStateBits(uint8_t bits, int on);

    // The converters of the toolkit's words (custom value type), shared
    // with the effects.
    static constexpr auto s_gvcAnchorHorz_Read = objDrawWords::s_gvcAnchorHorz_Read;
    static constexpr auto s_gvcAnchorHorz_Write = objDrawWords::s_gvcAnchorHorz_Write;
    static constexpr auto s_gvcAnchorVert_Read = objDrawWords::s_gvcAnchorVert_Read;
    static constexpr auto s_gvcAnchorVert_Write = objDrawWords::s_gvcAnchorVert_Write;
    static constexpr auto s_gvcBlendMode_Read = objDrawWords::s_gvcBlendMode_Read;
    static constexpr auto s_gvcBlendMode_Write = objDrawWords::s_gvcBlendMode_Write;
    static constexpr auto s_gvcTexFormat_Read = objDrawWords::s_gvcTexFormat_Read;
    static constexpr auto s_gvcTexFormat_Write = objDrawWords::s_gvcTexFormat_Write;
    static constexpr auto s_gvcCopyByte = objDrawWords::s_gvcCopyByte;
    static constexpr auto s_gvcCopyWord = objDrawWords::s_gvcCopyWord;
    static constexpr auto s_gvcCompareByte = objDrawWords::s_gvcCompareByte;
    static constexpr auto s_gvcCompareWord = objDrawWords::s_gvcCompareWord;
    static constexpr auto s_gvcAlloc = objDrawWords::s_gvcAlloc;
    static constexpr auto s_gvcFree = objDrawWords::s_gvcFree;
    static constexpr const gvCustomType& s_anchorHorzType = objDrawWords::s_anchorHorzType;
    static constexpr const gvCustomType& s_anchorVertType = objDrawWords::s_anchorVertType;
    static constexpr const gvCustomType& s_blendModeType = objDrawWords::s_blendModeType;
    static constexpr const gvCustomType& s_texFormatType = objDrawWords::s_texFormatType;

protected:
    // Step 1 of updateTransforms: world matrix and current colour.
    void updateOwnTransform();
    void takeThroughInverse(const float* in, float* out) const;
    uiWidget* conversionRoot();
    void fromRoot(uiWidget* root, float* value, bool translate) const;
    void markLocalDirty() { m_state |= STATE_LOCAL_DIRTY; }
    // Resolves the own style again unless the parent does not resolve
    // styles; force 1 takes the whole subtree along even when it is unchanged.
    void restyle(int force);
    static void setEmpty(float* rect);
    // Style ranking: a candidate replaces best only when strictly nearer.
    static void takeIfNearer(objStyle* candidate, int d, objStyle** best, int* distance);
    void rankAppliedRules(const objType* type, const char* name, objStyle** best, int* distance) const;

    float m_inverseLocal[16];
    float m_width;
    float m_height;
    float m_bounds[4];
    char* m_styleName;
    float m_position[3];
    float m_rotation[3];
    float m_scale[3];
    int8_t m_anchorHorz;
    int8_t m_anchorVert;
    float m_colour[4];
    float m_currentColour[4];
    objStyle* m_appliedStyle;
    uint8_t m_state;
    uint8_t m_flags;

private:
    friend void uiWidgetDeclare(objType* type);

    void setVector(float* member, const float* value);
    void anchorChanged() { markLocalDirty(); }
    objStyle* bestStyleFor(uiWidget* widget);

    // Depth of this widget's own tree pass; its children then skip the
    // matrix pass that update would otherwise run.
    uint8_t m_treePass;
};

// The axis-aligned rectangle around the four corners of a valid rectangle
// taken through the matrix (z = 0).
void uiTransformRect(float* out, const float* rect, const float* matrix);
// min <= max on both axes.
int uiRectValid(const float* rect);

#pragma once

#include <cstdint>

#include "engine/scene/geobjectvisual.h"

// Base of the play-field visuals. A visual holds a pointer to one record the
// game server publishes and turns it into its picture every frame; the
// server owns the record and all play-field state, the visual never frees it.
// Members without slots of their own (collapses, powerups) draw only through
// their effects and use it as a plain geObject.
class geGameVisual : public geObjectVisual {
public:
    static objType s_type;

    geGameVisual();
    ~geGameVisual() override;

    objType* getType() const override { return &s_type; }
    int addToSceneGraph(int32_t after) override;

    // Null unbinds. index fills the class's name format; the object is
    // named when renameAlways() says so or when its name is still empty.
    virtual void bindData(void* record, int32_t index);
    void* boundRecord() const { return m_record; }

    // The per-frame mirror: no record → hide and stop the tagged effects;
    // record not live → hide, let the tagged effects end, forget the type;
    // live → apply a changed type, then copy the record. Ends with the base
    // update unless skipBaseWhenUnbound() asks otherwise.
    int preUpdate(float frameTime) override;

    // The layer group: "Normal", or e.g. "Hidden" for a hidden piece. The
    // object's scene layer is looked up within it.
    virtual const char* getStateName() const { return "Normal"; }
    const char* getSceneLayerGroup() override { return getStateName(); }

    // The play field's scale of sprites: device sprite scale times art scale.
    static float s_spriteScale();
    // The "DetailLevel" of the client's profile; -1 without client or profile.
    int detailLevel();
    // The opacity of the widget the play field stands in (1 without one):
    // the field's visuals fade with it as a level shows and hides.
    float fieldAlpha() const;

    int isShown() const { return m_shown; }
    int32_t lastType() const { return m_lastType; }

protected:
    // What each member says about its record.
    virtual const char* nameFormat() const = 0;
    virtual int renameAlways() const { return 0; }
    virtual int recordLive() const = 0;
    virtual int32_t recordType() const = 0;
    // Tag its effects run under; null for none.
    virtual const char* effectTag() const { return nullptr; }
    virtual int skipBaseWhenUnbound() const { return 0; }
    // Point the slots at the type's assets and restart its idle effect.
    virtual void applyType(int32_t type) { (void)type; }
    // Copy position, scale, colour and flags of the live record.
    virtual void mirror(float frameTime) = 0;
    // Stores the flag and shows or hides the object's own node.
    virtual void setShown(int shown);

    void* m_record;
    int32_t m_lastType;
    int m_shown;

private:
    // The node whose visible bit setShown last wrote, and the value: a dead
    // record is hidden every frame, which only the first time has to reach
    // the scene graph. -1 once a new node is made.
    int32_t m_shownNode;
    int m_shownNodeValue;
};

#pragma once

#include <cstdint>

#include "engine/gfx/gfxscenenodedesc.h"
#include "engine/ui/uiwidget.h"

class objStyleMap;

// A widget that groups child widgets under a layer node of its own and may
// carry a style map whose rules style every widget below it.
class uiContainer : public uiWidget {
public:
    static objType s_type;

    uiContainer();
    ~uiContainer() override;

    objType* getType() const override { return &s_type; }
    void preLoad(GVFileIter* cursor) override;
    gfxSceneNodeDesc* getSceneNodeDesc() override { return &m_desc; }
    objStyle* findStyle(const objType* type, const char* name, objStyle** best, int* distance) override;
    void collectStyles(const objType* type, objStyle::List* list) override;

    // The way code adds widgets to a container; a clip frame redirects it.
    virtual int addWidgetChild(uiWidget* child, Object* after);

    // A new widget of the type (a widget type, else null), named, appended
    // and styled.
    uiWidget* createChild(const objType* type, const char* name, const char* style);

    // The "StyleMap" setter: releases the old map, takes the new one and
    // re-resolves the container's own style.
    void setStyleMap(int32_t fileId);
    int32_t styleMapFile() const { return m_styleMapFile; }
    objStyleMap* styleMap() const { return m_styleMap; }

private:
    friend void uiContainerDeclare(objType* type);

    void releaseStyleMap();
    static void releaseHandle(int32_t handle);
    int32_t acquireStyleMap(int32_t fileId);

    int32_t m_styleMapFile;
    objStyleMap* m_styleMap;
    int32_t m_styleMapHandle;  // the factory slot held for the map, -1 none
    gfxSceneNodeDesc m_desc;
};

#pragma once

#include <cstdint>

#include "engine/common/hashtable.h"

class objSceneLayer;
class objSceneLayerGroup;

// One registered layer; layers of one name form a chain in registration order.
struct SceneLayerEntry {
    objSceneLayer* layer;
    objSceneLayerGroup* group;  // the layer's parent when it is a layer group
    SceneLayerEntry* next;
};

// The table of render layers an owner (a dialog, the UI hierarchy) keeps:
// layers register here while their nodes exist and scene objects find
// their layer's node by name and group. Main thread only.
class objSceneLayerRoot {
public:
    enum { BUCKETS = 113, NODES = 128 };

    objSceneLayerRoot();
    virtual ~objSceneLayerRoot();

    objSceneLayerRoot(const objSceneLayerRoot&) = delete;
    objSceneLayerRoot& operator=(const objSceneLayerRoot&) = delete;

    // → this table, or null after a warning.
    objSceneLayerRoot* _addSceneLayer(objSceneLayer* layer);
    // group: null asks for none; an empty text asks for an ungrouped layer.
    int32_t findSceneLayer(const char* name, const char* group) const;
    void _removeSceneLayer(objSceneLayer* layer);

private:
    typedef HashTable<SceneLayerEntry*, MEM_OBJECT> Table;

    static objSceneLayerGroup* groupOf(const objSceneLayer* layer);
    static void warnAddFailed(const objSceneLayer* layer, const objSceneLayerGroup* group);

    Table m_table;
};

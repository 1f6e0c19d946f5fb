/*
 * Keeps layers in a hash table by name, where one table node holds the chain of registered layers
 * that share the name. Registration appends to the chain, lookup walks it for the wanted group,
 * and removal takes the chain out and puts the rest back. The table owns the entries but not the
 * layers, which point back to it, so both sides have to be cleared together.
 */
#include "engine/scene/objscenelayerroot.h"

#include "engine/platform/log.h"
#include "engine/scene/objscenelayer.h"
#include "engine/scene/objscenelayergroup.h"

namespace {

// Frees a chain; its layers forget the table, which no longer holds them.
void freeChain(SceneLayerEntry* entry, const objSceneLayerRoot* table)
{
    while (entry) {
        SceneLayerEntry* next = entry->next;
        // A layer that points to another table, or to none, keeps its pointer.
        if (entry->layer->table() == table)
            entry->layer->_forgetTable();
        memFree(MEM_OBJECT, entry);
        entry = next;
    }
}

}  // namespace

objSceneLayerRoot::objSceneLayerRoot() : m_table(BUCKETS, NODES) { }

objSceneLayerRoot::~objSceneLayerRoot()
{
    // Layers that outlive the table must not reach back into it.
    for (int i = 0; i < m_table.pool().total(); ++i)
        if (Table::Node* node = m_table.nodeAt(i))
            freeChain(node->value, this);
    m_table.clear(0);
}

objSceneLayerGroup* objSceneLayerRoot::groupOf(const objSceneLayer* layer)
{
    Object* parent = layer->getParent();
    return (parent && parent->getType()->isA(&objSceneLayerGroup::s_type)) ? static_cast<objSceneLayerGroup*>(parent)
                                                                           : nullptr;
}

void objSceneLayerRoot::warnAddFailed(const objSceneLayer* layer, const objSceneLayerGroup* group)
{
    logWarning("objSceneLayerRoot::_addSceneLayer(): Failed to add ^B%s%s%s^^ to table.\f",
        group ? group->getName() : "", group ? ":" : "", layer->getName());
}

objSceneLayerRoot* objSceneLayerRoot::_addSceneLayer(objSceneLayer* layer)
{
    if (!layer)
        return nullptr;
    objSceneLayerGroup* group = groupOf(layer);
    SceneLayerEntry* entry = static_cast<SceneLayerEntry*>(memAlloc(MEM_OBJECT, sizeof(SceneLayerEntry)));
    entry->layer = layer;
    entry->group = group;
    entry->next = nullptr;
    if (Table::Node* node = m_table.findNode(layer->getName())) {
        SceneLayerEntry** at = &node->value;
        for (; *at; at = &(*at)->next)
            if ((*at)->layer == layer) {
                // A layer registered twice keeps its first entry, with the group noted then, and
                // the call still succeeds.
                memFree(MEM_OBJECT, entry);
                return this;
            }
        *at = entry;
        return this;
    }
    if (m_table.insert(layer->getName(), entry) == -1) {
        memFree(MEM_OBJECT, entry);
        warnAddFailed(layer, group);
        return nullptr;
    }
    return this;
}

int32_t objSceneLayerRoot::findSceneLayer(const char* name, const char* group) const
{
    const SceneLayerEntry* first = name ? m_table.find(name) : nullptr;
    if (!first)
        return -1;
    // Null takes the first ungrouped layer; "hud" takes the first whose group has that name and
    // passes over ungrouped ones.
    const SceneLayerEntry* pick = nullptr;
    for (const SceneLayerEntry* e = first; e && !pick; e = e->next) {
        if (group)
            pick = (e->group ? compareNames(e->group->getName(), group) == 0 : !group[0]) ? e : nullptr;
        else
            pick = e->group ? nullptr : e;
    }
    // A group without a match is no miss: the earliest registered layer of that name stands in.
    return (pick ? pick : first)->layer->getSceneNode();
}

void objSceneLayerRoot::_removeSceneLayer(objSceneLayer* layer)
{
    if (!layer)
        return;
    // The chain is found by name, so the layer must still have the name it registered under.
    // Removing B from A, B, C puts A, C back in their old order.
    SceneLayerEntry* chain = m_table.remove(layer->getName());
    for (SceneLayerEntry** at = &chain; *at; at = &(*at)->next)
        if ((*at)->layer == layer) {
            SceneLayerEntry* gone = *at;
            *at = gone->next;
            memFree(MEM_OBJECT, gone);
            break;
        }
    if (chain && m_table.insert(layer->getName(), chain) == -1) {
        warnAddFailed(layer, groupOf(layer));
        // The remaining layers have no table node to hang on, so they are dropped as well and
        // forget the table.
        freeChain(chain, this);
    }
}

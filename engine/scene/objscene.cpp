/*
 * Ties the object tree to the nodes of the graphics subsystem. attachSceneNodes works down the
 * tree, giving each scene object a node and then attaching its effects' scene items and its
 * children; detachSceneNodes takes this apart from the children up. Questions such as the client
 * id or the clip rectangle climb the scene parents until an override answers, with null or -1 at
 * the top. A fixed pool of command records, shared under one lock, and helpers for sprite, font
 * and effect handles serve the rest of the scene code.
 */
#include "engine/scene/objscene.h"

#include <cstring>

#include "engine/common/hashtable.h"
#include "engine/gfx/gfxspritefactory.h"
#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/log.h"
#include "engine/platform/mutex.h"
#include "engine/runtime/enclientlocal.h"
#include "engine/runtime/engine.h"
#include "engine/scene/eiscene.h"
#include "engine/scene/objeffectfactory.h"
#include "engine/scene/objvariable.h"

void objSceneDeclare(objType* type)
{
    type->addString("SceneLayer", OBJ_OFFSET(objScene, m_sceneLayer), objScene::LAYER_NAME_SIZE, "",
        objSetter<&objScene::setSceneLayer>);
}

namespace {

// The command pool is shared by every hierarchy and any thread.
SceneCommand s_commands[objScene::COMMAND_POOL_SIZE];
// Guarded by commandLock together with the filled flag. The list is chained on first use, by a
// scene's constructor or by an allocation, whichever comes first.
SceneCommand* s_freeCommands = nullptr;
bool s_commandsFilled = false;

Mutex& commandLock()
{
    // A local static is constructed on first use, so the lock is ready even for a scene made
    // during static initialisation.
    static Mutex lock;
    return lock;
}

// Called with the lock held.
void fillCommandPool()
{
    if (s_commandsFilled)
        return;
    for (int i = 0; i < objScene::COMMAND_POOL_SIZE; ++i) {
        memset(&s_commands[i], 0, sizeof(SceneCommand));
        s_commands[i].next = i + 1 < objScene::COMMAND_POOL_SIZE ? &s_commands[i + 1] : nullptr;
    }
    s_freeCommands = &s_commands[0];
    s_commandsFilled = true;
}

// A record of the pool that is not on the free list; called with the lock held.
bool isTakenCommand(const SceneCommand* command)
{
    const SceneCommand* first = &s_commands[0];
    const SceneCommand* end = first + objScene::COMMAND_POOL_SIZE;
    if (command < first || command >= end)
        return false;
    // Taken records carry no mark, so absence from the free list is the only sign; the walk grows
    // with the number of free records.
    for (const SceneCommand* c = s_freeCommands; c; c = c->next)
        if (c == command)
            return false;
    return true;
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

gfxSpriteFactory* spriteFactory()
{
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    return gfx ? gfx->spriteFactory() : nullptr;
}

// Calls f(item, instance) for each scene item instance of the object's effects.
template <class F> void forEachSceneItem(const objEffectBase* object, F f)
{
    // The next pointers are read after f returns, so f must not free the instance it is given or
    // unlink it.
    for (EffectInstance* i = object->firstInstance(); i; i = i->next)
        for (EffectItemInstance* c = i->children; c; c = c->next)
            if (c->item && c->item->getType()->isA(&eiScene::s_type))
                f(static_cast<eiScene*>(c->item), c);
}

}  // namespace

objType objScene::s_type("objScene", &objEffectBase::s_type, objCreate<objScene>, objSceneDeclare);

objScene::objScene() : m_nodeId(-1)
{
    memcpy(m_localMatrix, kIdentity, sizeof(m_localMatrix));
    memcpy(m_worldMatrix, kIdentity, sizeof(m_worldMatrix));
    memset(m_sceneLayer, 0, sizeof(m_sceneLayer));
    MutexLock lock(commandLock());
    fillCommandPool();
}

objScene::~objScene()
{
    // Derived parts are already destroyed at this point, so virtual calls on this object reach
    // objScene's own versions.
    detachSceneNodes();
}

void objScene::setSceneLayer(const char* name)
{
    if (!name)
        name = "";
    // The pointer test covers a call with the member's own buffer, which strncpy must not receive
    // as both source and destination.
    if (name == m_sceneLayer || compareNames(name, m_sceneLayer) == 0)
        return;
    // Only the name is stored; an existing node stays where it is until addToSceneGraph runs
    // again.
    strncpy(m_sceneLayer, name, LAYER_NAME_SIZE - 1);
    m_sceneLayer[LAYER_NAME_SIZE - 1] = 0;
}

objScene* objScene::sceneParent() const
{
    Object* parent = getParent();
    return (parent && parent->getType()->isA(&s_type)) ? static_cast<objScene*>(parent) : nullptr;
}

// ---- queries answered up the tree ----

enClient* objScene::getClient()
{
    const int32_t id = getClientId();
    Engine* engine = Engine::s_instance();
    return (engine && id != -1) ? engine->getClient(id) : nullptr;
}

const float* objScene::getClipRect()
{
    objScene* parent = sceneParent();
    return parent ? parent->getClipRect() : nullptr;
}

const char* objScene::getSceneLayerGroup()
{
    return nullptr;
}

objSceneLayerRoot* objScene::addSceneLayer(objSceneLayer* layer)
{
    objScene* parent = sceneParent();
    return parent ? parent->addSceneLayer(layer) : nullptr;
}

int32_t objScene::getSceneLayerId(const char* name, const char* group)
{
    objScene* parent = sceneParent();
    return parent ? parent->getSceneLayerId(name, group) : -1;
}

int32_t objScene::getClientId()
{
    objScene* parent = sceneParent();
    return parent ? parent->getClientId() : -1;
}

gfxSceneNodeDesc* objScene::getSceneNodeDesc()
{
    return nullptr;
}

// ---- nodes ----

int objScene::addToSceneGraph(int32_t after)
{
    int32_t parentNode = -1;
    if (m_sceneLayer[0])
        parentNode = getSceneLayerId(m_sceneLayer, getSceneLayerGroup());
    // A layer that resolves wins over the tree, and the sibling to follow is dropped because it
    // was chosen for the other parent. Without a layer name, or with one that gives -1, the node
    // goes under the scene parent's node.
    if (parentNode != -1) {
        after = -1;
    } else {
        objScene* parent = sceneParent();
        parentNode = parent ? parent->getSceneNode() : -1;
    }
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    m_nodeId = gfx ? gfx->addSceneNode(parentNode, after, getSceneNodeDesc()) : -1;
    // The flags hook runs only with a valid m_nodeId, so an override may use the id directly.
    if (m_nodeId == -1)
        return 0;
    applySceneNodeFlags();
    return 1;
}

void objScene::applySceneNodeFlags() { }

void objScene::removeFromSceneGraph()
{
    if (m_nodeId != -1)
        if (gfxSubsystem* gfx = gfxSubsystem::s_instance())
            gfx->removeSceneNode(m_nodeId);
    // Cleared even when the graphics subsystem is gone, so the same id is not removed twice.
    m_nodeId = -1;
}

int objScene::attachEffectNodes()
{
    int result = 1;
    // Each item is tried even after another has failed; without any scene items the result stays
    // 1.
    forEachSceneItem(this,
        [&](eiScene* item, EffectItemInstance* instance) { result &= item->attachToScene(instance, this) ? 1 : 0; });
    return result;
}

void objScene::detachEffectNodes()
{
    forEachSceneItem(this, [](eiScene* item, EffectItemInstance* instance) { item->detachFromScene(instance); });
}

int objScene::attachSceneNodes(int32_t after)
{
    // Dropping the earlier attachment first lets a repeated call rebuild the nodes instead of
    // adding a second set.
    detachSceneNodes();
    int result = addToSceneGraph(after);
    // Skipped when this object got no node, though the children below are still attached. What
    // attachEffectNodes returns does not enter the result.
    if (result)
        attachEffectNodes();
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    // The last child placed directly under this node, which keeps siblings in tree order. For
    // children A, B and C with B in a layer, A is added after -1 and C after A, because B's parent
    // is a different node.
    int32_t anchor = -1;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        Object* child = n->child;
        if (!child)
            continue;
        if (child->getType()->isA(&s_type)) {
            objScene* scene = static_cast<objScene*>(child);
            if (!scene->attachSceneNodes(anchor))
                result = 0;
            // A child placed in a layer leaves the order under this node alone.
            const int32_t node = scene->getSceneNode();
            if (node != -1 && gfx && gfx->getSceneNodeParent(node) == m_nodeId)
                anchor = node;
        } else if (child->getType()->isA(&objVariable::s_type)) {
            static_cast<objVariable*>(child)->addToSceneNode(m_nodeId);
        }
    }
    playEffect("Idle", nullptr);
    return result;
}

// Children let go of their nodes before this object does, and its own node goes last. An object
// that was never attached can be detached too, as the destructor and attachSceneNodes may do,
// since removal is skipped while m_nodeId is -1.
int objScene::detachSceneNodes()
{
    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        Object* child = n->child;
        if (!child)
            continue;
        if (child->getType()->isA(&s_type))
            static_cast<objScene*>(child)->detachSceneNodes();
        if (child->getType()->isA(&objVariable::s_type))
            static_cast<objVariable*>(child)->removeFromSceneNode();
    }
    // This walks the effect instances, so it comes before stopEffect can end any of them.
    detachEffectNodes();
    stopEffect("Idle", 1);
    releaseOrphanValues();
    removeFromSceneGraph();
    return 1;
}

// ---- scene commands ----

SceneCommand* objScene::s_allocateSceneCommand()
{
    Mutex& lock = commandLock();
    lock.lock();
    fillCommandPool();
    SceneCommand* command = s_freeCommands;
    if (!command) {
        // Unlocked before logging, so the log call does not run with the pool held.
        lock.unlock();
        logError("objScene::s_allocateSceneCommand(): Out of commands!\f");
        return nullptr;
    }
    s_freeCommands = command->next;
    // Only the link is reset; the other fields keep what the last user left, so the caller has to
    // fill them.
    command->next = nullptr;
    lock.unlock();
    return command;
}

void objScene::s_freeSceneCommand(SceneCommand* command)
{
    if (!command)
        return;
    Mutex& lock = commandLock();
    lock.lock();
    // A second release or a foreign record would loop or poison the free list.
    if (!isTakenCommand(command)) {
        lock.unlock();
        logError("objScene::s_freeSceneCommand(): Command is not in use.\f");
        return;
    }
    // The record becomes the head of the list and is the next one handed out, so the caller must
    // drop its pointer.
    command->next = s_freeCommands;
    s_freeCommands = command;
    lock.unlock();
}

// ---- shared assets ----

int32_t objScene::s_acquireSprite(const char* name)
{
    gfxSpriteFactory* sprites = spriteFactory();
    return (name && name[0] && sprites) ? sprites->acquire(name) : -1;
}

int32_t objScene::s_acquireFont(const char* name)
{
    // Fonts come from the sprite factory, so a font handle is a sprite handle and s_releaseFont
    // returns it the same way.
    return s_acquireSprite(name);
}

int32_t objScene::s_acquireEffect(const char* name)
{
    return (name && name[0]) ? objEffectFactory::s_acquire(name) : -1;
}

void objScene::s_releaseSprite(int32_t handle)
{
    if (gfxSpriteFactory* sprites = spriteFactory())
        sprites->release(handle);
}

void objScene::s_releaseFont(int32_t handle)
{
    s_releaseSprite(handle);
}

void objScene::s_releaseEffect(int32_t handle)
{
    // A handle of -1 is ignored there, so the result for an empty name can be released without a
    // test.
    objEffectFactory::s_release(handle);
}

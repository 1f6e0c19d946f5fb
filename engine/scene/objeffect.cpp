/*
 * Plays an effect on objects of the scene. instantiate() picks the targets from the object offset,
 * the type filter and the recursive flag; startInstance() creates instances of the child items,
 * and updateInstance() runs those that are due until none is left. An instance keeps its children
 * sorted by start time, and effect instances it caused on objects are also listed as
 * sub-instances, which it waits for. stopInstance() takes an instance off these lists and returns
 * its factory handle.
 */
#include "engine/scene/objeffect.h"

#include <cstring>

#include "engine/scene/objeffectbase.h"
#include "engine/scene/objeffectfactory.h"

namespace {

// Relies on the header being at the start of EffectInstance, and holds only for instances that
// came from objEffect::allocInstanceData().
EffectInstance* asEffect(EffectItemInstance* instance)
{
    return reinterpret_cast<EffectInstance*>(instance);
}

const EffectInstance* asEffect(const EffectItemInstance* instance)
{
    return reinterpret_cast<const EffectInstance*>(instance);
}

// Null when the target is missing or is not a player; callers must test for it.
objEffectBase* playerOf(const EffectInstance* instance)
{
    Object* target = instance->header.target;
    return (target && target->getType()->isA(&objEffectBase::s_type)) ? static_cast<objEffectBase*>(target) : nullptr;
}

}  // namespace

void objEffectDeclare(objType* t)
{
    t->addBool("Recursive", OBJ_OFFSET(objEffect, m_recursive), false);
    t->addBool("Unique", OBJ_OFFSET(objEffect, m_unique), false);
    t->addString("ObjectOffset", OBJ_OFFSET(objEffect, m_objectOffset), objEffect::OFFSET_SIZE, "");
    // No filter by default, in which case filter() falls back to objEffectBase and admits any
    // player.
    t->addCustom("TypeFilter", OBJ_OFFSET(objEffect, m_typeFilter), &objType::s_objectTypeConverter, nullptr);
}

objType objEffect::s_type("objEffect", &objEffectItem::s_type, objCreate<objEffect>, objEffectDeclare);

objEffect::objEffect() : m_recursive(false), m_typeFilter(nullptr), m_unique(false), m_handle(-1)
{
    m_objectOffset[0] = 0;
    m_filePath[0] = 0;
}

// Null empties the path, and a longer one is cut to PATH_SIZE - 1 characters.
void objEffect::setFilePath(const char* path)
{
    strncpy(m_filePath, path ? path : "", PATH_SIZE - 1);
    m_filePath[PATH_SIZE - 1] = 0;
}

const objType* objEffect::filter() const
{
    return m_typeFilter ? m_typeFilter : &objEffectBase::s_type;
}

bool objEffect::isNested(const EffectItemInstance* instance)
{
    return instance->item && instance->item->getType()->isA(&objEffect::s_type);
}

// An effect instance lives in its target's instance list, so only players can carry one.
int objEffect::supportsTarget(const objType* targetType)
{
    return targetType && targetType->isA(&objEffectBase::s_type) ? 1 : 0;
}

EffectItemInstance* objEffect::allocInstanceData()
{
    EffectInstance* instance = static_cast<EffectInstance*>(memAlloc(MEM_OBJECT, sizeof(EffectInstance)));
    // The block is zeroed, not constructed, so EffectInstance has to stay plain data. The handle
    // needs -1 explicitly, since stopInstance() would release 0 as a real handle.
    memset(instance, 0, sizeof(EffectInstance));
    instance->handle = -1;
    return &instance->header;
}

// endTime grows through widenEnd() as children are added; a negative value means endless.
float objEffect::getDuration(const EffectItemInstance* instance)
{
    return asEffect(instance)->endTime;
}

// ---- child list ----

void objEffect::insertChild(EffectInstance* parent, EffectItemInstance* instance)
{
    instance->parent = parent;
    EffectItemInstance* prev = nullptr;
    EffectItemInstance* c = parent->children;
    // Passing equal start times keeps insertion order: a new child at 1 goes behind an existing
    // one at 1. updateInstance() needs this sorting, as it stops at the first child not yet due.
    while (c && c->startTime <= instance->startTime) {
        prev = c;
        c = c->next;
    }
    instance->next = c;
    if (prev)
        prev->next = instance;
    else
        parent->children = instance;
}

// Only takes the child off the list without releasing it. Walking the links themselves spares a
// special case for the head, and an unlisted instance changes nothing.
void objEffect::unlinkChild(EffectInstance* parent, EffectItemInstance* instance)
{
    for (EffectItemInstance** at = &parent->children; *at; at = &(*at)->next)
        if (*at == instance) {
            *at = instance->next;
            instance->next = nullptr;
            return;
        }
}

// From an end of 2, a child ending at 3.5 moves it to 3.5. A child with a negative duration makes
// it -1, and no later child can change that.
void objEffect::widenEnd(EffectInstance* instance, float childEnd, float childDuration)
{
    if (instance->endTime < 0.0f)
        return;  // endless stays endless
    if (childDuration < 0.0f)
        instance->endTime = -1.0f;
    else if (childEnd > instance->endTime)
        instance->endTime = childEnd;
}

// Puts the sub-instance on two lists: subInstances through nextSub and children through
// header.next. stopInstance() undoes the first, sweeping or releasing the children the second.
void objEffect::linkSubInstance(EffectInstance* owning, EffectInstance* sub)
{
    sub->owning = owning;
    sub->nextSub = owning->subInstances;
    owning->subInstances = sub;
    insertChild(owning, &sub->header);
}

void objEffect::adoptSubInstance(EffectInstance* owning, EffectInstance* sub)
{
    linkSubInstance(owning, sub);
    const float duration = sub->header.item->getEffectiveDuration(&sub->header);
    // An endless duration makes this sum meaningless, but widenEnd() looks at the duration first.
    widenEnd(owning, sub->header.startTime + duration, duration);
}

// An empty list counts as ended, so an effect without children or sub-instances finishes at its
// first update.
int objEffect::allChildrenEnded(const EffectInstance* instance)
{
    for (const EffectItemInstance* c = instance->children; c; c = c->next)
        if (!c->ended)
            return 0;
    return 1;
}

// Releases the child if it has ended and returns the next one, which is read first because the
// release may free the child. prev moves only past children that stay, so it remains the right one
// to relink.
EffectItemInstance* objEffect::sweepChild(EffectInstance* instance, EffectItemInstance*& prev, EffectItemInstance* c)
{
    EffectItemInstance* next = c->next;
    if (!c->ended) {
        prev = c;
        return next;
    }
    if (prev)
        prev->next = next;
    else
        instance->children = next;
    c->next = nullptr;
    c->item->releaseInstance(c, c->target);
    return next;
}

// Swept children alone are not enough: a sub-instance leaves subInstances only when it is stopped,
// so the effect waits for those on other objects too.
void objEffect::finishWhenDone(EffectInstance* instance, Object* owner)
{
    if (allChildrenEnded(instance) && !instance->subInstances)
        _finishInstance(&instance->header, owner);
}

void objEffect::releaseChildren(EffectInstance* instance)
{
    EffectItemInstance* c = instance->children;
    // The list is detached first, so a release that leads back to this instance finds no children.
    instance->children = nullptr;
    while (c) {
        EffectItemInstance* next = c->next;
        c->next = nullptr;
        c->item->releaseInstance(c, c->target);
        c = next;
    }
}

void objEffect::markEnding(EffectInstance* instance)
{
    instance->flags |= EffectInstance::FLAG_ENDING;
    for (EffectInstance* s = instance->subInstances; s; s = s->nextSub)
        markEnding(s);
}

// ---- instancing ----

EffectInstance* objEffect::createRootInstance(objEffectBase* owner)
{
    // Makes a container that skips startInstance() and so gets no child items of its own; the
    // fields not set here rely on the zeroed block.
    EffectInstance* instance = asEffect(allocInstanceData());
    instance->header.item = this;
    instance->header.target = owner;
    // A top instance is its own parent; insertChild() replaces this when the instance joins
    // another.
    instance->header.parent = instance;
    instance->header.references = 1;
    instance->handle = -1;
    owner->_appendInstance(instance);
    return instance;
}

EffectInstance* objEffect::instanceOn(objEffectBase* target, float startOffset)
{
    return asEffect(createInstance(target, nullptr, startOffset, nullptr));
}

// Returns the instance on the owner itself, a container for instances on other objects, or null
// when nothing was started.
EffectInstance* objEffect::instantiate(
    objEffectBase* owner, int32_t handle, const char* name, const char* tag, float startOffset)
{
    if (!owner)
        return nullptr;
    // Nested and recursive plays pass -1; the file's handle stays the one last played.
    if (handle != -1)
        m_handle = handle;
    const objType* type = filter();
    EffectInstance* mine = nullptr;
    // Creates the container on first use, so an object offset that matches nothing leaves no empty
    // instance on the owner.
    auto ownInstance = [&]() {
        if (!mine) {
            mine = createRootInstance(owner);
            mine->handle = handle;
            mine->tag = tag;
            strncpy(mine->name, name ? name : "", EffectInstance::NAME_SIZE - 1);
            mine->name[EffectInstance::NAME_SIZE - 1] = 0;
            mine->header.startTime = startOffset;
        }
        return mine;
    };
    bool onOwner = false;
    if (m_objectOffset[0]) {
        Object* found = Object::find(owner, type, m_objectOffset, 1);
        // If the offset leads back to the owner and it passes the filter, the effect plays on it
        // as if no offset were given.
        if (found == owner && owner->getType()->isA(type)) {
            onOwner = true;
        } else {
            if (found && found->getType()->isA(&objEffectBase::s_type))
                if (EffectInstance* sub = instanceOn(static_cast<objEffectBase*>(found), 0.0f))
                    adoptSubInstance(ownInstance(), sub);
            if (!m_recursive)
                return mine;
            // Children that are players, have children themselves and pass the filter repeat the
            // whole search as owner, so the offset is looked up again from each of them.
            for (const ObjectNode* n = owner->firstChildNode(); n; n = n->next) {
                Object* c = n->child;
                if (!c || !c->getType()->isA(&objEffectBase::s_type) || !c->firstChildNode() ||
                    !c->getType()->isA(type))
                    continue;
                if (EffectInstance* sub = instantiate(static_cast<objEffectBase*>(c), -1, name, tag, 0.0f))
                    adoptSubInstance(ownInstance(), sub);
            }
            return mine;
        }
    } else if (owner->getType()->isA(type)) {
        onOwner = true;
    }
    // The owner does not pass the filter. Only a recursive effect goes on, with a container on the
    // owner collecting instances from the objects below it.
    if (!onOwner) {
        if (!m_recursive)
            return nullptr;
        _instantiateRecursive(ownInstance(), owner);
        return mine;
    }
    EffectInstance* instance = instanceOn(owner, startOffset);
    if (!instance)
        return nullptr;
    strncpy(instance->name, name ? name : "", EffectInstance::NAME_SIZE - 1);
    instance->name[EffectInstance::NAME_SIZE - 1] = 0;
    instance->tag = tag;
    // startInstance() resets the handle to -1, so it must be written after the instance has been
    // created.
    instance->handle = handle;
    instance->header.parent = instance;
    return instance;
}

// Children that are not players are skipped with all that lies below them, while players failing
// the filter are searched further. A match is not descended into here, because its own
// startInstance() continues from there when m_recursive is set.
void objEffect::_instantiateRecursive(EffectInstance* instance, Object* object)
{
    for (const ObjectNode* n = object->firstChildNode(); n; n = n->next) {
        Object* c = n->child;
        if (!c || !c->getType()->isA(&objEffectBase::s_type))
            continue;
        if (m_typeFilter && !c->getType()->isA(m_typeFilter)) {
            _instantiateRecursive(instance, c);
            continue;
        }
        if (EffectInstance* sub = instanceOn(static_cast<objEffectBase*>(c), 0.0f))
            adoptSubInstance(instance, sub);
    }
}

// Serves first starts and restarts. A restart keeps the handle, the owning instance, the
// sub-instances and the bound value records, and rebuilds the children.
void objEffect::startInstance(EffectItemInstance* item, Object* target, EffectItemInstance* linked)
{
    EffectInstance* instance = asEffect(item);
    // Read ahead of the base call, so what follows goes by the state on entry.
    const bool restarting = item->restarting != 0;
    objEffectItem::startInstance(item, target, linked);
    if (restarting)
        releaseChildren(instance);  // all ended; nothing of the last round stays behind
    instance->children = nullptr;
    instance->elapsed = 0.0f;
    instance->endTime = 0.0f;
    if (!restarting) {
        instance->boundValues = nullptr;
        instance->prev = instance->next = nullptr;
        instance->owning = nullptr;
        instance->subInstances = nullptr;
        instance->nextSub = nullptr;
        item->references = 1;
        instance->handle = -1;
    }
    // The low three flag bits start afresh; the others survive a restart.
    instance->flags =
        static_cast<uint8_t>((instance->flags & ~7u) | (m_recursive ? EffectInstance::FLAG_RECURSIVE : 0));
    objEffectBase* owner = playerOf(instance);
    if (restarting) {
        // A restarted instance is already on its player's list, so it is not appended again; its
        // bound values stay linked with their counts at 0.
        for (BoundValue* r = instance->boundValues; r; r = r->next)
            r->count = 0;
    } else if (owner) {
        owner->_appendInstance(instance);
    }
    if (!owner)
        return;
    for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
        Object* c = n->child;
        if (!c || !c->getType()->isA(&objEffectItem::s_type))
            continue;
        if (c->getType()->isA(&objEffect::s_type)) {
            // A nested effect chooses its own targets and gets handle -1, so it neither changes
            // its m_handle nor releases a factory reference later.
            if (EffectInstance* nested = static_cast<objEffect*>(c)->instantiate(owner, -1, nullptr, nullptr, 0.0f))
                adoptSubInstance(instance, nested);
            continue;
        }
        objEffectItem* childItem = static_cast<objEffectItem*>(c);
        EffectItemInstance* child = childItem->createInstance(owner, instance, 0.0f, nullptr);
        if (!child)
            continue;
        insertChild(instance, child);
        const float duration = childItem->getEffectiveDuration(child);
        // The end is relative to this effect's start: with a start of 2, a child at 5 lasting 1.5
        // ends at 5 - 2 + 1.5 = 4.5.
        widenEnd(instance, child->startTime - item->startTime + duration, duration);
    }
    if (m_recursive)
        _instantiateRecursive(instance, owner);
}

// ---- running ----

void objEffect::updateInstance(EffectItemInstance* item, Object* owner, float dt)
{
    EffectInstance* instance = asEffect(item);
    // A sub-instance waits, without its time advancing, until the instance owning it has started.
    if (instance->owning && !instance->owning->header.started)
        return;
    if (item->started) {
        EffectItemInstance* prev = nullptr;
        EffectItemInstance* c = instance->children;
        // Includes children falling due within this step: at elapsed 0.98 and dt 0.05, a child at
        // 1.0 runs now. The sorted list lets the loop stop at the first later one.
        while (c && c->startTime <= instance->elapsed + dt) {
            // A nested effect runs in its own object's player.
            if (!isNested(c)) {
                // The target is bound before the first update, and started is set only after it,
                // so the item can still recognise that update as its first.
                if (!c->started) {
                    c->item->bindTarget(c, owner);
                    c->item->updateInstance(c, owner, dt);
                    c->started = 1;
                } else {
                    c->item->updateInstance(c, owner, dt);
                }
            }
            c = sweepChild(instance, prev, c);
        }
    }
    instance->elapsed += dt;
    finishWhenDone(instance, owner);
}

void objEffect::postUpdateInstance(EffectInstance* instance, objEffectBase* owner)
{
    // elapsed already includes this frame's dt, so the loop covers the children that were due in
    // updateInstance(). It only removes those that have ended since, such as nested effects run by
    // another player.
    EffectItemInstance* prev = nullptr;
    EffectItemInstance* c = instance->children;
    while (c && instance->elapsed >= c->startTime)
        c = sweepChild(instance, prev, c);
    finishWhenDone(instance, owner);
}

void objEffect::stopInstance(EffectItemInstance* item, Object* owner)
{
    EffectInstance* instance = asEffect(item);
    // Leaving the owner's sub-instance list is what allows the owner to finish.
    if (EffectInstance* owning = instance->owning) {
        for (EffectInstance** at = &owning->subInstances; *at; at = &(*at)->nextSub)
            if (*at == instance) {
                *at = instance->nextSub;
                break;
            }
        instance->owning = nullptr;
        instance->nextSub = nullptr;
    }
    if (objEffectBase* player = playerOf(instance))
        player->_unlinkInstance(instance);
    releaseChildren(instance);
    // The player lets go of the values on its next pass.
    for (BoundValue* r = instance->boundValues; r;) {
        BoundValue* next = r->next;
        r->count = 0;
        r->owner = nullptr;
        r->next = nullptr;
        r = next;
    }
    instance->boundValues = nullptr;
    // Only an instance started with a real handle returns a factory reference, and resetting it to
    // -1 prevents a second release.
    if (instance->handle != -1)
        objEffectFactory::s_release(instance->handle);
    instance->handle = -1;
    objEffectItem::stopInstance(item, owner);
}

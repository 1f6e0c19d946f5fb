/*
 * Plays effects on one object and keeps their instances in a doubly linked list, oldest first. A
 * play call turns a path or an alias into a factory handle, and _startEffect lets the effect
 * create its instance from that. In a frame, preUpdate starts instances that are due, updates the
 * list and then writes the held property values; postUpdate lets effects finish and releases ended
 * top-level instances. Stopping either marks an instance as ending, so that it leaves through
 * postUpdate, or destroys it through _removeInstance. Sub-instances sit in the list of the object
 * they run on but belong to their owning instance, so the stop, count and release code passes over
 * them.
 */
#include "engine/scene/objeffectbase.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/common/hashtable.h"
#include "engine/platform/file.h"
#include "engine/scene/objeffectfactory.h"
#include "engine/scene/objeffectmap.h"

objType objEffectBase::s_type("objEffectBase", &objAnimBase::s_type, objCreate<objEffectBase>);

namespace {

bool isFilePath(const char* name)
{
    // The length test keeps the pointer arithmetic inside the string for names under four
    // characters. The suffix may be in either case, so "a.OFX" is a path as well.
    const size_t n = strlen(name);
    return n >= 4 && strcasecmp(name + n - 4, ".ofx") == 0;
}

bool sameInstanceName(const char* a, const char* b)
{
    // The limit is the size of the name array, so the comparison cannot run past it.
    return strncasecmp(a, b, EffectInstance::NAME_SIZE) == 0;
}

bool matchAll(const EffectInstance*, const void*)
{
    return true;
}

bool matchHandle(const EffectInstance* instance, const void* key)
{
    return instance->handle == *static_cast<const int32_t*>(key);
}

bool matchName(const EffectInstance* instance, const void* key)
{
    return sameInstanceName(instance->name, static_cast<const char*>(key));
}

bool matchTag(const EffectInstance* instance, const void* key)
{
    // Instances started without a tag hold null here and match no tag. Tags are compared by
    // content, so the caller may pass a different pointer.
    return instance->tag && strcmp(instance->tag, static_cast<const char*>(key)) == 0;
}

objEffectBase* playerOf(const EffectInstance* instance)
{
    // The target may be a plain object that keeps no instance list, in which case there is nothing
    // to unlink from.
    Object* target = instance->header.target;
    return (target && target->getType()->isA(&objEffectBase::s_type)) ? static_cast<objEffectBase*>(target) : nullptr;
}

}  // namespace

objEffectBase::objEffectBase()
    : m_firstInstance(nullptr), m_lastInstance(nullptr), m_boundValues(nullptr), m_aliases(nullptr)
{
}

objEffectBase::~objEffectBase()
{
    // The object is half gone (its subclasses' members are destroyed), so no
    // held value is written back: every instance and record is only dropped.
    while (EffectInstance* instance = m_firstInstance) {
        // Instances started here for other objects' effects leave their owners first.
        if (instance->owning)
            _detachSubInstance(instance);
        // Unlinks the instance from this list, which is what moves the loop on to the next one.
        _removeInstance(instance, 1);
    }
    // The head moves on before the delete, so the member never points at a destroyed alias.
    while (objEffectMap* alias = m_aliases) {
        m_aliases = alias->nextAlias;
        alias->nextAlias = nullptr;
        delete alias;
    }
    // Records still stacked here are orphans or belong to instances that run on other objects.
    // PERSIST has to be cleared first: _releaseValue would otherwise leave the record in the stack
    // and the inner loop would never end.
    while (BoundValue* base = m_boundValues) {
        m_boundValues = base->next;
        while (BoundValue* r = base->above) {
            r->flags &= static_cast<uint8_t>(~BoundValue::FLAG_PERSIST);
            _releaseValue(r);
        }
        _freeRecord(base);
    }
}

enClient* objEffectBase::getClient()
{
    return nullptr;
}

// ---- instance list ----

void objEffectBase::_appendInstance(EffectInstance* instance)
{
    // Appending at the tail keeps the list in order of age, which bindValue relies on when it
    // walks prev to find older instances.
    instance->next = nullptr;
    instance->prev = m_lastInstance;
    if (m_lastInstance)
        m_lastInstance->next = instance;
    else
        m_firstInstance = instance;
    m_lastInstance = instance;
}

void objEffectBase::_unlinkInstance(EffectInstance* instance)
{
    // No predecessor and not the head means the instance is in no list, so the call does nothing.
    // An instance that does have a predecessor must be in this object's list, since the head and
    // tail changed below are this object's.
    if (!instance->prev && m_firstInstance != instance)
        return;
    if (instance->prev)
        instance->prev->next = instance->next;
    else
        m_firstInstance = instance->next;
    if (instance->next)
        instance->next->prev = instance->prev;
    else
        m_lastInstance = instance->prev;
    instance->prev = instance->next = nullptr;
}

void objEffectBase::_detachSubInstance(EffectInstance* instance)
{
    // Requires a non-null owning instance. The sub-instance is linked there twice, in the
    // sub-instance list and among the children, and both links must go before it is freed.
    EffectInstance* owning = instance->owning;
    for (EffectInstance** at = &owning->subInstances; *at; at = &(*at)->nextSub)
        if (*at == instance) {
            *at = instance->nextSub;
            break;
        }
    objEffect::unlinkChild(owning, &instance->header);
    instance->owning = nullptr;
    instance->nextSub = nullptr;
}

void objEffectBase::_removeInstance(EffectInstance* instance, int dropPersistent)
{
    // Destroys the instance and everything below it. The owning instance's lists are not touched,
    // so a sub-instance removed on its own must go through _detachSubInstance first. The list to
    // leave is that of the target, which need not be this object.
    if (objEffectBase* player = playerOf(instance))
        player->_unlinkInstance(instance);
    EffectItemInstance* c = instance->children;
    instance->children = nullptr;
    while (c) {
        // The successor is read first because c must not be used once it has been released.
        EffectItemInstance* next = c->next;
        c->next = nullptr;
        // Nested effects go below, with the sub-instances.
        if (!c->item->getType()->isA(&objEffect::s_type))
            c->item->releaseInstance(c, c->target);
        c = next;
    }
    while (BoundValue* r = instance->boundValues) {
        if (dropPersistent)
            r->flags &= static_cast<uint8_t>(~BoundValue::FLAG_PERSIST);
        // Takes the record off the instance's list in either case, so the loop ends. With
        // dropPersistent 0, a persistent record stays in its property's stack without an owner,
        // and the property keeps the value.
        _releaseValue(r);
    }
    while (EffectInstance* sub = instance->subInstances) {
        instance->subInstances = sub->nextSub;
        sub->nextSub = nullptr;
        // Cleared before the recursion because the parent is about to be freed.
        sub->owning = nullptr;
        _removeInstance(sub, dropPersistent);
    }
    // The effect's reference is given back only after the last call into its items.
    if (instance->handle != -1)
        objEffectFactory::s_release(instance->handle);
    memFree(MEM_OBJECT, instance);
}

// ---- frame ----

int objEffectBase::preUpdate(float frameTime)
{
    // The successor is read after the update, so an instance appended meanwhile is visited in this
    // same pass.
    for (EffectInstance* i = m_firstInstance; i; i = i->next) {
        EffectItemInstance* h = &i->header;
        // A sub-instance also waits until its owning instance has started.
        if (!h->started && h->startTime <= i->elapsed && (!i->owning || i->owning->header.started)) {
            h->item->bindTarget(h, this);
            // From here on, elapsed counts from the start instead of from creation. With a start
            // time of 0.5 and 0.6 elapsed, the effect begins at 0.1, so the overshoot is not lost.
            i->elapsed -= h->startTime;
            h->started = 1;
        }
        h->item->updateInstance(h, this, frameTime);
    }
    // Runs after the whole list has been updated, so each property is written once per frame with
    // the value that won.
    _applyBoundValues();
    return 1;
}

int objEffectBase::postUpdate(float)
{
    for (EffectInstance* i = m_firstInstance; i;) {
        static_cast<objEffect*>(i->header.item)->postUpdateInstance(i, this);
        // Read after postUpdateInstance, to see changes that call made to the list, and before the
        // release, after which i must not be used.
        EffectInstance* next = i->next;
        if (!i->owning && i->header.ended)
            i->header.item->releaseInstance(&i->header, this);
        i = next;
    }
    return 1;
}

// ---- children ----

objEffectMap* objEffectBase::findAlias(const char* name) const
{
    // A null name finds nothing. New aliases go to the front, so of two with equal names the one
    // added last is found.
    for (objEffectMap* a = m_aliases; a && name; a = a->nextAlias)
        if (compareNames(a->getName(), name) == 0)
            return a;
    return nullptr;
}

int objEffectBase::addChild(Object* child, Object* after)
{
    // The alias list changes only once the base class has accepted the child.
    if (!objAnimBase::addChild(child, after))
        return 0;
    if (child->getType()->isA(&objEffectMap::s_type)) {
        objEffectMap* alias = static_cast<objEffectMap*>(child);
        alias->nextAlias = m_aliases;
        m_aliases = alias;
    }
    return 1;
}

void objEffectBase::removeChild(Object* child)
{
    for (objEffectMap** at = &m_aliases; child && *at; at = &(*at)->nextAlias) {
        if (*at != child)
            continue;
        objEffectMap* alias = *at;
        // Instances are matched by the file's handle, not by the alias name, so those started by
        // path or through another alias of the same file are removed too. Their persistent values
        // stay.
        objEffectFactory* factory = objEffectFactory::s_get();
        const char* path = File::getPath(alias->effectFile());
        const int32_t handle = (factory && path) ? factory->findHandle(path) : -1;
        if (handle != -1)
            stopMatching(matchHandle, &handle, 1, 0);
        *at = alias->nextAlias;
        alias->nextAlias = nullptr;
        break;
    }
    objAnimBase::removeChild(child);
}

void objEffectBase::copyProperties(const Object* other)
{
    // Has to come first: the loop below then overwrites what it copied with the unaffected values.
    // Properties that this object's type does not have are skipped.
    objAnimBase::copyProperties(other);
    if (!other || !other->getType()->isA(&objEffectBase::s_type))
        return;
    // The values from before the other's effects changed them.
    for (const BoundValue* base = static_cast<const objEffectBase*>(other)->m_boundValues; base; base = base->next)
        if (getType()->isA(base->property->owner))
            objType::s_setValue(base->property, this, &base->value);
}

// ---- playing ----

int objEffectBase::playEffect(const char* name, const char* tag)
{
    if (!name || !name[0])
        return 0;
    const char* path = name;
    const char* instanceName = "";
    if (!isFilePath(name)) {
        objEffectMap* alias = findAlias(name);
        // The alias name becomes the instance name, by which stopEffect finds it later. Effects
        // played by path keep an empty name.
        path = alias ? File::getPath(alias->effectFile()) : nullptr;
        if (!path)
            return 0;
        instanceName = alias->getName();
    }
    // On success the reference stays with the instance, and _removeInstance gives it back; on
    // failure it is returned here.
    const int handle = objEffectFactory::s_acquire(path);
    if (handle == -1)
        return 0;
    if (!_startEffect(handle, instanceName, tag)) {
        objEffectFactory::s_release(handle);
        return 0;
    }
    return 1;
}

int objEffectBase::playEffectHandle(int32_t handle, const char* tag)
{
    if (handle == -1)
        return 0;
    const bool tagged = tag && tag[0];
    char name[EffectInstance::NAME_SIZE];
    // Tag "fire" with handle 7 gives "fire_7", and no tag gives "7". Longer results are cut to fit
    // the array. Unlike playEffect, this takes no factory reference and returns none on failure.
    snprintf(name, sizeof(name), "%s%s%d", tagged ? tag : "", tagged ? "_" : "", handle);
    return _startEffect(handle, name, tag) ? 1 : 0;
}

EffectInstance* objEffectBase::_startEffect(int32_t handle, const char* instanceName, const char* tag)
{
    objEffect* effect = handle == -1 ? nullptr : objEffectFactory::s_effect(handle);
    if (!effect)
        return nullptr;
    // A unique effect is refused while a top-level instance of it runs here. One that is already
    // ending does not block a restart, nor does a sub-instance.
    if (effect->isUnique())
        for (const EffectInstance* i = m_firstInstance; i; i = i->next)
            if (!i->owning && i->handle == handle && !i->isEnding())
                return nullptr;
    return effect->instantiate(this, handle, instanceName, tag, 0.0f);
}

// ---- stopping ----

void objEffectBase::stopMatching(Match match, const void* key, int removeAtOnce, int dropPersistent)
{
    int count = 0;
    for (const EffectInstance* i = m_firstInstance; i; i = i->next)
        count += (!i->owning && match(i, key)) ? 1 : 0;
    if (!count)
        return;
    // The array is sized by the first pass. For a list A, a sub-instance of A, B, matching all
    // collects A and B; removing A takes its sub-instance along.
    EffectInstance** found = static_cast<EffectInstance**>(memAlloc(MEM_TEMPORARY, sizeof(EffectInstance*) * count));
    int n = 0;
    for (EffectInstance* i = m_firstInstance; i && n < count; i = i->next)
        if (!i->owning && match(i, key))
            found[n++] = i;
    // Top-level instances never remove one another, so every pointer stays good.
    for (int k = 0; k < n; ++k) {
        // Marked instances stay in the list until they have ended, and dropPersistent has no
        // effect on them.
        if (removeAtOnce)
            _removeInstance(found[k], dropPersistent);
        else
            objEffect::markEnding(found[k]);
    }
    memFree(MEM_TEMPORARY, found);
}

int objEffectBase::stopEffect(const char* name, int removeAtOnce)
{
    if (!name || !name[0])
        return 0;
    if (isFilePath(name)) {
        objEffectFactory* factory = objEffectFactory::s_get();
        const int32_t handle = factory ? factory->findHandle(name) : -1;
        if (handle == -1)
            return 0;
        // A path stops instances of the file however they were started, while an alias below stops
        // only those carrying its name. Both return 1 even if nothing was running.
        stopMatching(matchHandle, &handle, removeAtOnce, 0);
        return 1;
    }
    objEffectMap* alias = findAlias(name);
    if (!alias)
        return 0;
    stopMatching(matchName, alias->getName(), removeAtOnce, 0);
    return 1;
}

void objEffectBase::stopEffectHandle(int32_t handle, int removeAtOnce)
{
    if (handle != -1)
        stopMatching(matchHandle, &handle, removeAtOnce, 0);
}

void objEffectBase::stopEffectTag(const char* tag, int removeAtOnce)
{
    if (tag)
        stopMatching(matchTag, tag, removeAtOnce, 0);
}

void objEffectBase::stopAllEffects(int recurse, int dropBoundValues, int removeAtOnce)
{
    stopMatching(matchAll, nullptr, removeAtOnce, dropBoundValues);
    // Also reaches values left by effects that ended earlier, and records of instances that are
    // still ending.
    if (dropBoundValues)
        dropPersistentValues();
    // Puts the remaining values into the properties now instead of at the next preUpdate.
    if (removeAtOnce)
        _applyBoundValues();
    if (!recurse)
        return;
    // Descends only through children that play effects themselves; anything below another kind of
    // child is not reached.
    for (const ObjectNode* n = firstChildNode(); n; n = n->next)
        if (n->child && n->child->getType()->isA(&objEffectBase::s_type))
            static_cast<objEffectBase*>(n->child)->stopAllEffects(1, dropBoundValues, removeAtOnce);
}

// ---- queries ----

int objEffectBase::countMatching(Match match, const void* key, int includeEnding) const
{
    int count = 0;
    for (const EffectInstance* i = m_firstInstance; i; i = i->next)
        if (!i->owning && (includeEnding || !i->isEnding()) && match(i, key))
            ++count;
    return count;
}

int objEffectBase::isEffectPlaying(const char* name, int includeEnding) const
{
    if (!name || !name[0])
        return 0;
    if (isFilePath(name)) {
        objEffectFactory* factory = objEffectFactory::s_get();
        // A path without a handle falls through to the name comparison. Names are compared with
        // the instances directly, so no alias has to exist, unlike in stopEffect.
        const int32_t handle = factory ? factory->findHandle(name) : -1;
        if (handle != -1)
            return countMatching(matchHandle, &handle, includeEnding) ? 1 : 0;
    }
    return countMatching(matchName, name, includeEnding) ? 1 : 0;
}

int objEffectBase::isEffectHandlePlaying(int32_t handle, int includeEnding) const
{
    // The conditional applies to the whole && expression, so the result is 0 or 1 and not a count.
    return handle != -1 && countMatching(matchHandle, &handle, includeEnding) ? 1 : 0;
}

int objEffectBase::countEffectTag(const char* tag, int includeEnding) const
{
    return tag ? countMatching(matchTag, tag, includeEnding) : 0;
}

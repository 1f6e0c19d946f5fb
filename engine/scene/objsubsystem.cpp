/*
 * Owns the animation, spline, palette, style-map and effect factories and runs their start,
 * per-frame step and end. Spline and palette factories are driven through function tables that
 * must be installed before the start; the others are made directly. The instance and its
 * class-name alias lookup are published only once the factories are up. Shutdown takes all of this
 * down, and the destructor covers whatever is left.
 */
#include "engine/scene/objsubsystem.h"

#include <cstring>
#include <strings.h>

#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/runtime/enpartlink.h"
#include "engine/runtime/object.h"
#include "engine/scene/objanimfactory.h"
#include "engine/scene/objeffectbase.h"
#include "engine/scene/objeffectfactory.h"
#include "engine/scene/objpalettefactory.h"
#include "engine/scene/objsplinefactory.h"
#include "engine/scene/objstylemapfactory.h"
#include "engine/scene/objvariable.h"

namespace {

objSubsystem* s_published = nullptr;

struct Installed {
    objSubsystem::FactoryLink link;
    bool present;
};
Installed g_splineLink = {};
Installed g_paletteLink = {};

// Empties the slot first, so a refused table leaves no factory rather than the former one. A null
// link is a valid way to clear the slot.
int setLink(Installed& slot, const objSubsystem::FactoryLink* link, const char* what)
{
    slot = Installed();
    if (!link)
        return 1;
    if (!link->create || !link->initialize || !link->update || !link->collect || !link->destroy) {
        logError("objSubsystem::s_set%sFactory(): The table has an empty entry.\f", what);
        return 0;
    }
    // Copied, so the caller's table need not outlive the call.
    slot.link = *link;
    slot.present = true;
    return 1;
}

// A factory of the engine's own kind: made, initialised and published, or 0.
template <class F> int makeFactory(F*& factory, const char* what)
{
    // Stored in the caller's member before it is initialised, so that a factory which fails to
    // start can still be found and deleted.
    factory = memNew(MEM_OBJECT, F)();
    if (factory && factory->initialize() == 1)
        return 1;
    logError("objSubsystem::_initialize(): The %s factory failed to start.\f", what);
    return 0;
}

int makeLinked(const Installed& slot, void*& factory, const objSubsystem::FactoryLink*& used, const char* what)
{
    if (!slot.present)
        return 1;  // not part of this build yet
    // Points into the slot itself, so the slot has to keep this table until deleteLinked has run.
    // It is set before the factory starts, as a failed one needs it to be destroyed.
    used = &slot.link;
    factory = slot.link.create();
    if (factory && slot.link.initialize(factory) == 1)
        return 1;
    logError("objSubsystem::_initialize(): The %s factory failed to start.\f", what);
    return 0;
}

int updateLinked(const objSubsystem::FactoryLink* link, void* factory)
{
    // An absent factory counts as a successful step, because _update stops on 0.
    return (link && factory) ? link->update(factory) : 1;
}

void collectLinked(const objSubsystem::FactoryLink* link, void* factory)
{
    if (link && factory)
        link->collect(factory, 0);
}

void deleteLinked(const objSubsystem::FactoryLink*& link, void*& factory)
{
    if (link && factory)
        link->destroy(factory);
    // Both are cleared so that a second call, such as the destructor's after a shutdown, does
    // nothing.
    factory = nullptr;
    link = nullptr;
}

const enPartLink::Objects g_objects = {
    []() -> Subsystem* { return memNew(MEM_OBJECT, objSubsystem)(); },
};

}  // namespace

objSubsystem::objSubsystem()
    : Subsystem("objSubsystem", true),
      m_anims(nullptr),
      m_splines(nullptr),
      m_palettes(nullptr),
      m_effects(nullptr),
      m_styleMaps(nullptr),
      m_aliases(nullptr),
      m_splineLink(nullptr),
      m_paletteLink(nullptr)
{
}

// Covers an instance destroyed without a shutdown. The aliases are freed only here, so they last
// through a shutdown and a new start.
objSubsystem::~objSubsystem()
{
    deleteFactories();
    if (s_published == this) {
        s_published = nullptr;
        Object::s_setAliasLookup(nullptr);
    }
    for (Alias* a = m_aliases; a;) {
        Alias* next = a->next;
        memFree(MEM_MAIN, a);
        a = next;
    }
}

objSubsystem* objSubsystem::s_instance()
{
    return s_published;
}

// Has to run before _initialize, which reads the factory slots filled here.
void objSubsystem::s_link()
{
    // Referenced here so the linker keeps the variable classes registered.
    objType::s_keepLinked({&objVarFloat::s_type});
    enPartLink::s_setObjects(&g_objects);
    objSplineFactory::s_link();
    objPaletteFactory::s_link();
}

int objSubsystem::s_setSplineFactory(const FactoryLink* link)
{
    return setLink(g_splineLink, link, "Spline");
}

int objSubsystem::s_setPaletteFactory(const FactoryLink* link)
{
    return setLink(g_paletteLink, link, "Palette");
}

// Ignores case and takes the earliest alias added for a name. It makes one step only: with A to B
// and B to C, A gives B. A name without an alias comes back as the caller's own pointer.
const char* objSubsystem::lookupAlias(const char* className) const
{
    if (!className)
        return className;
    for (const Alias* a = m_aliases; a; a = a->next)
        if (strcasecmp(a->from, className) == 0)
            return a->to;
    return className;
}

int objSubsystem::addAlias(const char* from, const char* to)
{
    // ALIAS_SIZE counts the terminator, so a name must be shorter than it for the copies below to
    // fit.
    if (!from || !to || strlen(from) >= ALIAS_SIZE || strlen(to) >= ALIAS_SIZE) {
        logError("objSubsystem::addAlias(): The names must be 1 to %d characters.\f", ALIAS_SIZE - 1);
        return 0;
    }
    Alias* alias = static_cast<Alias*>(memAlloc(MEM_MAIN, sizeof(Alias)));
    strcpy(alias->from, from);
    strcpy(alias->to, to);
    alias->next = nullptr;
    // Walks the links rather than the entries, so an empty list needs no case of its own.
    // Appending keeps earlier aliases ahead in the lookup.
    Alias** end = &m_aliases;
    while (*end)
        end = &(*end)->next;
    *end = alias;
    return 1;
}

const char* objSubsystem::s_lookupAlias(const char* className)
{
    return s_published ? s_published->lookupAlias(className) : className;
}

// Makes the factories in the reverse of the order in which deleteFactories removes them:
// animations first, effects last. The first failure ends the sequence.
int objSubsystem::createFactories()
{
    if (!makeFactory(m_anims, "animation"))
        return 0;
    objAnimFactory::s_install(m_anims);
    if (!makeLinked(g_splineLink, m_splines, m_splineLink, "spline"))
        return 0;
    if (!makeLinked(g_paletteLink, m_palettes, m_paletteLink, "palette"))
        return 0;
    if (!makeFactory(m_styleMaps, "style-map"))
        return 0;
    if (!makeFactory(m_effects, "effect"))
        return 0;
    objEffectFactory::s_install(m_effects);
    return 1;
}

// Effects go first, as they hold animations.
void objSubsystem::deleteFactories()
{
    // The global pointer is withdrawn before the factory is deleted, and only if it is this
    // instance's, so that another's stays installed.
    if (objEffectFactory::s_get() == m_effects)
        objEffectFactory::s_install(nullptr);
    memDelete(MEM_OBJECT, m_effects);
    m_effects = nullptr;
    memDelete(MEM_OBJECT, m_styleMaps);
    m_styleMaps = nullptr;
    deleteLinked(m_paletteLink, m_palettes);
    deleteLinked(m_splineLink, m_splines);
    if (objAnimFactory::s_get() == m_anims)
        objAnimFactory::s_install(nullptr);
    memDelete(MEM_OBJECT, m_anims);
    m_anims = nullptr;
}

// Factories made before a failure stay; the shutdown deletes them.
int objSubsystem::_initialize()
{
    objType::s_buildTypeTable();
    if (objEffectBase::s_initialize() != 1) {
        logError("objSubsystem::_initialize(): The bound-value pool failed to start.\f");
        return 0;
    }
    if (!createFactories())
        return 0;
    // Published last: until every step has succeeded, s_instance does not return this instance and
    // class names are not looked up in its aliases.
    s_published = this;
    Object::s_setAliasLookup(&objSubsystem::s_lookupAlias);
    return 1;
}

int objSubsystem::_update()
{
    if (m_anims)
        m_anims->update();
    // A failed spline step skips the palette step, and a failure of either ends the frame before
    // anything is collected.
    if (!updateLinked(m_splineLink, m_splines) || !updateLinked(m_paletteLink, m_palettes))
        return 0;
    if (m_styleMaps && m_styleMaps->frameUpdate() != 1)
        return 0;
    if (m_styleMaps)
        m_styleMaps->garbageCollect(0);
    // Collected ahead of the animations, since effects hold them: an animation that a dropped
    // effect lets go can then be found unused in the same frame.
    if (m_effects)
        m_effects->garbageCollect(0);
    if (m_anims)
        m_anims->garbageCollect(0);
    collectLinked(m_splineLink, m_splines);
    collectLinked(m_paletteLink, m_palettes);
    return 1;
}

int objSubsystem::_shutdown()
{
    // Undoes the start in reverse: the factories go while the bound-value pool and the type table
    // still exist.
    deleteFactories();
    objEffectBase::s_shutdown();
    objType::s_destroyTypeTable();
    if (s_published == this) {
        s_published = nullptr;
        Object::s_setAliasLookup(nullptr);
    }
    return 1;
}

#pragma once

#include "engine/platform/subsystem.h"

class objAnimFactory;
class objEffectFactory;
class objStyleMapFactory;

// The engine subsystem that makes the object model usable: it builds the
// type table, owns the asset factories of the object layer (animations,
// splines, palettes, style maps, effects), steps and collects them every
// frame, and holds the alias list class names pass through. Main thread.
class objSubsystem : public Subsystem {
public:
    enum { ALIAS_SIZE = 256 };

    // A factory kept behind a table: the spline and palette factories belong
    // to the scene layer and plug in here once they exist.
    struct FactoryLink {
        void* (*create)();  // null when it cannot be made
        int (*initialize)(void* factory);  // → 1 or 0
        int (*update)(void* factory);  // per frame; → 1 or 0
        void (*collect)(void* factory, int force);
        void (*destroy)(void* factory);
    };

    objSubsystem();
    ~objSubsystem() override;

    // The subsystem from the end of its initialisation to its shutdown.
    static objSubsystem* s_instance();
    // Installs the engine's table that makes this subsystem (and the alias
    // lookup of Object::create while it runs).
    static void s_link();
    // Null withdraws; a table with an empty entry is refused (0).
    static int s_setSplineFactory(const FactoryLink* link);
    static int s_setPaletteFactory(const FactoryLink* link);

    // → the "to" name of the first entry whose "from" matches (case-blind),
    // else the name itself.
    const char* lookupAlias(const char* className) const;
    // Names of 256 characters or more are refused (0): cut, they could
    // name another class.
    int addAlias(const char* from, const char* to);
    // lookupAlias of the running subsystem, the name itself without one.
    static const char* s_lookupAlias(const char* className);

    objAnimFactory* animFactory() const { return m_anims; }
    void* splineFactory() const { return m_splines; }
    void* paletteFactory() const { return m_palettes; }
    objEffectFactory* effectFactory() const { return m_effects; }
    objStyleMapFactory* styleMapFactory() const { return m_styleMaps; }

protected:
    int _initialize() override;
    int _update() override;
    int _shutdown() override;
    int _restart() override { return 0; }

private:
    struct Alias {
        char from[ALIAS_SIZE];
        char to[ALIAS_SIZE];
        Alias* next;
    };

    int createFactories();
    void deleteFactories();

    objAnimFactory* m_anims;
    void* m_splines;
    void* m_palettes;
    objEffectFactory* m_effects;
    objStyleMapFactory* m_styleMaps;
    Alias* m_aliases;
    // The links the extra factories were made with, kept until they go.
    const FactoryLink* m_splineLink;
    const FactoryLink* m_paletteLink;
};

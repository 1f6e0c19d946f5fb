/*
 * Supplies the factory operations for an asset type whose loading method is given as a template
 * argument. T must offer that method, clear(), loaded, name and NAME_SIZE. link() wraps a derived
 * factory in functions taking void*, so it can be handled without knowing its type.
 */
#pragma once

#include <cstring>

#include "engine/common/factory.h"
#include "engine/scene/objsubsystem.h"

// A factory of small shared resources loaded by path (palettes, splines):
// all 64 objects are made up front and a collected slot keeps its object for
// the next asset. The object subsystem makes it through kLink.
template <class T, int (T::*Load)(const char*)> class objAssetFactory : public Factory<T, MEM_OBJECT> {
public:
    enum { BUCKETS = 59, NODES = 64 };

    explicit objAssetFactory(const char* name) : Factory<T, MEM_OBJECT>(name) { }

    int initialize()
    {
        return Factory<T, MEM_OBJECT>::initialize(BUCKETS, NODES, Factory<T, MEM_OBJECT>::FLAG_PRECREATE);
    }

    // One table exists per Derived and lasts for the whole program, so the address stays valid.
    // Its functions cast back unchecked: a factory made through one table must be passed only to
    // the functions of that same table.
    template <class Derived> static const objSubsystem::FactoryLink* link()
    {
        static const objSubsystem::FactoryLink table = {
            []() -> void* { return memNew(MEM_OBJECT, Derived)(); },
            [](void* factory) { return static_cast<Derived*>(factory)->initialize(); },
            [](void* factory) {
                static_cast<Derived*>(factory)->update();
                return 1;
            },
            [](void* factory, int force) { static_cast<Derived*>(factory)->garbageCollect(force); },
            [](void* factory) { memDelete(MEM_OBJECT, static_cast<Derived*>(factory)); },
        };
        return &table;
    }

protected:
    T* create(const char*, FactoryParams*) override { return memNew(MEM_OBJECT, T)(); }

    int load(T* asset, const char* name, FactoryParams*) override
    {
        // Load is a member pointer, so the asset's own method runs here, and its zero result means
        // failure.
        asset->loaded = (asset->*Load)(name) ? 1 : 0;
        if (!asset->loaded) {
            logError("Failed to load asset: '^B%s^^'\f", name ? name : "");
            return 0;
        }
        strncpy(asset->name, name ? name : "", T::NAME_SIZE - 1);
        asset->name[T::NAME_SIZE - 1] = 0;
        return 1;
    }

    void unload(T* asset) override
    {
        asset->clear();
        asset->loaded = 0;
        asset->name[0] = 0;
    }

    int isReady(const T* asset) const override { return asset->loaded; }
};

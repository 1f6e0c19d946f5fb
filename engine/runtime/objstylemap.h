#pragma once

#include <cstdint>

#include "engine/runtime/objstyle.h"

// A style map (".osm"): its children are objStyle rules in file order. Shared
// as an asset of the style-map factory, which sets its name and loaded flag.
class objStyleMap : public Object {
public:
    static objType s_type;

    objStyleMap();
    // The rules go before the Object part.
    ~objStyleMap() override;
    objType* getType() const override { return &s_type; }

    objStyle* findBestStyle(const objType* type, const char* name, int* distance) const;
    void findStyles(const objType* type, objStyle::List* result) const;

    // → 1 when the map file loaded (a file without rules counts), else 0.
    int load(const char* path);
    // Asked when the map is requested again with parameters.
    int needsReload(const void* parameters) const;

    const char* assetName() const { return m_assetName; }
    int isLoaded() const { return m_loaded; }
    void setAsset(const char* name, int loaded)
    {
        m_assetName = name;
        m_loaded = loaded ? 1 : 0;
    }

private:
    const char* m_assetName;  // the factory slot's name
    uint8_t m_loaded;
};

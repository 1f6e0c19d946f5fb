#pragma once

#include <cstdint>

#include "engine/runtime/object.h"

// An effect alias: a child of an effect player whose object name is the
// alias and whose "Effect" is the file it plays.
class objEffectMap : public Object {
public:
    static objType s_type;

    objEffectMap();
    ~objEffectMap() override;

    objType* getType() const override { return &s_type; }

    int setEffect(int32_t fileId);
    int32_t effectFile() const { return m_effectFile; }
    int32_t heldHandle() const { return m_handle; }

    objEffectMap* nextAlias;  // the parent's alias list

private:
    friend void objEffectMapDeclare(objType* type);

    int32_t m_effectFile;
    bool m_preload;
    int32_t m_handle;  // held while preloaded
};

#include "game/client/gegamevisual.h"

#include <cstdio>

objType geGameVisual::s_type("geGameVisual", &objScene::s_type, nullptr,
                             [](objType* type) { type->setFlags(objType::NOT_CREATABLE); });

geGameVisual::geGameVisual() : m_record(nullptr), m_lastType(-1), m_shown(0) {}

geGameVisual::~geGameVisual() = default;

void geGameVisual::bindData(void* record, int32_t index)
{
    m_record = record;
    m_lastType = -1;
    if (!record)
        return;
    if (renameAlways() || m_name[0] == '\0') {
        char name[NAME_SIZE];
        snprintf(name, sizeof(name), nameFormat(), index);
        setName(name);
    }
}

int geGameVisual::preUpdate(float frameTime)
{
    const char* tag = effectTag();
    if (!m_record) {
        setShown(0);
        m_lastType = -1;
        if (tag)
            stopEffectTag(tag, 1);
        if (skipBaseWhenUnbound())
            return 1;
        return objScene::preUpdate(frameTime);
    }
    int32_t type = recordType();
    if (!recordLive() || type == -1) {
        setShown(0);
        if (tag)
            stopEffectTag(tag, 0);
        m_lastType = -1;
        return objScene::preUpdate(frameTime);
    }
    if (type != m_lastType) {
        m_lastType = type;
        applyType(type);
    }
    setShown(1);
    mirror(frameTime);
    return objScene::preUpdate(frameTime);
}

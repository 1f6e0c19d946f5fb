#pragma once

#include "engine/runtime/object.h"

// A non-visual child of a frame that places the frame's other children. The
// frame keeps the last one added and calls arrange when it is added and
// before every bounds computation.
class uiLayout : public Object {
public:
    static objType s_type;

    ~uiLayout() override;
    objType* getType() const override { return &s_type; }

    virtual void arrange() { }
};

#pragma once

#include "marketing/mqcontent.h"
#include "marketing/mqimage.h"

#include <functional>
#include <memory>

// The platform's button behind the native close button. The program
// installs a maker backed by the desktop; without one the button exists
// only as the request's model and nothing can be clicked.
class MQNativeButton {
public:
    using Maker = std::function<std::unique_ptr<MQNativeButton>()>;

    static void setMaker(Maker maker);
    // nullptr without a maker or when the maker cannot make one.
    static std::unique_ptr<MQNativeButton> make();

    virtual ~MQNativeButton() = default;

    virtual void setImages(const MQImage& normal, const MQImage& highlighted) = 0;
    // `frame` in points in the interface's orientation, inside `bounds` (the
    // screen turned alike).
    virtual void setFrame(const MQRect& frame, const MQRect& bounds) = 0;
    virtual void setVisible(bool visible) = 0;

    // Released over the button after a press on it; may end the button.
    std::function<void()> onTouchUpInside;
};

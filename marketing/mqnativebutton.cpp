/*
 * Keeps one process-wide MQMaker that setMaker fills and make draws on, built on first use.
 */
#include "marketing/mqnativebutton.h"

#include "marketing/mqmaker.h"

namespace {

MQMaker<MQNativeButton>& maker()
{
    static MQMaker<MQNativeButton> instance;
    return instance;
}

}  // namespace

void MQNativeButton::setMaker(Maker replacement)
{
    maker().set(std::move(replacement));
}

std::unique_ptr<MQNativeButton> MQNativeButton::make()
{
    return maker().make();
}

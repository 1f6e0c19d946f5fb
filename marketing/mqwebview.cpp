/*
 * Keeps one process-wide maker that setMaker replaces and make calls to create a web view.
 */
#include "marketing/mqwebview.h"

#include "marketing/mqmaker.h"

namespace {

MQMaker<MQWebView>& maker()
{
    static MQMaker<MQWebView> instance;
    return instance;
}

}  // namespace

void MQWebView::setMaker(Maker replacement)
{
    maker().set(std::move(replacement));
}

std::unique_ptr<MQWebView> MQWebView::make()
{
    return maker().make();
}

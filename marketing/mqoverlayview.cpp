#include "marketing/mqoverlayview.h"

namespace {

// The overlays shown, oldest first; main thread only, like the views. Both
// outlive the requests that the registry may still hold at exit.
std::vector<const MQOverlayView*>& shownOverlays()
{
    static auto* overlays = new std::vector<const MQOverlayView*>;
    return *overlays;
}

MQOverlayView::Presenter& presenter()
{
    static auto* instance = new MQOverlayView::Presenter;
    return *instance;
}

void present()
{
    if (presenter())
        presenter()(MQOverlayView::topShown());
}

}  // namespace

void MQOverlayView::setPresenter(Presenter replacement)
{
    presenter() = std::move(replacement);
    present();
}

const MQOverlayView* MQOverlayView::topShown()
{
    return shownOverlays().empty() ? nullptr : shownOverlays().back();
}

void MQOverlayView::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    std::vector<const MQOverlayView*>& overlays = shownOverlays();
    overlays.erase(std::remove(overlays.begin(), overlays.end(), this), overlays.end());
    if (shown)
        overlays.push_back(this);
    present();
}

#pragma once

#include "marketing/mqnativebutton.h"
#include "marketing/web/mqplatformwebview.h"

#include <memory>

namespace platform {
class WebButton;
}

// The close button in the desktop's own small window, above the pages and
// over the game's window; its points map onto the window's picture as the
// pages' do.
class MQPlatformButton : public MQNativeButton {
public:
    // Makes buttons over `host`; they answer nothing where no window can
    // show them.
    static Maker maker(MQPlatformWebView::Host host);

    MQPlatformButton(std::unique_ptr<platform::WebButton> button, MQPlatformWebView::Host host);
    ~MQPlatformButton() override;

    void setImages(const MQImage& normal, const MQImage& highlighted) override;
    void setFrame(const MQRect& frame, const MQRect& bounds) override;
    void setVisible(bool visible) override;

    platform::WebButton& button() const { return *m_button; }

private:
    void place();

    std::unique_ptr<platform::WebButton> m_button;
    MQPlatformWebView::Host m_host;
    MQRect m_frame, m_bounds;
    double m_imageW = 0, m_imageH = 0;  // points
    MQImage m_images[2];
    int m_imagePixelsW = -1, m_imagePixelsH = -1;
    bool m_visible = false;
};

/*
 * Adapts a platform::WebButton to the MQNativeButton interface. The setters store images, frame
 * and visibility, then call place(), which works out the pixel geometry through the host and
 * pushes it to the button. Clicks come back through onClicked to onTouchUpInside.
 */
#include "marketing/web/mqplatformbutton.h"

#include "platform/web/webbutton.h"

#include <cmath>

namespace {

platform::WebButton::Image imageOf(const MQImage& image)
{
    platform::WebButton::Image out;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgba = image.rgba;
    return out;
}

}  // namespace

MQNativeButton::Maker MQPlatformButton::maker(MQPlatformWebView::Host host)
{
    return [host]() -> std::unique_ptr<MQNativeButton> {
        std::unique_ptr<platform::WebButton> button = platform::WebButton::create();
        if (!button)
            return nullptr;
        return std::unique_ptr<MQNativeButton>(new MQPlatformButton(std::move(button), host));
    };
}

MQPlatformButton::MQPlatformButton(std::unique_ptr<platform::WebButton> button, MQPlatformWebView::Host host)
    : m_button(std::move(button)), m_host(std::move(host))
{
    if (const unsigned long window = m_host.window ? m_host.window() : 0)
        m_button->setHostWindow(window);
    m_button->setTitle("Close");
    m_button->onClicked = [this] {
        auto action = onTouchUpInside;  // a copy: it may end this button
        if (action)
            action();
    };
}

MQPlatformButton::~MQPlatformButton()
{
    // The callback captures this, so it is detached before the members it reads are destroyed.
    m_button->onClicked = nullptr;
}

// A custom button shows its image at the image's own size in points,
// centred in its frame.
void MQPlatformButton::setImages(const MQImage& normal, const MQImage& highlighted)
{
    m_images[0] = normal;
    m_images[1] = highlighted;
    // A scale of zero or less counts as 1. An image 60 pixels wide at scale 2 is 30 points wide.
    const double scale = normal.scale > 0 ? normal.scale : 1.0;
    m_imageW = normal.width / scale;
    m_imageH = normal.height / scale;
    // No computed size equals -1, so the next place() that finds a picture sends the new images
    // even if their size is unchanged.
    m_imagePixelsW = m_imagePixelsH = -1;
    place();
}

void MQPlatformButton::setFrame(const MQRect& frame, const MQRect& bounds)
{
    m_frame = frame;
    m_bounds = bounds;
    place();
}

void MQPlatformButton::setVisible(bool visible)
{
    m_visible = visible;
    place();
}

void MQPlatformButton::place()
{
    platform::WebView::Rect r;
    // m_visible is left alone here, so a later place() with a picture can show the button again.
    if (!m_host.toPixels(m_frame, m_bounds, &r.x, &r.y, &r.w, &r.h)) {
        m_button->hide();
        return;
    }
    int iw = 0, ih = 0;
    if (m_bounds.w > 0 && m_frame.w > 0 && m_frame.h > 0) {
        // The image is stretched by the same ratio as the frame: a 40 point frame covering 80
        // pixels turns a 30 point image into 60 pixels. An empty frame leaves the size at 0 and
        // avoids dividing by zero.
        iw = int(std::lround(m_imageW * r.w / m_frame.w));
        ih = int(std::lround(m_imageH * r.h / m_frame.h));
    }
    if (iw != m_imagePixelsW || ih != m_imagePixelsH) {
        m_button->setImages(imageOf(m_images[0]), imageOf(m_images[1]), iw, ih);
        m_imagePixelsW = iw;
        m_imagePixelsH = ih;
    }
    m_button->setFrame(r);
    if (m_visible)
        m_button->show();
    else
        m_button->hide();
}

/*
 * Gives the program an image button whose work is done by an Impl from the loaded toolkit module.
 * create() hands out a button only when it has an Impl, so the other methods forward to m_impl
 * without a null check. The Impl gets a pointer to its owner, which must therefore outlive it.
 */
#include "platform/web/webbutton.h"

#include "platform/web/webbackend.h"

namespace platform {

std::unique_ptr<WebButton> WebButton::create()
{
    web::Backend* backend = web::backend();
    if (!backend)
        return nullptr;
    std::unique_ptr<WebButton> result(new WebButton);
    result->m_impl = backend->createButton(result.get());
    return result->m_impl ? std::move(result) : nullptr;
}

WebButton::WebButton() = default;

WebButton::~WebButton()
{
    // The Impl goes while onClicked still exists, as the toolkit side may call it.
    m_impl.reset();
}

void WebButton::setHostWindow(unsigned long x11Window)
{
    m_impl->setHostWindow(x11Window);
}
void WebButton::setFrame(WebView::Rect r)
{
    m_impl->setFrame(r);
}
WebView::Rect WebButton::frame() const
{
    return m_impl->frame();
}

void WebButton::setImages(Image normal, Image highlighted, int imageW, int imageH)
{
    m_impl->setImages(std::move(normal), std::move(highlighted), imageW, imageH);
}

void WebButton::setTitle(const std::string& title)
{
    m_impl->setTitle(title);
}
void WebButton::show()
{
    m_impl->setShown(true);
}
void WebButton::hide()
{
    m_impl->setShown(false);
}
bool WebButton::visible() const
{
    return m_impl->shown();
}
bool WebButton::highlighted() const
{
    return m_impl->highlighted();
}
bool WebButton::clickAt(int x, int y)
{
    // Press and release fall on the same point, with nothing to run between them.
    return m_impl->dragFromTo(x, y, x, y, nullptr);
}

bool WebButton::dragFromTo(int x0, int y0, int x1, int y1, const std::function<void()>& between)
{
    return m_impl->dragFromTo(x0, y0, x1, y1, between);
}

}  // namespace platform

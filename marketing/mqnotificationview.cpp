/*
 * Fetches a placement's notification and shows it through a renderer picked by the data's "type".
 * New data, whether from a request, test() or clear(), passes through setNotificationData, which
 * swaps the renderer, resizes the frame and marks the view for drawing; drawRect then hands the
 * same data to that renderer. The renderer table and the text measurer are shared by the whole
 * process, each behind its own mutex. The view holds its request weakly and detaches itself as
 * delegate before it goes.
 */
#include "marketing/mqnotificationview.h"

#include "marketing/mqpixelrecords.h"
#include "marketing/mqpublishermetadatarequest.h"
#include "platform/app/screen.h"

#include <map>
#include <mutex>

static const double kBadgeFontSize = 17;
static const double kBadgePadding = 20;
static const double kBadgeLeftCap = 14;

namespace {

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, MQNotificationView::RendererFactory>& renderers()
{
    // "badge" is the built-in entry; setRendererClass can replace it like any other.
    static std::map<std::string, MQNotificationView::RendererFactory> table = {
        {"badge", [] { return std::unique_ptr<MQNotificationRenderer>(new MQNotificationBadgeRenderer); }}};
    return table;
}

std::mutex& measureMutex()
{
    static std::mutex mutex;
    return mutex;
}

MQNotificationBadgeRenderer::TextWidth& textWidth()
{
    static MQNotificationBadgeRenderer::TextWidth measure;
    return measure;
}

double measure(const std::string& text)
{
    MQNotificationBadgeRenderer::TextWidth current;
    {
        // The function is copied under the lock and called outside it, so a measurer may itself
        // call setTextWidth without a deadlock.
        std::lock_guard<std::mutex> lock(measureMutex());
        current = textWidth();
    }
    if (current)
        return current(text, kBadgeFontSize);
    // Without a measurer "12" counts as 0.6 * 17 * 2 = 20.4 points.
    return 0.6 * kBadgeFontSize * static_cast<double>(text.size());
}

// Non-text values count as their description; only "0" hides the badge.
std::string valueText(const std::optional<MQValue>& data)
{
    const MQValue* value = data ? data->find("value") : nullptr;
    return value ? value->description() : std::string();
}

}  // namespace

void MQNotificationRenderer::drawNotification(const std::optional<MQValue>&, const MQRect&, MQCanvas&) { }

void MQNotificationRenderer::sizeForNotification(const std::optional<MQValue>&, double* width, double* height)
{
    *width = 0;
    *height = 0;
}

const MQImage& MQNotificationBadgeRenderer::badgeImage()
{
    // The screen's scale is read on the first call only; the image chosen then serves until the
    // program ends.
    static const MQImage image = [] {
        const bool retina = pa::Screen::scale() == 2.0f;
        std::optional<MQImage> decoded =
            MQImageFromPixelRecord(retina ? MQPixelRecords::badgeRetina() : MQPixelRecords::badge());
        // A record that does not decode gives an empty image, not a failure.
        MQImage result = decoded ? *decoded : MQImage();
        result.scale = retina ? 2.0 : 1.0;
        return result;
    }();
    return image;
}

void MQNotificationBadgeRenderer::setTextWidth(TextWidth measure)
{
    std::lock_guard<std::mutex> lock(measureMutex());
    textWidth() = std::move(measure);
}

void MQNotificationBadgeRenderer::sizeForNotification(const std::optional<MQValue>& data, double* width, double* height)
{
    const std::string text = valueText(data);
    if (text == "0") {
        *width = 0;
        *height = 0;
        return;
    }
    // Pixels become points by the scale, and the text's width gets the padding: with the fallback
    // measure "12" is 20.4 + 20 = 40.4 points wide.
    const MQImage& image = badgeImage();
    *width = measure(text) + kBadgePadding;
    *height = image.height / image.scale;
}

void MQNotificationBadgeRenderer::drawNotification(const std::optional<MQValue>& data, const MQRect&, MQCanvas& canvas)
{
    const std::string text = valueText(data);
    if (text == "0")
        return;
    double width, height;
    sizeForNotification(data, &width, &height);
    // The width is that of the text plus padding, so the image stretches beside its 14-point left
    // cap, and text drawn at x = 10 has half the padding on either side.
    canvas.drawImage(badgeImage(), MQRect {0, 0, width, height}, kBadgeLeftCap, 0);
    canvas.drawText(text, 10, 1, kBadgeFontSize);
}

void MQNotificationView::setRendererClass(const std::string& type, RendererFactory factory)
{
    if (!factory)
        return;
    std::lock_guard<std::mutex> lock(registryMutex());
    renderers()[type] = std::move(factory);
}

std::unique_ptr<MQNotificationRenderer> MQNotificationView::newRendererForData(const std::optional<MQValue>& data)
{
    const MQValue* type = data ? data->find("type") : nullptr;
    // Stays empty for missing data, a "type" that is not text or an unknown type; each of these
    // ends in the plain renderer.
    RendererFactory factory;
    if (type && type->isString()) {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto found = renderers().find(type->text());
        if (found != renderers().end())
            factory = found->second;
    }
    // Called outside the lock, so a factory may register renderers. A factory that returns nullptr
    // also falls back to the plain renderer, so the result is never null and drawRect need not
    // check.
    std::unique_ptr<MQNotificationRenderer> renderer = factory ? factory() : nullptr;
    return renderer ? std::move(renderer) : std::unique_ptr<MQNotificationRenderer>(new MQNotificationRenderer);
}

MQNotificationView::MQNotificationView(const std::string& app, const std::string& secret, const std::string& placement)
    : m_app(app), m_secret(secret), m_placement(placement), m_notificationRenderer(new MQNotificationRenderer)
{
}

MQNotificationView::~MQNotificationView()
{
    // The request can outlive the view and holds it as its delegate, so the link is cut here.
    if (std::shared_ptr<MQAPIRequest> request = m_request.lock())
        request->setDelegate(nullptr);
}

void MQNotificationView::refresh()
{
    // One request at a time: while the last one is still alive, a further refresh does nothing.
    if (m_request.lock())
        return;
    std::shared_ptr<MQAPIRequest> request =
        MQPublisherMetadataRequest::requestForApp(m_app, m_secret, m_placement, this);
    // Stored before send(), so that an answer arriving during the call can clear it and leaves no
    // finished request behind.
    m_request = request;
    request->send();
}

void MQNotificationView::clear()
{
    // The request is not cancelled, only detached; its later answer no longer reaches this view.
    if (std::shared_ptr<MQAPIRequest> request = m_request.lock())
        request->setDelegate(nullptr);
    m_request.reset();
    setNotificationData(std::nullopt);
}

void MQNotificationView::test()
{
    static const MQValue data = [] {
        MQValue value = MQValue::object();
        value.set("type", MQValue("badge"));
        value.set("value", MQValue("1"));
        return value;
    }();
    setNotificationData(data);
}

void MQNotificationView::requestDidSucceedWithResponse(MQAPIRequest&, const std::optional<MQValue>& response)
{
    m_request.reset();
    const MQValue* notification = response ? response->find("notification") : nullptr;
    // A null "notification" counts as a missing one, and both clear the view.
    setNotificationData(notification && !notification->isNull() ? std::optional<MQValue>(*notification) : std::nullopt);
}

void MQNotificationView::requestDidFailWithError(MQAPIRequest&, const MQError&)
{
    m_request.reset();
    setNotificationData(std::nullopt);
}

void MQNotificationView::setCenter(double x, double y)
{
    m_frame.x = x - m_frame.w / 2;
    m_frame.y = y - m_frame.h / 2;
}

// The view takes the renderer's size around its old centre.
void MQNotificationView::setNotificationData(const std::optional<MQValue>& data)
{
    m_notificationData = data;
    m_notificationRenderer = newRendererForData(data);
    // The centre is derived from the frame, so it must be read before the new size overwrites w
    // and h. An empty frame at (100, 50) given 30 × 35 points moves to (85, 32.5).
    const double x = centerX(), y = centerY();
    m_notificationRenderer->sizeForNotification(data, &m_frame.w, &m_frame.h);
    setCenter(x, y);
    m_needsDisplay = true;
}

void MQNotificationView::drawRect(const MQRect& rect, MQCanvas& canvas)
{
    m_notificationRenderer->drawNotification(m_notificationData, rect, canvas);
    m_needsDisplay = false;
}

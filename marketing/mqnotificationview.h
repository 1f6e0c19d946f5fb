#pragma once

#include "marketing/mqapirequestdelegate.h"
#include "marketing/mqcontent.h"
#include "marketing/mqimage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class MQAPIRequest;

// Where a renderer draws: a stretchable image and text. The interface that
// shows the view supplies one.
class MQCanvas {
public:
    virtual ~MQCanvas() = default;
    // `leftCap` and `topCap` are the image's fixed margins when stretched.
    virtual void drawImage(const MQImage& image, const MQRect& rect, double leftCap, double topCap) = 0;
    // White bold system text of the given size, top-left at (x, y).
    virtual void drawText(const std::string& text, double x, double y, double fontSize) = 0;
};

// Draws one kind of notification; the plain renderer draws nothing.
class MQNotificationRenderer {
public:
    virtual ~MQNotificationRenderer() = default;
    virtual void drawNotification(const std::optional<MQValue>& data, const MQRect& rect, MQCanvas& canvas);
    virtual void sizeForNotification(const std::optional<MQValue>& data, double* width, double* height);
};

// The red badge with a count; "0" hides it.
class MQNotificationBadgeRenderer : public MQNotificationRenderer {
public:
    using TextWidth = std::function<double(const std::string& text, double fontSize)>;

    static const MQImage& badgeImage();
    // Text measurement comes from whoever draws; until set, a fixed advance
    // of 0.6 of the font size per character stands in.
    static void setTextWidth(TextWidth measure);

    void drawNotification(const std::optional<MQValue>& data, const MQRect& rect, MQCanvas& canvas) override;
    void sizeForNotification(const std::optional<MQValue>& data, double* width, double* height) override;
};

// A small view beside a placement's control that shows the placement's
// notification, fetched with a metadata request.
class MQNotificationView : public MQAPIRequestDelegate {
public:
    using RendererFactory = std::function<std::unique_ptr<MQNotificationRenderer>()>;

    static void setRendererClass(const std::string& type, RendererFactory factory);
    static std::unique_ptr<MQNotificationRenderer> newRendererForData(const std::optional<MQValue>& data);

    MQNotificationView(const std::string& app, const std::string& secret, const std::string& placement);
    ~MQNotificationView() override;

    void refresh();
    void clear();
    void test();
    void drawRect(const MQRect& rect, MQCanvas& canvas);

    void requestDidSucceedWithResponse(MQAPIRequest& request, const std::optional<MQValue>& response) override;
    void requestDidFailWithError(MQAPIRequest& request, const MQError& error) override;

    const std::optional<MQValue>& notificationData() const { return m_notificationData; }
    void setNotificationData(const std::optional<MQValue>& data);
    const MQRect& frame() const { return m_frame; }
    void setCenter(double x, double y);
    double centerX() const { return m_frame.x + m_frame.w / 2; }
    double centerY() const { return m_frame.y + m_frame.h / 2; }
    bool needsDisplay() const { return m_needsDisplay; }
    MQAPIRequest* runningRequest() const { return m_request.lock().get(); }

private:
    std::string m_app;
    std::string m_secret;
    std::string m_placement;
    std::optional<MQValue> m_notificationData;
    std::unique_ptr<MQNotificationRenderer> m_notificationRenderer;
    std::weak_ptr<MQAPIRequest> m_request;
    MQRect m_frame;
    bool m_needsDisplay = false;
};

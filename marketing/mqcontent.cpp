/*
 * Turns one content dictionary into an MQContent and works out its rectangle for an orientation.
 * Parsing brings both forms of "frame" to a dictionary, so that the later lookup handles one
 * shape. Missing required members reject the unit, while an unusable close delay or ping just
 * leaves the default.
 */
#include "marketing/mqcontent.h"

#include "marketing/mqconfiguration.h"
#include "platform/app/screen.h"

// With a 320 by 480 screen and a visible bar this gives {0, 20, 320, 460}.
MQRect MQApplicationFrame()
{
    int width = 0, height = 0;
    pa::Screen::bounds(&width, &height);
    const double statusBar = MQConfiguration::statusBarHidden() ? 0 : 20;
    return MQRect {0, statusBar, double(width), height - statusBar};
}

std::shared_ptr<MQContent> MQContent::contentWithDictionary(const MQValue& dictionary)
{
    const MQValue* frame = dictionary.find("frame");
    const MQValue* url = dictionary.find("url");
    const MQValue* transition = dictionary.find("transition");
    if (!frame || !url || !transition)
        return nullptr;
    MQValue frames = MQValue::object();
    if (frame->isString())
        frames.set(frame->text(), *frame);  // "MQ_FULLSCREEN" stands for {"MQ_FULLSCREEN": "MQ_FULLSCREEN"}
    else if (frame->isObject())
        frames = *frame;
    else
        return nullptr;

    auto content = std::make_shared<MQContent>();
    content->setFramesWithDictionary(frames);
    content->setURL(url->isString() ? url->text() : url->description());
    const std::string kind = transition->isString() ? transition->text() : std::string();
    // An unknown transition does not reject the unit; it becomes MQTransitionUnset.
    content->setTransition(kind == "MQ_MODAL" ? MQTransitionModal
            : kind == "MQ_DIALOG"             ? MQTransitionDialog
                                              : MQTransitionUnset);
    if (const MQValue* context = dictionary.find("context"))
        content->setContext(*context);
    if (const MQValue* delay = dictionary.find("close_delay"))
        if (delay->isNumber() && delay->doubleValue() > 0)
            content->setCloseButtonDelay(delay->doubleValue());
    if (const MQValue* ping = dictionary.find("close_ping"))
        if (ping->isString())
            content->setCloseButtonURLPath(ping->text());
    return content;
}

std::optional<MQRect> MQContent::frameForOrientation(int orientation) const
{
    const bool landscape = orientation == 3 || orientation == 4;
    // Full screen wins over any orientation entries beside it. Landscape swaps the sides: a 320 by
    // 460 frame becomes 460 by 320.
    if (m_frameDict.find("MQ_FULLSCREEN")) {
        const MQRect app = MQApplicationFrame();
        return landscape ? MQRect {0, 0, app.h, app.w} : MQRect {0, 0, app.w, app.h};
    }
    // One orientation does not stand in for the other, so a unit with only a portrait entry has no
    // landscape frame.
    const MQValue* entry = m_frameDict.find(landscape ? "MQ_LANDSCAPE" : "MQ_PORTRAIT");
    if (!entry)
        return std::nullopt;
    // Missing or non-numeric sides count as 0, so an incomplete entry still yields a rectangle.
    auto number = [entry](const char* key) {
        const MQValue* value = entry->isObject() ? entry->find(key) : nullptr;
        return value && value->isNumber() ? value->doubleValue() : 0.0;
    };
    return MQRect {number("x"), number("y"), number("w"), number("h")};
}

#pragma once

#include "marketing/mqvalue.h"

#include <memory>
#include <optional>
#include <string>

struct MQRect {
    double x = 0, y = 0, w = 0, h = 0;
    double maxX() const { return x + w; }
    double minY() const { return y; }
    bool operator==(const MQRect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// The main screen's application frame in portrait points: the screen
// less a visible status bar (20 points at the top).
MQRect MQApplicationFrame();

enum MQContentTransition {
    MQTransitionUnset = 0,
    MQTransitionModal = 1,
    MQTransitionDialog = 2,
};

// One content unit of an answer: the page to show, its frame for each
// interface orientation and the way it comes onto the screen.
class MQContent {
public:
    static constexpr double kDefaultCloseButtonDelay = 10.0;

    // nullptr when the answer lacks "frame", "url" or "transition", or its
    // "frame" is neither a dictionary nor a string.
    static std::shared_ptr<MQContent> contentWithDictionary(const MQValue& dictionary);

    // The frame in points for an interface orientation (1 portrait, 2 upside
    // down, 3 landscape right, 4 landscape left); nothing when the unit has
    // none for it.
    std::optional<MQRect> frameForOrientation(int orientation) const;
    void setFramesWithDictionary(const MQValue& frames) { m_frameDict = frames; }
    const MQValue& frames() const { return m_frameDict; }

    const std::string& URL() const { return m_URL; }
    void setURL(const std::string& url) { m_URL = url; }
    MQContentTransition transition() const { return m_transition; }
    void setTransition(MQContentTransition transition) { m_transition = transition; }
    const std::optional<MQValue>& context() const { return m_context; }
    void setContext(const std::optional<MQValue>& context) { m_context = context; }
    double closeButtonDelay() const { return m_closeButtonDelay; }
    void setCloseButtonDelay(double seconds) { m_closeButtonDelay = seconds; }
    const std::optional<std::string>& closeButtonURLPath() const { return m_closeButtonURLPath; }
    void setCloseButtonURLPath(const std::optional<std::string>& url) { m_closeButtonURLPath = url; }

private:
    MQValue m_frameDict = MQValue::object();
    std::string m_URL;
    MQContentTransition m_transition = MQTransitionUnset;
    std::optional<MQValue> m_context;
    double m_closeButtonDelay = kDefaultCloseButtonDelay;
    std::optional<std::string> m_closeButtonURLPath;
};

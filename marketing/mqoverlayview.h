#pragma once

#include "marketing/mqcontent.h"
#include "marketing/mqnativebutton.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// The dimming layer over the application's window that content views and
// the close button sit in: black at half opacity over the screen's bounds.
// It keeps its subviews back to front. What draws the dimming is told of
// the overlay shown last, or of none.
class MQOverlayView {
public:
    using Presenter = std::function<void(const MQOverlayView* shown)>;
    // Called at once with the overlay shown now.
    static void setPresenter(Presenter presenter);
    // The overlay shown last of those still shown, or nullptr.
    static const MQOverlayView* topShown();

    MQOverlayView() = default;
    MQOverlayView(const MQOverlayView&) = delete;
    MQOverlayView& operator=(const MQOverlayView&) = delete;
    ~MQOverlayView() { setShown(false); }

    MQRect frame;
    double whiteLevel = 0.0;
    double alpha = 0.5;

    bool isShown() const { return m_shown; }
    void setShown(bool shown);

    const std::vector<const void*>& subviews() const { return m_subviews; }
    bool contains(const void* view) const
    {
        return std::find(m_subviews.begin(), m_subviews.end(), view) != m_subviews.end();
    }
    void addSubview(const void* view)
    {
        removeSubview(view);
        m_subviews.push_back(view);
    }
    // Just above `below`, or on top when `below` is not a subview.
    void insertSubviewAbove(const void* view, const void* below)
    {
        removeSubview(view);
        auto it = std::find(m_subviews.begin(), m_subviews.end(), below);
        m_subviews.insert(it == m_subviews.end() ? it : it + 1, view);
    }
    void removeSubview(const void* view)
    {
        m_subviews.erase(std::remove(m_subviews.begin(), m_subviews.end(), view), m_subviews.end());
    }

private:
    bool m_shown = false;
    std::vector<const void*> m_subviews;
};

// The native close button: 40 × 40 points, a normal and a highlighted
// image, rotated with the interface; its centre is in the screen's portrait
// points. `native` is the platform's button that shows it, where there is
// one.
struct MQCloseButton {
    MQRect frame {0, 0, 40, 40};
    double centerX = 20, centerY = 20;
    double rotation = 0;  // radians
    bool hidden = true;
    std::unique_ptr<MQNativeButton> native;
};

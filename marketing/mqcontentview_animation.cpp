/*
 * Animates the web view's scale, opacity and vertical offset by stepping one stored pose from a
 * repeating timer. Each bounce is a chain: a step sets its starting pose, calls animate() with a
 * target, and animate() calls the next step once the target is reached. The last step reports the
 * result through viewDidShow() or viewDidDismiss().
 */
#include "marketing/mqconfiguration.h"
#include "marketing/mqcontentview.h"
#include "platform/foundation/runloop.h"

#include <cmath>

// The dialog's bounce: a short grow past full size, then back, each step
// naming the next.

void MQContentView::bounceIn()
{
    setPose(Pose {0.8, 0, m_pose.offsetY});
    animate(Pose {1.1, 1, m_pose.offsetY}, kBounceStepTime, Curve::EaseOut, &MQContentView::continueBounceIn);
}

void MQContentView::continueBounceIn()
{
    // Restates the target of the step before as exact values, so rounding in the interpolation
    // does not carry over.
    setPose(Pose {1.1, 1, m_pose.offsetY});
    animate(Pose {1, 1, m_pose.offsetY}, kBounceStepTime, Curve::EaseIn, &MQContentView::finishBounceIn);
}

void MQContentView::finishBounceIn()
{
    setPose(Pose {1, 1, m_pose.offsetY});
    viewDidShow();
}

void MQContentView::bounceOut()
{
    setPose(Pose {1, 1, m_pose.offsetY});
    animate(Pose {1.1, 1, m_pose.offsetY}, kBounceStepTime, Curve::EaseOut, &MQContentView::continueBounceOut);
}

void MQContentView::continueBounceOut()
{
    setPose(Pose {1.1, 1, m_pose.offsetY});
    animate(Pose {0.8, 0, m_pose.offsetY}, kBounceStepTime, Curve::EaseIn, &MQContentView::finishBounceOut);
}

void MQContentView::finishBounceOut()
{
    setPose(Pose {0.8, 0, m_pose.offsetY});
    viewDidDismiss();
}

void MQContentView::setPose(const Pose& pose)
{
    m_pose = pose;
    if (!m_webView)
        return;
    m_webView->setTransform(pose.scale, pose.offsetY);
    m_webView->setAlpha(pose.alpha);
}

void MQContentView::stopAnimation()
{
    m_animation.invalidate();
}

// Steps the pose on the client's run loop, once a frame, and ends in `then`.
void MQContentView::animate(const Pose& to, double seconds, Curve curve, void (MQContentView::*then)())
{
    pf::RunLoop& loop = MQConfiguration::runLoop();
    const Pose from = m_pose;
    const double start = loop.now();
    // The view owns the timer, so the callback holds it weakly; a strong pointer would form a
    // cycle. The view must already be owned by a shared_ptr.
    std::weak_ptr<MQContentView> weak = shared_from_this();
    m_animation = pf::Timer::schedule(loop, 1.0 / 60.0, true, [weak, &loop, from, to, start, seconds, curve, then] {
        std::shared_ptr<MQContentView> view = weak.lock();
        if (!view)
            return;
        // A late frame, say 0.2 s into a 0.125 s step, is capped at 1, so the pose never
        // overshoots.
        const double t = std::min(1.0, (loop.now() - start) / seconds);
        // Halfway through, EaseIn gives 0.25 and EaseOut 0.75.
        const double eased = curve == Curve::EaseIn ? t * t : 1 - (1 - t) * (1 - t);
        view->setPose(Pose {from.scale + (to.scale - from.scale) * eased, from.alpha + (to.alpha - from.alpha) * eased,
            from.offsetY + (to.offsetY - from.offsetY) * eased});
        if (t < 1)
            return;
        // Must come before `then`, which may start the next step in the same m_animation.
        view->stopAnimation();
        (view.get()->*then)();
    });
}

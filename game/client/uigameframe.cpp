/*
 * Turns touches on the play field into aim, fire and swap messages for the shooter, and plays the
 * game's sounds as effects on the frame. onCursorEvent() picks one primary touch and
 * _handleTouch() reads it in frame coordinates according to m_control, which updateTree()
 * refreshes from the player's settings. The sound handles are static and shared by all frames;
 * until s_init() has loaded them, playSound() starts nothing.
 */
#include "game/client/uigameframe.h"

#include <cmath>

#include "engine/input/inptouchevent.h"
#include "engine/runtime/appprofile.h"
#include "engine/scene/geobject.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"
#include "game/client/geclassfile.h"
#include "game/client/gegamenames.h"
#include "game/client/gegameprofile.h"
#include "game/client/gegameshooter.h"
#include "game/shared/gamemessage.h"

void uiGameFrameDeclare(objType* type)
{
    type->addFloat("SoundFreq", OBJ_OFFSET(uiGameFrame, m_soundFreq), 1.0f);
}

objType uiGameFrame::s_type("uiGameFrame", &uiFrame::s_type, objCreate<uiGameFrame>, uiGameFrameDeclare);
// -1 marks a sound that is not loaded. The list must be as long as SOUNDS, since a missing entry
// would become 0, which playSound() takes for a loaded handle.
int32_t uiGameFrame::s_sounds[SOUNDS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

namespace {

const float kSwipeTravel = 50.0f;

}  // namespace

bool uiGameFrame::s_init()
{
    // Handles from an earlier call are released first, so that loading again does not overwrite
    // ones still held.
    s_shutdown();
    geClassFile file("uiGameFrame", "data/scripts/game/uigameframe.gvf");
    if (!file.isLoaded())
        return false;
    if (file.enter("SoundEffectFiles")) {
        bool ok = true;
        // Loading stops at the first failure, and the sounds acquired before it stay held until
        // s_shutdown(). A script without this section still counts as success.
        for (int i = 0; i < SOUNDS && ok; ++i)
            ok = file.acquire(kGameSoundNames[i], geClassFile::EFFECT, &s_sounds[i]) != 0;
        file.leave();
        return ok;
    }
    return true;
}

void uiGameFrame::s_shutdown()
{
    for (int32_t& h : s_sounds)
        geClassFile::s_release(geClassFile::EFFECT, &h);
}

uiGameFrame::uiGameFrame()
    : m_soundFreq(1.0f),
      m_nextTime(0.0f),
      m_control(0),
      m_pressed(false),
      m_tracking(false),
      m_moved(false),
      m_last {0, 0},
      m_press {0, 0},
      m_travelX(0.0f),
      m_travelY(0.0f),
      m_otherPhase(0),
      m_otherIdentity(nullptr)
{
}

void uiGameFrame::playSound(int sound, float value)
{
    m_soundFreq = value;
    if (sound >= 0 && sound < SOUNDS && s_sounds[sound] >= 0)
        playEffectHandle(s_sounds[sound], "Sound");
}

void uiGameFrame::stopSound(int sound)
{
    if (sound >= 0 && sound < SOUNDS && s_sounds[sound] >= 0)
        stopEffectHandle(s_sounds[sound], 1);
}

int uiGameFrame::updateTree(float frameTime)
{
    (void)frameTime;
    const float time = m_nextTime;
    // Each time step is used once: without a new setNextUpdateTime() the next update runs with 0.
    // Clearing it before the update keeps a time that is set during the update.
    m_nextTime = 0.0f;
    const int result = uiWidget::updateTree(time);
    AppProfile* settings = geObject::s_getAppProfile(getClientId());
    // Each pair sets exactly one of its two bits; MOVE_OFFSET, FIRE_TAP and SWAP_SWIPE together
    // give 1 + 16 + 256 = 273. Without the game's settings the former mode stays.
    if (gameProfileIsGames(settings)) {
        uint16_t mode = 0;
        mode |= gameProfileControl(settings, "MovementOffset", 1) ? MOVE_OFFSET : MOVE_EXACT;
        mode |= gameProfileControl(settings, "FiringRelease", 0) ? FIRE_RELEASE : FIRE_TAP;
        mode |= gameProfileControl(settings, "SwappingMultitouch", 0) ? SWAP_MULTITOUCH : SWAP_SWIPE;
        m_control = mode;
    }
    return result;
}

void uiGameFrame::hitTest(uiWidgetList* collector, float x, float y)
{
    (void)x, (void)y;
    // The whole play field takes touches, wherever they land.
    if (collector && isVisible() && m_colour[3] != 0.0f)
        collector->append(this);
}

void uiGameFrame::onCursorEvent(uiHierarchy* hierarchy, uiCursorEvent* event)
{
    if (!hierarchy || !event || !event->touches)
        return;
    AppProfile* settings = geObject::s_getAppProfile(getClientId());
    if (settings && settings->m_autoplay)
        return;
    inpTouchPoint* touch = nullptr;
    for (uiTouchList::Node* n = event->touches->head(); n && !touch; n = n->next)
        if (n->value->primary)
            touch = n->value;
    // A set flag marks a touch as already used. No other primary touch is tried in its place.
    if (!touch || touch->flag)
        return;
    _handleTouch(hierarchy, touch, event);
}

void uiGameFrame::toFrame(uiHierarchy* hierarchy, float x, float y, float* out)
{
    // View coordinates are those the dialog's hit test receives; each widget
    // from the dialog down to this frame takes them through its inverse.
    if (hierarchy)
        hierarchy->screenToView(&x, &y);
    const uiWidget* chain[32];
    int n = 0;
    for (Object* o = this; o && n < 32; o = o->getParent()) {
        uiWidget* widget = uiWidget::asWidget(o);
        if (!widget)
            break;
        chain[n++] = widget;
        if (o->getType()->isA(&uiDialog::s_type))
            break;
    }
    float p[2] = {x, y};
    // The chain was collected from this frame outwards, so it is applied backwards, the outermost
    // widget first.
    while (n-- > 0) {
        const float* m = chain[n]->inverseLocalMatrix();
        const float px = m[0] * p[0] + m[4] * p[1] + m[12];
        const float py = m[1] * p[0] + m[5] * p[1] + m[13];
        p[0] = px;
        p[1] = py;
    }
    out[0] = p[0];
    out[1] = p[1];
}

float uiGameFrame::fractionAcross(float x, float y)
{
    uiWidget* root = getUIRoot();
    uiHierarchy* hierarchy =
        (root && root->getType()->isA(&uiHierarchy::s_type)) ? static_cast<uiHierarchy*>(root) : nullptr;
    float c[2];
    toFrame(hierarchy, x, y, c);
    const float f = m_width > 0.0f ? c[0] / m_width : 0.0f;
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

void uiGameFrame::_handleTouch(uiHierarchy* hierarchy, inpTouchPoint* t, uiCursorEvent* event)
{
    float c[2], q[2];
    toFrame(hierarchy, t->x, t->y, c);
    toFrame(hierarchy, t->previousX, t->previousY, q);
    const float W = m_width > 0.0f ? m_width : 1.0f;
    // Sideways travel adds up without sign, vertical travel keeps its sign. Going 30 right and 30
    // left counts 60, while 30 up and 30 down counts 0.
    m_travelX += std::fabs(q[0] - c[0]);
    m_travelY += q[1] - c[1];

    bool aim = false, fire = false, swapCandidate = false, swap = false;
    const bool ended = t->phase == inpTouchPoint::ENDED;
    if (m_tracking) {
        if (ended) {
            if (hierarchy->hasCursorCapture(t, this) && m_pressed) {
                m_pressed = m_tracking = false;
                hierarchy->setCursorCapture(t, this, 0);
                t->flag = 1;
                // With FIRE_TAP only a touch that did not move fires; with FIRE_RELEASE every lift
                // does, unless the swipe test below turns it into a swap.
                fire = (!m_moved && (m_control & FIRE_TAP)) || (m_control & FIRE_RELEASE);
                swapCandidate = m_moved || !(m_control & FIRE_TAP);
                m_moved = false;
            }
        } else {
            t->flag = 1;
            aim = true;
            m_moved = true;
        }
    } else {
        if (t->phase == inpTouchPoint::BEGAN && !m_pressed && t->tapCount != 0) {
            m_tracking = m_pressed = true;
            m_last[0] = m_press[0] = c[0];
            m_last[1] = m_press[1] = c[1];
            // Cleared after the sums above, so the travel of the pressing event itself does not
            // count.
            m_travelX = m_travelY = 0.0f;
            hierarchy->setCursorCapture(t, this, 1);
            t->flag = 1;
        } else if (ended && hierarchy->hasCursorCapture(t, this) && m_pressed) {
            m_pressed = false;
            hierarchy->setCursorCapture(t, this, 0);
            t->flag = 1;
        }
        // Releasing to fire also aims at the press, so with MOVE_EXACT the shooter goes to the
        // finger at once; with FIRE_TAP it waits for a move.
        aim = (m_control & FIRE_RELEASE) != 0;
    }

    if (m_control & SWAP_MULTITOUCH) {
        bool decided = false;
        for (uiTouchList::Node* n = event->touches->head(); n; n = n->next) {
            inpTouchPoint* other = n->value;
            if (other == t || other->flag)
                continue;
            if (!decided) {
                // The first unused extra touch decides. A finger that stays down swaps once: its
                // later events have the same identity and are neither a new press nor a return
                // from ENDED. The other extra touches are only marked as used.
                swap = other->identity != m_otherIdentity || other->phase == inpTouchPoint::BEGAN ||
                    (m_otherPhase == inpTouchPoint::ENDED && other->phase != inpTouchPoint::ENDED);
                m_otherIdentity = other->identity;
                m_otherPhase = other->phase;
                decided = true;
            }
            other->flag = 1;
        }
    } else if (m_control & SWAP_SWIPE) {
        // The net vertical travel must reach 50 and be no less than the sideways travel: 60
        // against 40 swaps, 60 against 70 does not. The return keeps the same lift from firing as
        // well.
        if (m_travelY != 0.0f && std::fabs(m_travelX) <= std::fabs(m_travelY) && swapCandidate &&
            std::fabs(m_travelY) >= kSwipeTravel) {
            geGameShooter::s_post(MSG_SWAP_BULLET, 0.0f);
            return;
        }
    }

    if (aim) {
        if (m_control & MOVE_OFFSET) {
            // Only the movement since the last message is sent: from 200 to 180 in a frame 400
            // wide gives 0.05.
            geGameShooter::s_post(MSG_AIM_AT, (m_last[0] - c[0]) / W);
            m_last[0] = c[0];
            m_last[1] = c[1];
        } else if (m_control & MOVE_EXACT) {
            geGameShooter::s_post(MSG_AIM_SET, c[0] / W);
        }
    }
    if (fire)
        geGameShooter::s_post(MSG_FIRE_BULLET, 0.0f);
    else if (swap)
        geGameShooter::s_post(MSG_SWAP_BULLET, 0.0f);
}

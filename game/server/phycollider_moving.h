#pragma once

#include "game/server/phycollider.h"

// A collider whose entities follow a position set each frame; the
// displacement since the last step is applied when the step starts.
class phyCollider_Moving : public phyCollider {
public:
    phyCollider_Moving();

    void stepTime(uint32_t milliseconds, float seconds) override;
    void collideMover(phyMover* mover) override;

    virtual void setMoveThresholds(float x, float y);
    virtual void moveTo(const phyVector2& point);
    virtual void getPosition(phyVector2& out) const;
    virtual void _createVirtualPlanes();

    phyVector2 position;
    phyVector2 pendingDisplacement;
    phyVector2 displacementSquared;
    phyVector2 thresholdsSquared;
    uint8_t virtualPlanes;

private:
    void _displaceEntities(const phyVector2& delta);
};

#pragma once

namespace pw {

// The rumble motors of the attached game controllers. The engine sends both
// motors every frame; each send renews the rumble for a short while only, so
// a program that stops sending leaves no pad shaking.
class ControllerRumble {
public:
    enum Motor { SMALL = 0, LARGE = 1 };
    enum { RENEW_MS = 100 };

    // amount 0..1 (clamped) for one motor. → the number of open controllers
    // that took the new pair of motor levels.
    static int set(int motor, float amount);
};

}  // namespace pw

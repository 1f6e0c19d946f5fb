#pragma once

#include <cstdint>
#include <vector>

// The client's built-in images as pixel records (see MQImageFromPixelRecord):
// the close button (29 × 29) in its normal and highlighted states, and the
// notification badge (29 × 35) for screens of scale 1 and 2. Drawn once on
// first use.
class MQPixelRecords {
public:
    static const std::vector<uint8_t>& closeButton();
    static const std::vector<uint8_t>& closeButtonHighlighted();
    static const std::vector<uint8_t>& badge();
    static const std::vector<uint8_t>& badgeRetina();

private:
    struct Canvas;
    static std::vector<uint8_t> drawCloseButton(uint8_t disc, uint8_t cross);
    static std::vector<uint8_t> drawBadge();
};

#pragma once

// Between the session and its output units; not for use outside platform/audio.

namespace pau {

class OutputUnit;

namespace detail {

// Initialised units, which follow the default device when it is lost.
void registerUnit(OutputUnit* unit);
void unregisterUnit(OutputUnit* unit);
// The session's preferred IO buffer duration in seconds; 0 when unset.
float preferredIOBufferDuration();

}  // namespace detail
}  // namespace pau

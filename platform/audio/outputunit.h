#pragma once

#include <atomic>
#include <cstdint>

#include "platform/audio/audiostatus.h"

namespace pau {

const uint32_t kFormatLinearPCM = fourCC("lpcm");
const uint32_t kFormatFlagSignedInteger = 0x4;
const uint32_t kFormatFlagPacked = 0x8;

// The layout of the samples the unit is handed: interleaved frames.
struct StreamFormat {
    double sampleRate = 0.0;
    uint32_t formatID = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
};

// The device output: opens the machine's default output device at the
// stream format and pulls every buffer the device plays from the render
// callback, on the device's own thread. Set up, initialised, started and
// stopped from one thread (the program's main thread).
class OutputUnit {
public:
    // frames asked for, into buffer of bytes bytes; a failure plays silence.
    using RenderCallback = Status (*)(void* context, uint32_t frames, void* buffer, uint32_t bytes);

    static Status create(OutputUnit** unit);
    // Uninitialises first.
    static Status dispose(OutputUnit* unit);

    // Signed 16-bit packed PCM of 1 to 8 channels at 8000 to 192000 Hz;
    // refused while initialised.
    Status setStreamFormat(const StreamFormat& format);
    Status setRenderCallback(RenderCallback callback, void* context);

    // Opens the device, paused. Its buffer lasts the session's preferred IO
    // buffer duration (1024 frames when none is set).
    Status initialize();
    Status uninitialize();
    Status start();
    // On return the render callback is not running and will not be called.
    Status stop();

    bool isInitialized() const { return initialized_; }
    bool isRunning() const { return running_; }
    // Frames the device has taken so far.
    uint64_t renderedFrames() const { return rendered_.load(std::memory_order_acquire); }
    uint32_t bufferFrames() const { return bufferFrames_; }

    // True when the device stopped by itself while running: it was lost.
    bool isDeviceLost() const;
    // False once a lost device could not be replaced.
    bool hasDevice() const { return device_ != 0; }
    // Closes the device and opens the default one, running again when it ran.
    Status reopen();

private:
    OutputUnit() = default;
    ~OutputUnit() = default;

    Status openDevice();
    void closeDevice();
    void render(uint8_t* stream, int length);
    static void deviceCallback(void* self, uint8_t* stream, int length);

    StreamFormat format_;
    RenderCallback callback_ = nullptr;
    void* context_ = nullptr;
    uint32_t device_ = 0;
    uint32_t bufferFrames_ = 0;
    bool initialized_ = false;
    bool running_ = false;
    std::atomic<uint64_t> rendered_ {0};
};

}  // namespace pau

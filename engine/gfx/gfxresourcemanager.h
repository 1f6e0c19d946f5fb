#pragma once

#include <cstdint>

class gfxResource;

// Owner of every driver resource, addressed by index (0..1023, -1 none).
// For now it holds no records: it answers the graphics subsystem and the
// scene graph, and the records, name tables and uploads come with buffers
// and textures.
class gfxResourceManager {
public:
    enum { MAX_RESOURCES = 1024 };

    gfxResourceManager() {}
    virtual ~gfxResourceManager() {}

    gfxResourceManager(const gfxResourceManager&) = delete;
    gfxResourceManager& operator=(const gfxResourceManager&) = delete;

    int initialize() { return 1; }
    // → a resource index, or -1: no driver shader resource can be had yet.
    int acquireShader(const char* name, int type);
    void release(int index);
    // Queued texture uploads; → 1.
    int uploadPending() { return 1; }
    // Destroys every resource; → 0.
    int releaseAll() { return 0; }

    // → the resource object of an index, or null.
    gfxResource* getResource(int index) const;
};

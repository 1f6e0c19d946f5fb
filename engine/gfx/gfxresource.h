#pragma once

#include <cstdint>

// Resource types handed to the driver's createResource entry point.
enum gfxResourceType : int32_t {
    GFX_RESOURCE_VERTEX_BUFFER = 0,
    GFX_RESOURCE_INDEX_BUFFER = 1,
    GFX_RESOURCE_TEXTURE = 2,
    GFX_RESOURCE_VERTEX_SHADER = 3,
    GFX_RESOURCE_PIXEL_SHADER = 4
};

// Base of every driver resource object. Created by the driver module and
// freed to "Gfx3d Subsystem".
class gfxResource {
public:
    virtual ~gfxResource() { }

    virtual int getType() const = 0;
    // Frees the object's data; it is then as if never created.
    virtual void release(int force) = 0;
    // description points at a record whose first field is its own size; → 1 or 0.
    virtual int create(const void* description) = 0;
    virtual const void* getDescription() const = 0;
};

// What a shader resource is created from.
struct gfxShaderDesc {
    uint32_t size;  // sizeof(gfxShaderDesc)
    int32_t fileId;
};

struct gfxShaderConstant {
    uint32_t type;
    const char* name;
    int32_t registerIndex;
};

// Vertex and pixel shaders of drivers that have them; the scene graph binds
// its variables through the constant table.
class gfxShader : public gfxResource {
public:
    virtual int32_t getConstantCount() const = 0;
    virtual const gfxShaderConstant* getConstants() const = 0;
};

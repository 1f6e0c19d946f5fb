#pragma once

#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cstdint>

// Framebuffer objects of the GL_OES_framebuffer_object extension: what
// render targets draw into. Render thread only.
struct oglFramebufferCalls {
    PFNGLGENFRAMEBUFFERSOESPROC gen;
    PFNGLDELETEFRAMEBUFFERSOESPROC remove;
    PFNGLBINDFRAMEBUFFEROESPROC bind;
    PFNGLFRAMEBUFFERTEXTURE2DOESPROC attachTexture;
    PFNGLCHECKFRAMEBUFFERSTATUSOESPROC status;
};

// → the calls when the current context lists the extension and its driver
// has every one of them, else null. Asked again after oglForgetFramebuffers.
const oglFramebufferCalls* oglFramebuffers();
// A new context may answer differently.
void oglForgetFramebuffers();
// Makes oglFramebuffers answer null whatever the driver has, as on a
// driver without the extension (for tests of that road).
void oglRefuseFramebuffers(bool refuse);
// → the framebuffer bound now (0: the drawable's own).
uint32_t oglBoundFramebuffer();

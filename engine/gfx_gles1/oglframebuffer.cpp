/*
 * Finds out whether the current driver offers framebuffer objects and keeps the entry points in
 * one static table. The answer is cached in s_known until oglForgetFramebuffers resets it, which
 * has to follow a change of context, since the table would otherwise still hold pointers looked up
 * for the old one. The refusal flag is tested first and leaves the cached answer alone.
 */
#include "engine/gfx_gles1/oglframebuffer.h"

#include <cstring>

#include "platform/gl/glcontext.h"

namespace {

enum class Known { NOT_ASKED, ABSENT, PRESENT };

Known s_known = Known::NOT_ASKED;
bool s_refused = false;
oglFramebufferCalls s_calls;

// Whole words of the extension list only: a longer name may begin with this one.
bool listsExtension(const char* name)
{
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const size_t length = std::strlen(name);
    for (const char* at = list; at && (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == 0;
        if (starts && ends)
            return true;
    }
    return false;
}

template <class F> bool resolve(F& out, const char* name)
{
    out = reinterpret_cast<F>(pg::glProcAddress(name));
    return out != nullptr;
}

}  // namespace

const oglFramebufferCalls* oglFramebuffers()
{
    if (s_refused)
        return nullptr;
    if (s_known == Known::NOT_ASKED) {
        // The && skips the lookups when the extension is not listed; the single & between them
        // looks up every pointer even after one has failed.
        const bool present = listsExtension("GL_OES_framebuffer_object") &&
            resolve(s_calls.gen, "glGenFramebuffersOES") & resolve(s_calls.remove, "glDeleteFramebuffersOES") &
                resolve(s_calls.bind, "glBindFramebufferOES") &
                resolve(s_calls.attachTexture, "glFramebufferTexture2DOES") &
                resolve(s_calls.status, "glCheckFramebufferStatusOES");
        s_known = present ? Known::PRESENT : Known::ABSENT;
    }
    return s_known == Known::PRESENT ? &s_calls : nullptr;
}

void oglForgetFramebuffers()
{
    s_known = Known::NOT_ASKED;
}

void oglRefuseFramebuffers(bool refuse)
{
    s_refused = refuse;
}

uint32_t oglBoundFramebuffer()
{
    // Stays 0 without the extension, where the binding query would be an invalid enum.
    GLint bound = 0;
    if (oglFramebuffers())
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &bound);
    return static_cast<uint32_t>(bound);
}

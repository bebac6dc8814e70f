/*
 * Answers extension questions through a replaceable source of strings and lookup, which starts as
 * GL's own strings and the platform lookup. has_extension looks for a whole word in the extension
 * list, get_proc retries a name without its suffix, and set_gl_extension_source swaps the source
 * and returns the one before.
 */
#include "GLExtensions.h"

#include "Exception.h"
#include "GLHeaders.h"

#include <cstring>
#include <string>

namespace {

const char* gl_string(GLenum name)
{
    return reinterpret_cast<const char*>(glGetString(name));
}

const char* real_extensions() { return gl_string(GL_EXTENSIONS); }
const char* real_vendor() { return gl_string(GL_VENDOR); }

const GLExtensionSource real_source = {real_extensions, real_vendor, platform_gl_proc_address};
const GLExtensionSource* source = &real_source;

bool refused_by_vendor(const char* name)
{
    // Only this one extension is ever refused by vendor, and a missing vendor string refuses it
    // too.
    if (std::strcmp(name, "GL_EXT_draw_range_elements") != 0)
        return false;
    const char* vendor = source->vendor();
    return vendor == nullptr || std::strstr(vendor, "ATI ") != nullptr;
}

bool ends_with_suffix(const std::string& name)
{
    if (name.size() < 3)
        return false;
    std::string tail = name.substr(name.size() - 3);
    return tail == "EXT" || tail == "ARB";
}

} // namespace

bool has_extension(const char* name)
{
    if (refused_by_vendor(name))
        return false;
    const char* words = source->extensions();
    if (words == nullptr || *words == '\0')
        return false;
    std::size_t n = std::strlen(name);
    const char* at = words;
    for (;;) {
        // The character after a match must end the word, so a name never matches the front of a
        // longer one.
        if (std::strncmp(at, name, n) == 0 && (at[n] == ' ' || at[n] == '\0'))
            return true;
        const char* blank = std::strchr(at, ' ');
        // No further blank, or a blank that ends the string, means the list is done.
        if (blank == nullptr || blank[1] == '\0')
            return false;
        at = blank + 1;
    }
}

GLProc get_proc(const char* name)
{
    GLProc address = source->lookup(name);
    if (address != nullptr)
        return address;
    std::string plain = name;
    // Example: "glFooARB" not found is tried again as "glFoo"; the check is case-sensitive and the
    // exception names the name as given.
    if (ends_with_suffix(plain)) {
        plain.resize(plain.size() - 3);
        address = source->lookup(plain.c_str());
        if (address != nullptr)
            return address;
    }
    throw new FatalException(name, "Not found in OpenGL libraries!");
}

const GLExtensionSource* set_gl_extension_source(const GLExtensionSource* replacement)
{
    const GLExtensionSource* before = source;
    source = replacement != nullptr ? replacement : &real_source;
    return before;
}

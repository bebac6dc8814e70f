/*
 * Tests has_extension and get_proc against a fake source installed through
 * set_gl_extension_source, so no OpenGL context is needed. The fake answers from the namespace
 * globals and records every function name looked up. The fixture resets those globals before each
 * test and reinstalls the previous source afterwards. The cases cover whole-word matching in the
 * extension list and a vendor rule for GL_EXT_draw_range_elements. They also cover retrying
 * function names without their suffix, and the FatalException thrown for missing functions.
 */
#include "Exception.h"
#include "GLExtensions.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The facts the seam hands out, and the names the lookup was asked for.
const char* fake_extensions_text = nullptr;
const char* fake_vendor_text = nullptr;
std::vector<std::string> known_functions;
std::vector<std::string> asked;

void known_function() {}

const char* fake_extensions() { return fake_extensions_text; }
const char* fake_vendor() { return fake_vendor_text; }
// Records each requested name in order, then returns known_function only for names listed in
// known_functions, and null for any other name.
GLProc fake_lookup(const char* name)
{
    asked.push_back(name);
    for (const std::string& known : known_functions)
        if (known == name)
            return known_function;
    return nullptr;
}

const GLExtensionSource fake = {fake_extensions, fake_vendor, fake_lookup};

class GLExtensions : public testing::Test {
protected:
    void SetUp() override
    {
        // The globals outlive each test, so they are reset here: no extension list, and a vendor
        // that passes the draw_range_elements rule.
        fake_extensions_text = nullptr;
        fake_vendor_text = "Mesa";
        known_functions.clear();
        asked.clear();
        // Keeps the returned previous source so that TearDown can restore it even after a failed
        // test.
        before = set_gl_extension_source(&fake);
    }
    void TearDown() override { set_gl_extension_source(before); }

    const GLExtensionSource* before = nullptr;
};

} // namespace

TEST_F(GLExtensions, MatchesWholeWordsOnly)
{
    struct Case {
        const char* extensions;
        const char* name;
        bool found;
    } cases[] = {
        {"GL_EXT_texture3D GL_EXT_texture", "GL_EXT_texture", true},
        {"GL_EXT_texture3D GL_EXT_texture", "GL_EXT_texture3D", true},
        {"GL_EXT_texture3D GL_EXT_texture", "GL_EXT_tex", false},
        {"GL_EXT_texture3D", "GL_EXT_texture", false},
        {"GL_ARB_multitexture", "multitexture", false},
        {"GL_A  GL_B", "GL_B", true},
        {"GL_A GL_B ", "GL_B", true},
        {"GL_A ", "GL_B", false},
        {"GL_A", "GL_A", true},
        {"gl_a", "GL_A", false},
        {"", "GL_A", false},
        {nullptr, "GL_A", false},
    };
    // A hit needs the name bounded by blanks or string ends. A prefix such as GL_EXT_tex or an
    // embedded tail such as multitexture misses, doubled and trailing blanks still match, case
    // must agree, and an empty or null list finds nothing.
    for (const Case& c : cases) {
        fake_extensions_text = c.extensions;
        EXPECT_EQ(c.found, has_extension(c.name))
            << "'" << (c.extensions ? c.extensions : "(null)") << "' / " << c.name;
    }
}

TEST_F(GLExtensions, DrawRangeElementsDependsOnTheVendor)
{
    // A vendor containing 'ATI' followed by a blank hides this extension, as does a null vendor,
    // while 'ATI' alone, 'ATI.' and lower-case text keep it.
    struct Case {
        const char* vendor;
        bool found;
    } cases[] = {
        {"Mesa", true},
        {"ATI Technologies Inc.", false},
        {"Some ATI Board", false},
        {"ATI", true},
        {"ATI.", true},
        {"ati technologies", true},
        {nullptr, false},
    };
    fake_extensions_text = "GL_EXT_compiled_vertex_array GL_EXT_draw_range_elements";
    for (const Case& c : cases) {
        fake_vendor_text = c.vendor;
        EXPECT_EQ(c.found, has_extension("GL_EXT_draw_range_elements"))
            << (c.vendor ? c.vendor : "(null)");
    }
    // Other extensions ignore the vendor.
    fake_vendor_text = nullptr;
    EXPECT_TRUE(has_extension("GL_EXT_compiled_vertex_array"));
}

TEST_F(GLExtensions, FindsFunctionsWithAndWithoutSuffix)
{
    known_functions = {"glActiveTextureARB", "glLockArrays"};
    EXPECT_EQ(GLProc(known_function), get_proc("glActiveTextureARB"));
    // A name found as given is looked up once, with no shorter form tried.
    EXPECT_EQ(std::vector<std::string>{"glActiveTextureARB"}, asked);

    asked.clear();
    EXPECT_EQ(GLProc(known_function), get_proc("glLockArraysEXT"));
    // An EXT-suffixed name that misses is retried with the suffix removed.
    EXPECT_EQ((std::vector<std::string>{"glLockArraysEXT", "glLockArrays"}), asked);
}

TEST_F(GLExtensions, MissingFunctionThrowsWithItsName)
{
    struct Case {
        const char* name;
        std::vector<std::string> lookups;
    } cases[] = {
        {"glUnlockArraysEXT", {"glUnlockArraysEXT", "glUnlockArrays"}},
        {"glMultiTexCoord2fvARB", {"glMultiTexCoord2fvARB", "glMultiTexCoord2fv"}},
        {"glDrawThings", {"glDrawThings"}},
        {"glDrawThingsext", {"glDrawThingsext"}},
    };
    for (const Case& c : cases) {
        asked.clear();
        try {
            get_proc(c.name);
            ADD_FAILURE() << c.name << " was found";
        } catch (FatalException* e) {
            EXPECT_EQ(std::string(c.name) + ": Not found in OpenGL libraries!", e->get_message());
        }
        // Only upper-case EXT and ARB endings get a retry, so 'glDrawThingsext' and a name with no
        // suffix are asked exactly once before the throw.
        EXPECT_EQ(c.lookups, asked) << c.name;
    }
}

#include "Exception.h"
#include "ObjReader.h"
#include "TempDir.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Reads one model text; "" when it loads, else the error.
std::string read_error(const std::string& text, Mesh& mesh)
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    Array<TexCoord> file_texcoords;
    Array<Vec3> file_normals;
    try {
        ObjReader(mesh, file_texcoords, file_normals).read(buffer.data());
    } catch (FatalException* e) {
        return e->get_message();
    }
    return "";
}

// Puts a locale compiled into a temporary directory in place for
// LC_NUMERIC while it lives.
class NumericLocale {
public:
    explicit NumericLocale(const std::string& name)
    {
        std::string command = "localedef -i " + name.substr(0, name.find('.')) + " -f UTF-8 '"
                              + (dir.path() / name).string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        setenv("LOCPATH", dir.path().c_str(), 1);
        ok = std::setlocale(LC_NUMERIC, name.c_str()) != nullptr;
    }
    ~NumericLocale()
    {
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
    }

    TempDir dir;
    bool ok = false;
};

} // namespace

TEST(ObjReaderLocale, ReadsPointDecimalsWhateverTheProcessLocale)
{
    NumericLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.ok) << "cannot compile the de_DE locale (packages libc-bin and locales)";
    ASSERT_STREQ(",", std::localeconv()->decimal_point);

    Mesh mesh;
    EXPECT_EQ("", read_error("v 0.5 1.25 -2.5e-1\nvn nan 0.5 0\n", mesh));
    ASSERT_EQ(1u, mesh.vertices.count);
    EXPECT_EQ(0.5f, mesh.vertices[0].x);
    EXPECT_EQ(1.25f, mesh.vertices[0].y);
    EXPECT_EQ(-0.25f, mesh.vertices[0].z);

    // The locale's own decimal comma is no decimal point here.
    Mesh other;
    EXPECT_EQ("Error in .obj data", read_error("v 0,5 1 2\n", other));
}

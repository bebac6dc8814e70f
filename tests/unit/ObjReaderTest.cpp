/*
 * Runs ObjReader over small OBJ texts and compares the resulting Mesh, flattened to one line by
 * describe, with expected strings or with the message of the FatalException the reader throws. The
 * cases fix line splitting, how values are scanned, how the face size is taken from the first
 * face, which corner indices are accepted, and how a "g presorted" group keeps texture coordinates
 * and normals per vertex instead of per corner. read_model copies each text into a writable buffer
 * ending in NUL, because read takes a char pointer.
 */
#include "Exception.h"
#include "ObjReader.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// NaN and the infinities are printed by name, so expected strings don't depend on how printf
// spells them. Other values use %g, so 0.25 prints as 0.25 and 20.0 prints as 20.
std::string number(float value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// Entries are joined as "x y z" separated by "|", with no trailing separator. An empty array gives
// an empty string, hence "v=[]".
std::string list(const Array<Vec3>& values)
{
    std::string text;
    for (uint32_t i = 0; i < values.count; ++i)
        text += (i ? "|" : "") + number(values[i].x) + " " + number(values[i].y) + " " + number(values[i].z);
    return text;
}

std::string list(const Array<TexCoord>& values)
{
    std::string text;
    for (uint32_t i = 0; i < values.count; ++i)
        text += (i ? "|" : "") + number(values[i].s) + " " + number(values[i].t);
    return text;
}

// Indices are joined by single spaces, so they print as "i=[0 1 2]".
std::string list(const Array<int>& values)
{
    std::string text;
    for (uint32_t i = 0; i < values.count; ++i)
        text += (i ? " " : "") + std::to_string(values[i]);
    return text;
}

// The mesh as one line: v=[x y z|...] n=[...] t=[s t|...] i=[...] f=N,
// then " presorted" when it is.
std::string describe(const Mesh& mesh)
{
    return "v=[" + list(mesh.vertices) + "] n=[" + list(mesh.normals) + "] t=[" + list(mesh.texcoords) + "] i=["
           + list(mesh.indices) + "] f=" + std::to_string(mesh.face_size) + (mesh.presorted ? " presorted" : "");
}

// The model as the reader leaves it, or the error it threw.
std::string read_model(const std::string& text)
{
    // A text that holds its own NUL is cut there by the reader, as the "text ends at a NUL byte"
    // case checks.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    Mesh mesh;
    // file_texcoords and file_normals are handed to the reader but not inspected; only the mesh is
    // compared.
    Array<TexCoord> file_texcoords;
    Array<Vec3> file_normals;
    try {
        ObjReader(mesh, file_texcoords, file_normals).read(buffer.data());
    } catch (FatalException* e) {
        return std::string("error: ") + e->get_message();
    }
    return describe(mesh);
}

// Every case of malformed data expects this one message.
const std::string error = "error: Error in .obj data";
const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
// This is what a triangle plus "f 1 2 3" gives: indices become 0-based, there are no per-corner
// lists, and the face size is 3.
const std::string plain_triangle = "v=[0 0 0|1 0 0|0 1 0] n=[] t=[] i=[0 1 2] f=3";

struct ReadCase {
    const char* name;
    std::string text;
    std::string expected;
};

// A mismatch is reported with the case name and does not stop the remaining cases.
void expect_reads(const std::vector<ReadCase>& cases)
{
    for (const ReadCase& c : cases)
        EXPECT_EQ(c.expected, read_model(c.text)) << c.name;
}

} // namespace

TEST(ObjReader, SplitsLines)
{
    const std::string textured = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nf 1/1/1 2/2/1 3/3/1\n";
    std::string crlf;
    // The same text is rebuilt with CR LF line ends and must give the same mesh.
    for (char c : textured)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Normals and texture coordinates come out per corner, so the single vn line appears once for
    // each of the three corners.
    const std::string model = "v=[0 0 0|1 0 0|0 1 0] n=[0 0 1|0 0 1|0 0 1] t=[0 0|1 0|0 1] i=[0 1 2] f=3";
    expect_reads({
        { "LF ends", textured, model },
        { "CR LF ends", crlf, model },
        { "last line without a newline", triangle + "f 1 2 3", plain_triangle },
        { "last line ending in CR alone", triangle + "f 1 2 3\r", plain_triangle },
        { "empty lines and blank lines", "\n\n" + triangle + "\n  \nf 1 2 3\n\n", plain_triangle },
        { "empty text", "", "v=[] n=[] t=[] i=[] f=0" },
        { "text ends at a NUL byte", triangle + "f 1 2 3\n" + std::string(1, '\0') + "v 9 9 9\nf 1 2 3 4\n",
          plain_triangle },
        { "no faces", triangle, "v=[0 0 0|1 0 0|0 1 0] n=[] t=[] i=[] f=0" },
    });
}

TEST(ObjReader, ReadsValuesAsScanfDoesInTheCLocale)
{
    // Values are scanned as scanf would in the C locale. "v" must be followed by a space, v and vn
    // need three numbers and vt needs two, extra numbers are dropped, hex and infinities are
    // accepted, and float overflow becomes inf while 1e-50 becomes 0. Without faces the lists only
    // show when the model is presorted.
    expect_reads({
        { "four values: the fourth is ignored", "v 1 2 3 4\n", "v=[1 2 3] n=[] t=[] i=[] f=0" },
        { "two values", "v 1 2\n", error },
        { "no values", "v \n", error },
        { "'v' and a tab is no vertex", "v\t1 2 3\nvp 1 2\n# v 1 2 3\nv\n", "v=[] n=[] t=[] i=[] f=0" },
        { "blanks, tabs, signs, exponents and text after the values",
          "v   -1.5\t+2e1 .25xyz\n", "v=[-1.5 20 0.25] n=[] t=[] i=[] f=0" },
        { "hexadecimal, infinities and values beyond a float",
          "v 0x1.8p1 -inf 1e50\nv infinity 1e-50 -0X10\n", "v=[3 -inf inf|inf 0 -16] n=[] t=[] i=[] f=0" },
        { "a comma is no decimal point", "v 1,5 2 3\n", error },
        { "a sign alone is no number", "v - 1 2\n", error },
        { "'vt' with a third value", "g presorted\nv 0 0 0\nvt 0.5 0.25 0\n",
          "v=[0 0 0] n=[] t=[0.5 0.25] i=[] f=0 presorted" },
        { "'vt' with one value", "vt 0.5\n", error },
        { "'vn' without values", "vn\n", error },
        { "'vt' without values", "vt\n", error },
        { "nan normals load", "g presorted\nv 0 0 0\nvn nan -nan NAN\n",
          "v=[0 0 0] n=[nan nan nan] t=[] i=[] f=0 presorted" },
    });
}

TEST(ObjReader, FaceSizeComesFromTheFirstFace)
{
    // Three texture coordinates and three normals are given, so every corner can name its own.
    const std::string full = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nvn 0 1 0\nvn 1 0 0\n";
    // The first face sets face_size. A later face with fewer corners is an error, and one with
    // more keeps only its first face_size corners, so "f 4 3 2 1 1" adds 3 2 1 0. Corners are
    // split at single spaces only: a trailing blank or a double blank makes an empty corner, and a
    // tab stays inside a corner, so "1\t2" reads as vertex 1.
    expect_reads({
        { "three full corners", full + "f 1/1/1 2/2/2 3/3/3\n",
          "v=[0 0 0|1 0 0|0 1 0] n=[0 0 1|0 1 0|1 0 0] t=[0 0|1 0|0 1] i=[0 1 2] f=3" },
        { "four plain corners", quad + "f 1 2 3 4\n", "v=[0 0 0|1 0 0|1 1 0|0 1 0] n=[] t=[] i=[0 1 2 3] f=4" },
        { "one corner", triangle + "f 2\nf 3\n", "v=[0 0 0|1 0 0|0 1 0] n=[] t=[] i=[1 2] f=1" },
        { "two corners", triangle + "f 1 3\n", "v=[0 0 0|1 0 0|0 1 0] n=[] t=[] i=[0 2] f=2" },
        { "a blank at the end counts as a corner", triangle + "f 1 2 3 \n", error },
        { "two blanks in a row count twice", quad + "f 1  2 3\n", error },
        { "five corners", quad + "v 2 2 2\nf 1 2 3 4 5\n", error },
        { "a face line without corners", triangle + "f\n", error },
        { "a later face with fewer corners", quad + "f 1 2 3 4\nf 1 2 3\n", error },
        { "a later face with more corners uses the first ones", quad + "f 1 2 3 4\nf 4 3 2 1 1\n",
          "v=[0 0 0|1 0 0|1 1 0|0 1 0] n=[] t=[] i=[0 1 2 3 3 2 1 0] f=4" },
        { "a tab does not separate corners", triangle + "f 1\t2 3 1\n",
          "v=[0 0 0|1 0 0|0 1 0] n=[] t=[] i=[0 2 0] f=3" },
    });
}

TEST(ObjReader, CornerIndicesStayInsideTheirLists)
{
    // The lists hold two texture coordinates and one normal, which corners index 1-based. An index
    // of 0 or one past the end is an error.
    const std::string two_vt = triangle + "vt 0 0\nvt 1 1\n";
    const std::string one_vn = triangle + "vn 0 0 1\n";
    // While a list exists, every corner must name an entry in it; without the list the t and n
    // parts are skipped. A face may come before the vertices it names, but a vt or vn line after a
    // face makes a later face fail. Indices too large for 32 bits are errors rather than wrapping;
    // 4294967297 wrapped would be 1, a valid vertex.
    expect_reads({
        { "texture coordinates copied per corner", two_vt + "f 1/2 2/1 3/1\n",
          "v=[0 0 0|1 0 0|0 1 0] n=[] t=[1 1|0 0|0 0] i=[0 1 2] f=3" },
        { "t past the list", two_vt + "f 1/3 2/1 3/2\n", error },
        { "t of 0", two_vt + "f 1/0 2/1 3/2\n", error },
        { "no t while texture coordinates exist", two_vt + "f 1//1 2//1 3//1\n", error },
        { "nothing after the slash is no t", two_vt + "f 1/ 2/1 3/1\n", error },
        { "no n while normals exist", one_vn + "f 1/1 2/1 3/1\n", error },
        { "n past the list", one_vn + "f 1//1 2//2 3//1\n", error },
        { "v//n", one_vn + "f 1//1 2//1 3//1\n", "v=[0 0 0|1 0 0|0 1 0] n=[0 0 1|0 0 1|0 0 1] t=[] i=[0 1 2] f=3" },
        { "text after the third part", one_vn + "f 1//1/7 2//1/x 3//1\n",
          "v=[0 0 0|1 0 0|0 1 0] n=[0 0 1|0 0 1|0 0 1] t=[] i=[0 1 2] f=3" },
        { "t and n are ignored without lists", triangle + "f 1/5/6 2/9 3//4\n", plain_triangle },
        { "v of 0", triangle + "f 0 1 2\n", error },
        { "v of -1", triangle + "f -1 1 2\n", error },
        { "v without digits", triangle + "f x 1 2\n", error },
        { "v past the vertices", triangle + "f 1 2 4\n", error },
        { "vertices after the face that uses them", "f 1 2 3\n" + triangle, plain_triangle },
        { "v beyond any integer", triangle + "f 1 2 99999999999999999999999\n", error },
        { "v of 2^32 + 1", triangle + "f 1 2 4294967297\n", error },
        { "t beyond any integer", two_vt + "f 1/18446744073709551617 2/1 3/1\n", error },
        { "texture coordinates after a face", triangle + "f 1 2 3\nvt 0 0\nf 1/1 2/1 3/1\n", error },
        { "normals after a face", triangle + "f 1 2 3\nvn 0 0 1\nf 1//1 2//1 3//1\n", error },
    });
}

TEST(ObjReader, PresortedModelsKeepTheirListsPerVertex)
{
    // Four entries in each list match the four vertices, so a presorted model can use them one per
    // vertex.
    const std::string four = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                             "vt 0.1 0\nvt 0.2 0\nvt 0.3 0\nvt 0.4 0\n"
                             "vn 1 0 0\nvn 2 0 0\nvn 3 0 0\nvn 4 0 0\n";
    const std::string sorted = "v=[0 0 0|1 0 0|0 1 0|1 1 0] n=[1 0 0|2 0 0|3 0 0|4 0 0] t=[0.1 0|0.2 0|0.3 0|0.4 0]"
                               " i=[0 1 2] f=3 presorted";
    // A "g presorted" line, compared on its first eleven characters, keeps texture coordinates and
    // normals in file order, one per vertex, and ignores the t and n of corners. The list counts
    // must then equal the vertex count. The group still counts when it comes after the lists.
    expect_reads({
        { "t and n of the corners are ignored", "g presorted\n" + four + "f 1/4/2 2/1/3 3/2/4\n", sorted },
        { "only eleven characters are compared", "g presorted_by_tool\n" + four + "f 1/4/2 2/1/3 3/2/4\n", sorted },
        { "other groups are ignored", "g presort\ng model\n" + triangle + "f 1 2 3\n", plain_triangle },
        { "more normals than vertices", "g presorted\n" + four + "vn 5 0 0\nf 1 2 3\n", error },
        { "fewer texture coordinates than vertices", "g presorted\n" + triangle + "vt 0 0\nf 1 2 3\n", error },
        { "the group after the lists does not sort them",
          triangle + "vt 0 0\nvt 1 0\nvt 0 1\ng presorted\nf 1/1 2/2 3/3\n",
          "v=[0 0 0|1 0 0|0 1 0] n=[] t=[0 0|1 0|0 1] i=[0 1 2] f=3 presorted" },
    });
}

#include "ObjReader.h"

#include "Exception.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace {

[[noreturn]] void bad_data()
{
    throw new FatalException("Error in .obj data");
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A value too large or too small for a float: infinity or zero, as the C
// library's conversion gives them.
float out_of_range(const char* begin, const char* end, std::chars_format format)
{
    double wide = 0;
    if (std::from_chars(begin, end, wide, format).ec == std::errc())
        return static_cast<float>(wide);
    const char* exponent = begin;
    while (exponent < end && *exponent != 'e' && *exponent != 'E' && *exponent != 'p' && *exponent != 'P')
        ++exponent;
    bool tiny = exponent + 1 < end && exponent[1] == '-';
    return tiny ? 0.0f : std::numeric_limits<float>::infinity();
}

// One float as scanf's %f reads it in the "C" locale, whatever the
// process's locale: blanks, a sign, then a decimal or hexadecimal number,
// "inf", "infinity" or "nan". Moves text past it; false without a number.
bool read_float(const char*& text, float& value)
{
    const char* at = text;
    while (is_space(*at))
        ++at;
    bool negative = *at == '-';
    if (*at == '-' || *at == '+')
        ++at;
    if (*at == '-' || *at == '+')
        return false;
    const char* end = at + std::strlen(at);
    std::chars_format format = std::chars_format::general;
    if (at[0] == '0' && (at[1] == 'x' || at[1] == 'X') && (is_hex_digit(at[2]) || (at[2] == '.' && is_hex_digit(at[3])))) {
        at += 2;
        format = std::chars_format::hex;
    }
    float magnitude = 0;
    std::from_chars_result result = std::from_chars(at, end, magnitude, format);
    if (result.ec == std::errc::invalid_argument)
        return false;
    if (result.ec == std::errc::result_out_of_range)
        magnitude = out_of_range(at, result.ptr, format);
    value = negative ? -magnitude : magnitude;
    text = result.ptr;
    return true;
}

bool read_floats(const char* text, float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!read_float(text, values[i]))
            return false;
    }
    return true;
}

// The text from position offset on, or its end when it is shorter.
const char* from(const char* line, std::size_t offset)
{
    std::size_t length = std::strlen(line);
    return line + (offset < length ? offset : length);
}

// One part of a face corner: an optional sign and digits, read as 0 when
// there are none. Saturates far above any index a model can hold.
long long read_index(const char* begin, const char* end)
{
    bool negative = begin < end && *begin == '-';
    if (begin < end && (*begin == '-' || *begin == '+'))
        ++begin;
    long long value = 0;
    for (; begin < end && *begin >= '0' && *begin <= '9'; ++begin) {
        if (value < (1LL << 40))
            value = value * 10 + (*begin - '0');
    }
    return negative ? -value : value;
}

struct Corner {
    long long v;
    long long t;  // 0 when the corner has none
    long long n;
};

// A field "v", "v/t", "v/t/n" or "v//n"; an empty part is absent, and text
// after a third part is ignored.
Corner read_corner(const char* begin, const char* end)
{
    const char* first = static_cast<const char*>(std::memchr(begin, '/', std::size_t(end - begin)));
    Corner corner = { read_index(begin, first ? first : end), 0, 0 };
    if (!first)
        return corner;
    const char* t_begin = first + 1;
    const char* second = static_cast<const char*>(std::memchr(t_begin, '/', std::size_t(end - t_begin)));
    const char* t_end = second ? second : end;
    if (t_begin < t_end)
        corner.t = read_index(t_begin, t_end);
    if (!second)
        return corner;
    const char* n_begin = second + 1;
    const char* third = static_cast<const char*>(std::memchr(n_begin, '/', std::size_t(end - n_begin)));
    const char* n_end = third ? third : end;
    if (n_begin < n_end)
        corner.n = read_index(n_begin, n_end);
    return corner;
}

// The list element a 1-based index names; anything else is bad data.
template <typename T>
const T& element(const Array<T>& list, long long index)
{
    if (index < 1 || index > static_cast<long long>(list.count))
        bad_data();
    return list[static_cast<uint32_t>(index - 1)];
}

} // namespace

ObjReader::ObjReader(Mesh& mesh, Array<TexCoord>& file_texcoords, Array<Vec3>& file_normals)
    : mesh(mesh), file_texcoords(file_texcoords), file_normals(file_normals)
{
}

void ObjReader::read(char* text)
{
    parse(text);
    check();
}

void ObjReader::parse(char* text)
{
    char* line = text;
    if (*line == '\0')
        return;
    for (;;) {
        char* newline = std::strchr(line, '\n');
        if (newline) {
            *newline = '\0';
            if (newline > line && newline[-1] == '\r')
                newline[-1] = '\0';
        }
        parse_line(line);
        if (!newline)
            return;
        line = newline + 1;
        if (*line == '\0')
            return;
    }
}

void ObjReader::parse_line(char* line)
{
    switch (line[0]) {
    case 'f':
        parse_face(from(line, 2));
        return;
    case 'g':
        if (std::strncmp(line, "g presorted", 11) == 0)
            mesh.presorted = true;
        return;
    case 'v':
        if (line[1] == ' ')
            parse_vertex(line + 2);
        else if (line[1] == 'n')
            parse_normal(from(line, 3));
        else if (line[1] == 't')
            parse_texcoord(from(line, 3));
        return;
    default:
        return;
    }
}

void ObjReader::parse_vertex(const char* text)
{
    float v[3];
    if (!read_floats(text, v, 3))
        bad_data();
    mesh.vertices.push(Vec3{ v[0], v[1], v[2] });
}

void ObjReader::parse_normal(const char* text)
{
    float n[3];
    if (!read_floats(text, n, 3))
        bad_data();
    Vec3 normal = { n[0], n[1], n[2] };
    if (mesh.presorted)
        mesh.normals.push(normal);
    else
        file_normals.push(normal);
}

void ObjReader::parse_texcoord(const char* text)
{
    float c[2];
    if (!read_floats(text, c, 2))
        bad_data();
    TexCoord coordinate = { c[0], c[1] };
    if (mesh.presorted)
        mesh.texcoords.push(coordinate);
    else
        file_texcoords.push(coordinate);
}

void ObjReader::parse_face(const char* text)
{
    if (mesh.face_size == 0) {
        int blanks = 0;
        for (const char* c = text; *c; ++c)
            blanks += *c == ' ';
        if (blanks >= max_face_size)
            bad_data();
        mesh.face_size = 1 + blanks;
    }
    Corner corners[max_face_size];
    const char* at = text;
    for (int i = 0; i < mesh.face_size; ++i) {
        while (*at == ' ')
            ++at;
        if (*at == '\0')
            bad_data();
        const char* end = std::strchr(at, ' ');
        if (!end)
            end = at + std::strlen(at);
        corners[i] = read_corner(at, end);
        at = end;
    }
    for (int i = 0; i < mesh.face_size; ++i) {
        const Corner& corner = corners[i];
        // Indices above the vertex count are found once every 'v' line is read.
        if (corner.v < 1 || corner.v > static_cast<long long>(Array<int>::max_capacity))
            bad_data();
        mesh.indices.push(static_cast<int>(corner.v - 1));
        if (file_texcoords.count)
            mesh.texcoords.push(element(file_texcoords, corner.t));
        if (file_normals.count)
            mesh.normals.push(element(file_normals, corner.n));
    }
}

void ObjReader::check()
{
    for (uint32_t i = 0; i < mesh.indices.count; ++i) {
        if (static_cast<uint32_t>(mesh.indices[i]) >= mesh.vertices.count)
            bad_data();
    }
    uint32_t per = mesh.presorted ? mesh.vertices.count : mesh.indices.count;
    if (mesh.texcoords.count != 0 && mesh.texcoords.count != per)
        bad_data();
    if (mesh.normals.count != 0 && mesh.normals.count != per)
        bad_data();
}

#include "WeldRings.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The difference is rounded to float before the comparison, as the rule
// compares; NaN is near nothing.
bool near(const Vec3& a, const Vec3& b)
{
    return std::fabs(a.x - b.x) < weld_threshold && std::fabs(a.y - b.y) < weld_threshold
           && std::fabs(a.z - b.z) < weld_threshold;
}

bool welds(const Vec3* positions, const Vec3* normals, uint32_t a, uint32_t b)
{
    return near(positions[a], positions[b]) && near(normals[a], normals[b]);
}

// Cells twice the threshold wide: two coordinates nearer than the threshold
// lie in the same or in adjacent cells, even after the division rounds.
// Cells are clamped so that any float, infinities included, has a key;
// clamping only merges cells, so neighbours stay neighbours.
const double cell_size = 2.0 * double(weld_threshold);
const double key_limit = 4611686018427387904.0;  // 2^62: key ± 1 cannot overflow

int64_t cell_key(float coordinate)
{
    double cell = std::floor(double(coordinate) / cell_size);
    return static_cast<int64_t>(std::max(-key_limit, std::min(key_limit, cell)));
}

struct CellEntry {
    int64_t x, y, z;
    uint32_t index;

    bool operator<(const CellEntry& other) const
    {
        if (x != other.x)
            return x < other.x;
        if (y != other.y)
            return y < other.y;
        if (z != other.z)
            return z < other.z;
        return index < other.index;
    }
    bool same_cell(const CellEntry& other) const { return x == other.x && y == other.y && z == other.z; }
};

bool has_nan(const Vec3& v)
{
    return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z);
}

// Rings are kept doubly linked while they are built, so that a vertex goes
// in before j without walking j's ring.
class RingBuilder {
public:
    RingBuilder(uint32_t count, int* next) : next(next), previous(count)
    {
        for (uint32_t i = 0; i < count; ++i) {
            next[i] = static_cast<int>(i);
            previous[i] = static_cast<int>(i);
        }
    }

    void join(uint32_t j, uint32_t i)
    {
        int k = previous[j];
        next[k] = static_cast<int>(i);
        previous[i] = k;
        next[i] = static_cast<int>(j);
        previous[j] = static_cast<int>(i);
    }

private:
    int* next;
    std::vector<int> previous;
};

// The first earlier vertex in the cell that welds with vertex i, or limit.
uint32_t first_in_cell(const std::vector<CellEntry>& cells, const CellEntry& cell, const Vec3* positions,
                       const Vec3* normals, uint32_t i, uint32_t limit)
{
    CellEntry first = cell;
    first.index = 0;
    auto it = std::lower_bound(cells.begin(), cells.end(), first);
    for (; it != cells.end() && it->same_cell(cell) && it->index < i && it->index < limit; ++it) {
        if (welds(positions, normals, it->index, i))
            return it->index;
    }
    return limit;
}

} // namespace

void build_weld_rings_by_pairs(const Vec3* positions, const Vec3* normals, uint32_t count, int* next)
{
    for (uint32_t i = 0; i < count; ++i) {
        next[i] = static_cast<int>(i);
        for (uint32_t j = 0; j < i; ++j) {
            if (!welds(positions, normals, j, i))
                continue;
            uint32_t k = j;
            while (next[k] != static_cast<int>(j))
                k = static_cast<uint32_t>(next[k]);
            next[k] = static_cast<int>(i);
            next[i] = static_cast<int>(j);
            break;
        }
    }
}

void build_weld_rings(const Vec3* positions, const Vec3* normals, uint32_t count, int* next)
{
    RingBuilder rings(count, next);
    std::vector<CellEntry> cells;
    cells.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const Vec3& p = positions[i];
        if (!has_nan(p))
            cells.push_back(CellEntry{ cell_key(p.x), cell_key(p.y), cell_key(p.z), i });
    }
    std::vector<CellEntry> by_index(cells);
    std::sort(cells.begin(), cells.end());

    for (const CellEntry& own : by_index) {
        uint32_t first = count;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dz = -1; dz <= 1; ++dz) {
                    CellEntry cell{ own.x + dx, own.y + dy, own.z + dz, 0 };
                    first = first_in_cell(cells, cell, positions, normals, own.index, first);
                }
            }
        }
        if (first < count)
            rings.join(first, own.index);
    }
}

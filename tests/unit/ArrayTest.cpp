/*
 * Unit tests for Array<int>. They cover capacity doubling on push, at() growing the array to reach
 * an index, the refusal of indices from 2^31 up, independent copies, self-assignment, and pushing
 * an element of the same array while it grows. Helpers fill arrays with 100, 101, … and read back
 * the raw data/count range.
 */
#include "Array.h"
#include "Exception.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

Array<int> filled(int count)
{
    Array<int> array;
    for (int i = 0; i < count; ++i)
        array.push(100 + i);
    return array;
}

std::vector<int> contents(const Array<int>& array)
{
    return std::vector<int>(array.data, array.data + array.count);
}

// Returns the message of the FatalException pointer that at() throws, or "nothing thrown", so a
// missing throw shows up as a plain string mismatch.
std::string error_of(Array<int>& array, uint32_t index)
{
    try {
        array.at(index);
    } catch (FatalException* e) {
        return e->get_message();
    }
    return "nothing thrown";
}

} // namespace

TEST(Array, GrowsByDoubling)
{
    struct Case {
        int pushes;
        uint32_t capacity;
    } cases[] = { { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 4 }, { 5, 8 }, { 8, 8 }, { 9, 16 }, { 1000, 1024 } };
    for (const Case& c : cases) {
        Array<int> array = filled(c.pushes);
        EXPECT_EQ(c.capacity, array.capacity) << c.pushes << " pushes";
        ASSERT_EQ(uint32_t(c.pushes), array.count) << c.pushes << " pushes";
        for (int i = 0; i < c.pushes; ++i)
            ASSERT_EQ(100 + i, array[i]) << c.pushes << " pushes, element " << i;
    }
}

TEST(Array, AtGrowsToHoldTheIndexAndCountsUpToIt)
{
    Array<int> array = filled(5);
    ASSERT_EQ(8u, array.capacity);
    array.at(3) = 7;
    EXPECT_EQ(8u, array.capacity);
    EXPECT_EQ(5u, array.count);
    EXPECT_EQ(7, array[3]);
    // Index 9 exceeds capacity 8, so capacity doubles to 16 and count becomes index + 1 = 10.
    // Later, index 100 doubles 16 → 32 → 64 → 128.
    array.at(9) = 9;
    EXPECT_EQ(16u, array.capacity);
    EXPECT_EQ(10u, array.count);
    EXPECT_EQ(9, array[9]);
    // The elements before the gap survive the move.
    EXPECT_EQ((std::vector<int>{ 100, 101, 102, 7, 104 }), std::vector<int>(array.data, array.data + 5));
    array.at(100);
    EXPECT_EQ(128u, array.capacity);
    EXPECT_EQ(101u, array.count);
}

TEST(Array, RefusesIndicesNoDoublingCanReach)
{
    // Index 2^31 would need a capacity of 2^32, which does not fit in uint32_t. This index and the
    // larger ones must throw and leave the array untouched.
    for (uint32_t index : { uint32_t(1) << 31, (uint32_t(1) << 31) + 1, uint32_t(0xFFFFFFFF) }) {
        Array<int> array = filled(5);
        EXPECT_EQ("Out of memory!", error_of(array, index)) << index;
        EXPECT_EQ(8u, array.capacity) << index;
        EXPECT_EQ((std::vector<int>{ 100, 101, 102, 103, 104 }), contents(array)) << index;
    }
}

TEST(Array, CopiesHoldExactlyTheOthersElementsInTheirOwnBlock)
{
    Array<int> source = filled(5);
    Array<int> assigned = filled(2);
    assigned = source;
    Array<int> constructed(source);
    for (Array<int>* copy : { &assigned, &constructed }) {
        // A copy takes its capacity from the source's count (5), not from its capacity (8), and
        // gets its own data block.
        EXPECT_EQ(5u, copy->capacity);
        EXPECT_EQ(contents(source), contents(*copy));
        EXPECT_NE(source.data, copy->data);
    }
    assigned[0] = -1;
    constructed[1] = -2;
    EXPECT_EQ((std::vector<int>{ 100, 101, 102, 103, 104 }), contents(source));
    // A full copy grows by doubling like any array.
    assigned.push(6);
    // 5 doubles to 10, so after copying, capacities are no longer powers of two.
    EXPECT_EQ(10u, assigned.capacity);
    EXPECT_EQ((std::vector<int>{ -1, 101, 102, 103, 104, 6 }), contents(assigned));
}

TEST(Array, SelfAssignmentKeepsTheElements)
{
    Array<int> array = filled(5);
    Array<int>& same = array;
    array = same;
    EXPECT_EQ((std::vector<int>{ 100, 101, 102, 103, 104 }), contents(array));
    EXPECT_EQ(8u, array.capacity);
}

TEST(Array, ACopyOfAnEmptyArrayCanStillGrow)
{
    Array<int> empty;
    Array<int> assigned = filled(3);
    assigned = empty;
    Array<int> constructed(empty);
    for (Array<int>* copy : { &assigned, &constructed }) {
        EXPECT_EQ(0u, copy->count);
        // A copy of an empty array keeps capacity 1 rather than 0, so that push can still double
        // it: 1, 2, 4.
        EXPECT_EQ(1u, copy->capacity);
        for (int i = 0; i < 3; ++i)
            copy->push(i);
        EXPECT_EQ((std::vector<int>{ 0, 1, 2 }), contents(*copy));
        EXPECT_EQ(4u, copy->capacity);
    }
}

TEST(Array, PushingAnElementOfTheSameArrayWhileItGrows)
{
    Array<int> array = filled(4);
    ASSERT_EQ(array.count, array.capacity);
    // count equals capacity here, so the push reallocates while its argument still refers into the
    // old block; the value 100 must survive.
    array.push(array[0]);
    EXPECT_EQ((std::vector<int>{ 100, 101, 102, 103, 100 }), contents(array));
}

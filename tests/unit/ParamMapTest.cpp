/*
 * Checks ParamMap, a 16-bucket chained hash table of void* values whose keys match regardless of
 * ASCII letter case. bucket_keys walks one bucket's next-linked chain directly, which shows node
 * order that lookups cannot. These tests fix the hash values, newest-first chaining, replacement
 * of a key's spelling, null values treated as absent, the parsing rules of the typed getters, and
 * the bucket-by-bucket order in which prepare_curves reports the first curve without points.
 */
#include "Curve.h"
#include "Exception.h"
#include "ParamMap.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> bucket_keys(const ParamMap& map, int bucket)
{
    std::vector<std::string> keys;
    for (ParamMap::Node* node = map.buckets[bucket]; node; node = node->next)
        keys.push_back(node->key);
    return keys;
}

template <typename Call>
std::string thrown_message(Call call)
{
    try {
        call();
    } catch (ValueNotSpecifiedException* e) {
        return e->get_message();
    } catch (Exception* e) {
        return std::string("other class: ") + e->get_message();
    }
    return "nothing thrown";
}

} // namespace

TEST(ParamMap, HashesAsSpecified)
{
    EXPECT_EQ(0u, ParamMap::hash(""));
    // The same hash for "ALPHA" shows letters are folded before hashing. 0x5661 % 16 puts "alpha"
    // in bucket 1, and 0x126F % 16 puts "xpos" in bucket 15.
    EXPECT_EQ(0x5661u, ParamMap::hash("alpha"));
    EXPECT_EQ(0x5661u, ParamMap::hash("ALPHA"));
    EXPECT_EQ(0x126Fu, ParamMap::hash("xpos"));
    // Bytes above 0x7F count sign-extended: -1 after the shift.
    EXPECT_EQ(0xFFFFFFFFu + (0xFFFFFFFFu >> 30), ParamMap::hash("\xFF"));
}

TEST(ParamMap, KeysAreOneWhateverTheirCaseAndTheLatestSpellingIsKept)
{
    ParamMap map;
    char one[] = "1", two[] = "2";
    map.set("alpha", one);
    map.set("Alpha", two);
    // The second set reuses the single node in bucket 1 and stores the newer spelling as its key.
    EXPECT_EQ((std::vector<std::string>{ "Alpha" }), bucket_keys(map, 1));
    EXPECT_EQ(two, map.lookup("ALPHA"));
    for (char c = 'a'; c <= 'z'; ++c) {
        char lower[] = { c, 0 };
        char upper[] = { char(c - 32), 0 };
        map.set(lower, one);
        EXPECT_EQ(one, map.lookup(upper)) << c;
    }
    map.set("\xE9t\xE9", one);
    // Only ASCII letters fold: 't' matches 'T', but byte 0xE9 does not match 0xC9.
    EXPECT_EQ(nullptr, map.lookup("\xC9T\xC9"));
    EXPECT_EQ(one, map.lookup("\xE9T\xE9"));
    ParamMap fresh;
    fresh.set("", two);
    EXPECT_EQ(two, fresh.lookup(""));
    // The empty key hashes to 0 and so lands in bucket 0.
    EXPECT_EQ((std::vector<std::string>{ "" }), bucket_keys(fresh, 0));
}

TEST(ParamMap, NewestNodeStandsFirstAndRemoveTakesOnlyItsKey)
{
    ParamMap map;
    char v[] = "v";
    // xpos and ypos share bucket 15.
    map.set("xpos", v);
    map.set("ypos", v);
    // New nodes are linked at the head, so the later "ypos" comes first.
    EXPECT_EQ((std::vector<std::string>{ "ypos", "xpos" }), bucket_keys(map, 15));
    map.remove("zzz");
    // Removing an absent key changes nothing; removal ignores case and unlinks only the matching
    // node.
    map.remove("XPOS");
    EXPECT_EQ((std::vector<std::string>{ "ypos" }), bucket_keys(map, 15));
    EXPECT_FALSE(map.has("xpos"));
}

TEST(ParamMap, NullValuesReadAsAbsent)
{
    ParamMap map;
    map.set("empty", static_cast<void*>(nullptr));
    EXPECT_FALSE(map.has("empty"));
    // A null value throws like a missing key, and the message is the bare key name.
    EXPECT_EQ("empty", thrown_message([&] { map.get_string("empty"); }));
    EXPECT_EQ("missing", thrown_message([&] { map.get_int("missing"); }));
    EXPECT_EQ("missing", thrown_message([&] { map.get_float("missing"); }));
    EXPECT_EQ("missing", thrown_message([&] { map.get_bool("missing"); }));
}

TEST(ParamMap, TypedGetters)
{
    ParamMap map;
    char a[] = "12abc", b[] = " 7", c[] = "abc", d[] = "1e2", e[] = "0.5x";
    map.set("a", a);
    map.set("b", b);
    map.set("c", c);
    map.set("d", d);
    map.set("e", e);
    // Parsing stops at the first character that does not fit, skips leading spaces, and gives 0
    // when no digits lead.
    EXPECT_EQ(12, map.get_int("a"));
    EXPECT_EQ(7, map.get_int("b"));
    EXPECT_EQ(0, map.get_int("c"));
    EXPECT_FLOAT_EQ(100.0f, map.get_float("d"));
    EXPECT_FLOAT_EQ(0.5f, map.get_float("e"));
    EXPECT_STREQ("abc", map.get_string("c"));
    // get_string returns the stored pointer itself, not a copy.
    EXPECT_EQ(c, map.get_string("c"));
}

TEST(ParamMap, BooleanGetterTakesOnlySixWords)
{
    struct Case {
        const char* text;
        int result; // -1: throws
    } cases[] = {
        { "yes", 1 }, { "true", 1 }, { "on", 1 }, { "no", 0 }, { "false", 0 }, { "off", 0 },
        { "Yes", -1 }, { "TRUE", -1 }, { "1", -1 }, { "", -1 }, { "yes ", -1 },
    };
    for (const Case& c : cases) {
        ParamMap map;
        std::string text = c.text;
        // The text is copied into a std::string so that set receives a writable char*.
        map.set("flag", &text[0]);
        if (c.result >= 0) {
            EXPECT_EQ(c.result == 1, map.get_bool("flag")) << c.text;
        } else {
            // Only the six lowercase words are accepted; case changes, digits, the empty string
            // and trailing spaces all throw, with the key as the message prefix.
            EXPECT_EQ("flag: Illegal boolean value!", thrown_message([&] { map.get_bool("flag"); }))
                << c.text;
        }
    }
}

TEST(ParamMap, FreeValuesReleasesValuesButKeepsKeys)
{
    ParamMap map;
    map.set("a", std::malloc(4));
    map.set("b", std::malloc(4));
    // The values go away but the nodes stay, so each key remains in its bucket with a value that
    // reads as absent.
    map.free_values();
    EXPECT_FALSE(map.has("a"));
    EXPECT_EQ((std::vector<std::string>{ "a" }), bucket_keys(map, ParamMap::hash("a") % 16));
}

TEST(ParamMap, PrepareCurvesNamesTheFirstFailingCurveInVisitingOrder)
{
    const char* names[] = { "xcsize", "ycsize", "xpos", "ypos", "xsize", "ysize", "alpha" };
    ParamMap empty;
    // A map with no curves prepares without throwing.
    empty.prepare_curves(0, 1);

    ParamMap map;
    std::vector<Curve*> curves;
    for (const char* name : names) {
        curves.push_back(new LinearCurve);
        map.set(name, curves.back());
    }
    std::vector<std::string> order;
    // Buckets are walked upward and each chain newest first; that order decides which failing
    // curve is named.
    for (int b = 0; b < 16; ++b) {
        for (const std::string& key : bucket_keys(map, b))
            order.push_back(key);
    }
    EXPECT_EQ((std::vector<std::string>{ "alpha", "ysize", "xsize", "ycsize", "xcsize", "ypos", "xpos" }),
              order);
    try {
        map.prepare_curves(0, 1);
        ADD_FAILURE() << "nothing thrown";
    } catch (FatalException* e) {
        EXPECT_STREQ("Curve `alpha' missing!", e->get_message());
    }
    // curves[6] is "alpha", so after it gets a point the next curve without points in the walk,
    // "ysize", is named.
    curves[6]->add_point(0, 1);
    try {
        map.prepare_curves(0, 1);
        ADD_FAILURE() << "nothing thrown";
    } catch (FatalException* e) {
        EXPECT_STREQ("Curve `ysize' missing!", e->get_message());
    }
    for (Curve* curve : curves)
        delete curve;
}

/*
 * Tests Event directly, with no Demo: how the constructor reads layer and curve kind from a
 * ParamMap, how add_time_element turns start/point/end attributes into times and curve points,
 * parse_time's marker arithmetic, finish's checks, and value lookups with their error messages.
 * Attributes builds the null-terminated name/value list that add_time_element reads. Markers keeps
 * malloc'd floats in a ParamMap and releases them with free_values. fatal_message tells
 * FatalException apart from other Exception classes.
 */
#include "Curve.h"
#include "Event.h"
#include "Exception.h"
#include "ParamMap.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Colon-separated curve names for an image event; each becomes a curve of the event's kind.
const char* image_curves = "xcsize:ycsize:xpos:ypos:xsize:ysize:alpha";

// Attributes as the XML parser hands them over.
struct Attributes {
    std::vector<std::string> texts;
    std::vector<const char*> list;

    Attributes(std::initializer_list<std::string> pairs) : texts(pairs)
    {
        for (const std::string& t : texts)
            list.push_back(t.c_str());
        list.push_back(nullptr);
    }
    const char** get() { return list.data(); }
};

struct Markers {
    ParamMap map;
    void add(const char* name, float time)
    {
        float* value = static_cast<float*>(std::malloc(sizeof(float)));
        *value = time;
        map.set(name, value);
    }
    ~Markers() { map.free_values(); }
};

std::unique_ptr<Event> make_event(std::initializer_list<std::pair<const char*, const char*>> attrs,
                                  const char* curve_names = image_curves)
{
    ParamMap map;
    std::vector<std::string> keep;
    for (auto& a : attrs)
        map.set(a.first, const_cast<char*>(a.second));
    return std::unique_ptr<Event>(new Event(nullptr, "title", "image", &map, curve_names));
}

template <typename Call>
std::string fatal_message(Call call)
{
    try {
        call();
    } catch (FatalException* e) {
        return e->get_message();
    } catch (Exception* e) {
        // Any other Exception class is reported with a prefix, so a test can tell a wrong
        // exception class from a wrong message.
        return std::string("other class: ") + e->get_message();
    }
    return "nothing thrown";
}

} // namespace

TEST(Event, ConstructorReadsLayerAndCurveKind)
{
    auto event = make_event({ { "layer", "2.5" }, { "curve", "autospline" } });
    EXPECT_FLOAT_EQ(2.5f, event->layer);
    EXPECT_EQ(-1, event->start_time);
    EXPECT_EQ(-1, event->end_time);
    EXPECT_FALSE(event->active);
    EXPECT_STREQ("title", event->title);
    // Curves are looked up case-insensitively, so XCSIZE finds xcsize.
    Curve* alpha = static_cast<Curve*>(event->curves->lookup("alpha"));
    ASSERT_NE(nullptr, alpha);
    EXPECT_EQ(3, alpha->kind());
    EXPECT_NE(nullptr, event->curves->lookup("XCSIZE"));

    // Without curve names there is no curve map, and the layer defaults to 0.
    auto plain = make_event({}, nullptr);
    EXPECT_EQ(nullptr, plain->curves);
    EXPECT_FLOAT_EQ(0, plain->layer);
    // Empty names between colons are skipped, so no curve has the empty name.
    auto skipped = make_event({ { "curve", "line" } }, "::a::b:");
    EXPECT_NE(nullptr, skipped->curves->lookup("a"));
    EXPECT_NE(nullptr, skipped->curves->lookup("b"));
    EXPECT_EQ(nullptr, skipped->curves->lookup(""));
}

TEST(Event, ConstructorErrors)
{
    // An invalid kind fails even when there are no curve names, and kind names are matched
    // case-sensitively.
    EXPECT_EQ("spline: Invalid curve type.", fatal_message([] { make_event({ { "curve", "spline" } }, nullptr); }));
    EXPECT_EQ("Linear: Invalid curve type.", fatal_message([] { make_event({ { "curve", "Linear" } }); }));
    EXPECT_EQ("image: No curve type specified.", fatal_message([] { make_event({}); }));
}

TEST(Event, TimingElementsSetTimesAndAddPoints)
{
    Markers markers;
    auto event = make_event({ { "curve", "linear" } }, "alpha");
    Attributes start{ "time", "2", "alpha", "0" };
    // Curve attribute names are matched case-insensitively, and time may appear in any position.
    Attributes point{ "time", "5", "Alpha", "1" };
    Attributes end{ "alpha", "0.5", "time", "8" };
    event->add_time_element(&markers.map, "start", start.get());
    event->add_time_element(&markers.map, "point", point.get());
    event->add_time_element(&markers.map, "end", end.get());
    EXPECT_FLOAT_EQ(2, event->start_time);
    EXPECT_FLOAT_EQ(8, event->end_time);
    Curve* alpha = static_cast<Curve*>(event->curves->lookup("alpha"));
    ASSERT_EQ(3, alpha->count);
    EXPECT_EQ((std::vector<float>{ 2, 5, 8 }), (std::vector<float>{ alpha->times[0], alpha->times[1], alpha->times[2] }));
    EXPECT_EQ((std::vector<float>{ 0, 1, 0.5f }), (std::vector<float>{ alpha->values[0], alpha->values[1], alpha->values[2] }));
    event->finish();
    // The linear curve runs over times 2..8, so progress 0.5 is time 5, the middle point, with
    // value 1.
    EXPECT_FLOAT_EQ(0.0f, event->value("alpha", 0));
    EXPECT_FLOAT_EQ(1.0f, event->value("ALPHA", 0.5f));
    EXPECT_FLOAT_EQ(0.5f, event->value("alpha", 1));
}

TEST(Event, TimingElementErrors)
{
    Markers markers;
    markers.add("minus", -1);
    auto event = make_event({ { "curve", "linear" } }, "alpha");
    Attributes no_time{ "alpha", "1" };
    Attributes upper_time{ "TIME", "3" };
    Attributes minus_one{ "time", "minus" };
    Attributes at_one{ "time", "1" };
    Attributes unknown{ "time", "1", "beta", "1" };
    EXPECT_EQ("point: Missing time= attribute",
              fatal_message([&] { event->add_time_element(&markers.map, "point", no_time.get()); }));
    EXPECT_EQ("point: Missing time= attribute",
              fatal_message([&] { event->add_time_element(&markers.map, "point", upper_time.get()); }));
    // A marker that resolves to -1 counts as a missing time.
    EXPECT_EQ("start: Missing time= attribute",
              fatal_message([&] { event->add_time_element(&markers.map, "start", minus_one.get()); }));
    EXPECT_EQ("beta: No such curve!",
              fatal_message([&] { event->add_time_element(&markers.map, "point", unknown.get()); }));
    event->add_time_element(&markers.map, "start", at_one.get());
    event->add_time_element(&markers.map, "end", at_one.get());
    EXPECT_EQ("start: Multiple <start> tags",
              fatal_message([&] { event->add_time_element(&markers.map, "start", at_one.get()); }));
    EXPECT_EQ("end: Multiple <end> tags",
              fatal_message([&] { event->add_time_element(&markers.map, "end", at_one.get()); }));

    Attributes time_named_upper{ "time", "1", "TIME", "3" };
    auto no_curves = make_event({}, nullptr);
    // Only lowercase time is the time attribute. TIME is looked up as a curve name and, with no
    // curves, fails as unknown.
    EXPECT_EQ("TIME: No such curve!",
              fatal_message([&] { no_curves->add_time_element(&markers.map, "point", time_named_upper.get()); }));
}

TEST(Event, TimeTexts)
{
    Markers markers;
    markers.add("intro", 10);
    markers.add("part", 4);
    struct Case {
        const char* text;
        float time;
    } cases[] = {
        { "intro+1.5", 11.5f }, { "intro-2", 8 }, { "intro", 10 }, { "intro+", 10 },
        { "INTRO", 10 },        { "part-two", 4 }, { "2.5s", 2.5f }, { "10+5", 10 },
        { "1e1", 10 },
    };
    // A text starting with a digit is read as a number up to the first character that cannot
    // belong to it, so 10+5 gives 10 and 1e1 gives 10. Any other text is a marker name up to + or
    // -, matched case-insensitively, and an empty or non-numeric offset adds nothing.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.time, Event::parse_time(&markers.map, c.text)) << c.text;
    // A leading dot or minus makes the text a marker name, here ".5" and the empty name, and the
    // lookup fails.
    EXPECT_EQ(".5: No such marker.", fatal_message([&] { Event::parse_time(&markers.map, ".5"); }));
    EXPECT_EQ(": No such marker.", fatal_message([&] { Event::parse_time(&markers.map, "-1"); }));
    // Long marker names appear whole in the message.
    std::string long_name(5000, 'm');
    EXPECT_EQ(long_name + ": No such marker.",
              fatal_message([&] { Event::parse_time(&markers.map, (long_name + "+1").c_str()); }));
}

TEST(Event, FinishChecksTimesThenCurves)
{
    Markers markers;
    Attributes at_two{ "time", "2" };
    auto neither = make_event({ { "curve", "linear" } });
    EXPECT_EQ("Missing <start> tag!", fatal_message([&] { neither->finish(); }));
    auto start_only = make_event({ { "curve", "linear" } });
    start_only->add_time_element(&markers.map, "start", at_two.get());
    EXPECT_EQ("Missing <end> tag!", fatal_message([&] { start_only->finish(); }));
    start_only->add_time_element(&markers.map, "end", at_two.get());
    EXPECT_EQ("Curve `alpha' missing!", fatal_message([&] { start_only->finish(); }));
}

TEST(Event, ValueErrors)
{
    auto none = make_event({}, nullptr);
    // Both failures put the requested name before the message, which differs between "no curve
    // map" and "unknown curve".
    EXPECT_EQ("alpha: No curves defined in effect!", fatal_message([&] { none->value("alpha", 0); }));
    auto some = make_event({ { "curve", "linear" } });
    EXPECT_EQ("beta: No such curve defined!", fatal_message([&] { some->value("beta", 0); }));
}

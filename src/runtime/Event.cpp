/*
 * Builds each script element's timing state. The constructor reads the layer and makes one empty
 * curve for each name in a colon-separated list, all of the kind the "curve" attribute picks. The
 * start, end and other time children then set the two times and add points to the named curves,
 * with times written as numbers or as marker offsets. finish must follow all those children: it
 * checks that both times are set and prepares the curves for that span. After that, value
 * evaluates a curve by name.
 */
#include "Event.h"

#include "Curve.h"
#include "Exception.h"
#include "Number.h"
#include "ParamMap.h"
#include "Text.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The curve kind named by a "curve" attribute; 0 when there is none.
int curve_kind(ParamMap* attributes)
{
    if (!attributes || !attributes->has("curve"))
        return 0;
    const char* text = static_cast<const char*>(attributes->lookup("curve"));
    if (std::strcmp(text, "linear") == 0)
        return Curve::linear;
    if (std::strcmp(text, "autospline") == 0)
        return Curve::autospline;
    if (std::strcmp(text, "line") == 0)
        return Curve::line;
    throw new FatalException(text, "Invalid curve type.");
}

Curve* new_curve(int kind)
{
    if (kind == Curve::linear)
        return new LinearCurve;
    if (kind == Curve::autospline)
        return new AutoSplineCurve;
    // curve_kind yields only the three kinds or 0, and 0 is refused before any curve is made, so
    // every other kind reaching here is line.
    return new LineCurve;
}

} // namespace

Event::Event(Demo* demo, const char* title, const char* element, ParamMap* attributes,
             const char* curve_names)
    : start_time(-1), end_time(-1), layer(0), curves(nullptr),
      title(copy_text_or_throw(title ? title : "")), active(false), demo(demo)
{
    try {
        if (attributes && attributes->has("layer"))
            layer = attributes->get_float("layer");
        create_curves(element, attributes, curve_names);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the curves made so far and the
        // copied title are released here before rethrowing.
        delete_curves();
        std::free(this->title);
        throw;
    }
}

void Event::create_curves(const char* element, ParamMap* attributes, const char* curve_names)
{
    // Read before the name check, so a bad curve attribute is refused even for an element that has
    // no curves.
    int kind = curve_kind(attributes);
    if (!curve_names || !*curve_names)
        return;
    if (kind == 0)
        throw new FatalException(element, "No curve type specified.");
    curves = new ParamMap;
    std::string names(curve_names);
    size_t begin = 0;
    // Splits on ':' and skips empty pieces, so "x:y::z" makes x, y and z. After the last piece,
    // begin becomes size + 1 and the loop ends.
    while (begin <= names.size()) {
        size_t end = names.find(':', begin);
        if (end == std::string::npos)
            end = names.size();
        if (end > begin) {
            std::string name = names.substr(begin, end - begin);
            Curve* curve = new_curve(kind);
            // A repeated name replaces the earlier curve, which is released.
            delete static_cast<Curve*>(curves->lookup(name.c_str()));
            try {
                curves->set(name.c_str(), curve);
            } catch (...) {
                delete curve;
                throw;
            }
        }
        begin = end + 1;
    }
}

void Event::delete_curves()
{
    if (!curves)
        return;
    for (ParamMap::Node* head : curves->buckets) {
        for (ParamMap::Node* node = head; node; node = node->next) {
            delete static_cast<Curve*>(node->value);
            // Each value is nulled once its curve is freed, so the map is deleted holding no
            // pointers to freed curves.
            node->value = nullptr;
        }
    }
    delete curves;
    curves = nullptr;
}

Event::~Event()
{
    std::free(title);
    delete_curves();
}

void Event::add_time_element(ParamMap* markers, const char* element, const char** attributes)
{
    float t = -1;
    for (const char** a = attributes; a && a[0]; a += 2) {
        if (std::strcmp(a[0], "time") == 0) {
            t = parse_time(markers, a[1]);
            break;
        }
    }
    // -1 means "not set" here and for start_time and end_time. Only the first time attribute is
    // used.
    if (t == -1)
        throw new FatalException(element, "Missing time= attribute");
    if (std::strcmp(element, "start") == 0) {
        if (start_time != -1)
            throw new FatalException(element, "Multiple <start> tags");
        start_time = t;
    }
    if (std::strcmp(element, "end") == 0) {
        if (end_time != -1)
            throw new FatalException(element, "Multiple <end> tags");
        end_time = t;
    }
    // Every attribute but time must name a curve of this event: time="intro+2" x="0.5" adds the
    // point (that time, 0.5) to curve x. An element that is neither start nor end only adds
    // points.
    for (const char** a = attributes; a && a[0]; a += 2) {
        if (std::strcmp(a[0], "time") == 0)
            continue;
        Curve* curve = curves ? static_cast<Curve*>(curves->lookup(a[0])) : nullptr;
        if (!curve)
            throw new FatalException(a[0], "No such curve!");
        curve->add_point(t, read_float(a[1]));
    }
}

float Event::parse_time(ParamMap* markers, const char* text)
{
    // A leading digit means a plain number. Anything else is a marker name, optionally followed by
    // a signed offset.
    if (*text >= '0' && *text <= '9')
        return read_float(text);
    size_t n = std::strcspn(text, "+-");
    double offset = 0;
    if (text[n] == '+')
        offset = read_double(text + n + 1);
    else if (text[n] == '-')
        offset = read_double(text + n);
    std::string name(text, n);
    const float* marker = markers ? static_cast<const float*>(markers->lookup(name.c_str())) : nullptr;
    if (!marker)
        throw new FatalException(name.c_str(), "No such marker.");
    return narrow_to_float(offset + *marker);
}

void Event::finish()
{
    if (start_time == -1)
        throw new FatalException("Missing <start> tag!");
    if (end_time == -1)
        throw new FatalException("Missing <end> tag!");
    // Curves are prepared only here, once both times are known, because prepare_curves takes them.
    if (curves)
        curves->prepare_curves(start_time, end_time);
}

float Event::value(const char* curve, float x)
{
    if (!curves)
        throw new FatalException(curve, "No curves defined in effect!");
    Curve* found = static_cast<Curve*>(curves->lookup(curve));
    if (!found)
        throw new FatalException(curve, "No such curve defined!");
    return found->evaluate(x);
}

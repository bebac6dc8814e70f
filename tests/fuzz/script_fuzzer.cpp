// The script, parsed whole into the timeline: markers, timing children,
// curves and the elements' attributes. "music", "invert", "fov", "fog" and
// "camera" are the real handlers (the music from a pack written here); the
// elements that need a window or a GL context are stand-ins that carry the
// same curves and read the attributes (and, for "objmodel" and "twist", the
// model) as they do. After a parse that succeeds, every curve is evaluated
// as frames would.
#include "CameraHandler.h"
#include "Curve.h"
#include "Demo.h"
#include "Event.h"
#include "Exception.h"
#include "Factory.h"
#include "FOVHandler.h"
#include "FogHandler.h"
#include "FuzzWorkspace.h"
#include "File.h"
#include "InvertHandler.h"
#include "Mesh.h"
#include "MusicEncoder.h"
#include "MusicHandler.h"
#include "ObjReader.h"
#include "PackWriter.h"
#include "ParamMap.h"
#include "PictureEncoder.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

// Stands in for the "demo" element and reads the same attributes. It passes no curve names to
// Event.
class DemoStandIn : public Event {
public:
    DemoStandIn(Demo* demo, const char* title, const char* element, ParamMap* attributes)
        : Event(demo, title, element, attributes, nullptr)
    {
        layer = -1000;
        attributes->get_bool("fullscreen");
        attributes->get_int("xres");
        attributes->get_int("yres");
        // When visual_id is given, depth and zbuffer are never read, because the constructor
        // returns early.
        if (attributes->has("visual_id")) {
            attributes->get_int("visual_id");
            return;
        }
        attributes->get_int("depth");
        attributes->get_int("zbuffer");
    }
};

// The colon-separated string handed to Event names the curves this element carries. The real
// element reads the same list.
class ImageStandIn : public Event {
public:
    ImageStandIn(Demo* demo, const char* title, const char* element, ParamMap* attributes)
        : Event(demo, title, element, attributes, "xcsize:ycsize:xpos:ypos:xsize:ysize:alpha")
    {
        attributes->get_string("file");
    }
};

class BackgroundStandIn : public Event {
public:
    BackgroundStandIn(Demo* demo, const char* title, const char* element, ParamMap* attributes)
        : Event(demo, title, element, attributes, "alpha")
    {
        // Layer comes from the attribute if one is present, otherwise -50.
        layer = attributes->has("layer") ? attributes->get_float("layer") : -50;
        attributes->get_string("file");
        // These four are optional, so each is read only when has() reports it.
        for (const char* name : { "xoffs", "yoffs", "screenwidth", "screenheight" }) {
            if (attributes->has(name))
                attributes->get_int(name);
        }
    }
};

class TextStandIn : public Event {
public:
    TextStandIn(Demo* demo, const char* title, const char* element, ParamMap* attributes)
        : Event(demo, title, element, attributes, "xpos:ypos:red:green:blue:alpha")
    {
        // size, linedistance and blend are optional. font and text are read every time.
        if (attributes->has("size"))
            attributes->get_int("size");
        if (attributes->has("linedistance"))
            attributes->get_float("linedistance");
        attributes->get_string("font");
        if (attributes->has("blend"))
            attributes->get_string("blend");
        attributes->get_string("text");
    }
};

// The model is read from the pack, as the model handler reads it.
class ObjModelStandIn : public Event {
public:
    ObjModelStandIn(Demo* demo, const char* title, const char* element, ParamMap* attributes)
        : Event(demo, title, element, attributes,
                "xrot:yrot:zrot:xpos:ypos:zpos:scale:red:green:blue:alpha:user1:user2:user3:user4")
    {
        // The "file" attribute names an entry in the pack written by LLVMFuzzerInitialize, such as
        // "cube.obj" or its packed twin "model.obj".
        std::unique_ptr<File> file(File::open(attributes->get_string("file")));
        // The copy into a std::string supplies the terminating NUL that read() relies on, because
        // it takes a C string. The parsed mesh is then discarded.
        std::string text(static_cast<const char*>(file->get_data()), static_cast<size_t>(file->get_size()));
        Mesh mesh;
        Array<TexCoord> file_texcoords;
        Array<Vec3> file_normals;
        ObjReader(mesh, file_texcoords, file_normals).read(&text[0]);
    }
};

// Reads the model through ObjModelStandIn first, then reads the twist-only attributes.
class TwistStandIn : public ObjModelStandIn {
public:
    TwistStandIn(Demo* demo, const char* title, const char* element, ParamMap* attributes)
        : ObjModelStandIn(demo, title, element, attributes)
    {
        attributes->get_float("wave");
        // Because && short-circuits, normalspiketexture is read only when normalspike is present
        // and true.
        if (attributes->has("normalspike") && attributes->get_bool("normalspike"))
            attributes->get_string("normalspiketexture");
    }
};

// Registered for both "light" and "poslight". The layer is set after the Event constructor has
// run.
class LightStandIn : public Event {
public:
    LightStandIn(Demo* demo, const char* title, const char* element, ParamMap* attributes)
        : Event(demo, title, element, attributes, "ambr:ambg:ambb:difr:difg:difb:specr:specg:specb:x:y:z:catt:latt:qatt")
    {
        attributes->get_int("num");
        layer = -50;
    }
};

class ParticlePathStandIn : public Event {
public:
    ParticlePathStandIn(Demo* demo, const char* title, const char* element, ParamMap* attributes)
        : Event(demo, title, element, attributes, "x:y:z:alpha")
    {
        // size, speed and radius are read every time. headstart, streamlength and uniform are read
        // only when present.
        for (const char* name : { "size", "speed", "radius" })
            attributes->get_float(name);
        for (const char* name : { "headstart", "streamlength" }) {
            if (attributes->has(name))
                attributes->get_float(name);
        }
        if (attributes->has("uniform"))
            attributes->get_bool("uniform");
        attributes->get_string("texture");
        attributes->get_int("numparticles");
    }
};

// Kept as mutable char arrays because Demo takes an argv-style char* array. It is passed with argc
// 2 and a trailing null.
char program[] = "demoplayer";
char windowed[] = "-windowed";
char* arguments[] = { program, windowed, nullptr };

void register_windowless(Demo* demo)
{
    demo->add_factory(HandlerFactory<DemoStandIn>::registered_as("demo"));
    demo->add_factory(HandlerFactory<MusicHandler>::registered_as("music"));
    demo->add_factory(HandlerFactory<ImageStandIn>::registered_as("image"));
    demo->add_factory(HandlerFactory<ObjModelStandIn>::registered_as("objmodel"));
    demo->add_factory(HandlerFactory<LightStandIn>::registered_as("light"));
    demo->add_factory(HandlerFactory<LightStandIn>::registered_as("poslight"));
    demo->add_factory(HandlerFactory<FOVHandler>::registered_as("fov"));
    demo->add_factory(HandlerFactory<FogHandler>::registered_as("fog"));
    demo->add_factory(HandlerFactory<TwistStandIn>::registered_as("twist"));
    demo->add_factory(HandlerFactory<ParticlePathStandIn>::registered_as("particlepath"));
    demo->add_factory(HandlerFactory<CameraHandler>::registered_as("camera"));
    demo->add_factory(HandlerFactory<InvertHandler>::registered_as("invert"));
    demo->add_factory(HandlerFactory<BackgroundStandIn>::registered_as("background"));
    demo->add_factory(HandlerFactory<TextStandIn>::registered_as("text"));
}

// Walks each event's curve map bucket by bucket and along each bucket's chain, evaluating every
// curve the way frames would. Events whose curves pointer is null are skipped.
void evaluate_curves(Demo& demo)
{
    // The volatile sum keeps the evaluate calls from being optimised away.
    volatile float sum = 0;
    for (int i = 0; i < demo.event_count; ++i) {
        ParamMap* curves = demo.events[i]->curves;
        if (!curves)
            continue;
        for (ParamMap::Node* head : curves->buckets) {
            for (ParamMap::Node* node = head; node; node = node->next) {
                Curve* curve = static_cast<Curve*>(node->value);
                // The sample points cover both ends, points just inside them, and values below 0
                // and above 1.
                for (float x : { -0.5f, 0.0f, 0.25f, 0.5f, 0.999f, 1.0f, 1.5f })
                    sum = sum + curve->evaluate(x);
            }
        }
    }
}

} // namespace

// Runs once, before any input. The pack holds the tone and the model twice each: stored plainly,
// and with the third PackEntry argument set to true.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    enter_workspace();
    std::string music = encode_tone(0.2);
    // A single triangle whose face points every corner at texcoord 1 and normal 1, so all the
    // 1-based indices are in range.
    std::string model = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n";
    write_pack_file(pack_bytes({ PackEntry("music.ogg", music), PackEntry("packed.ogg", music, true),
                                 PackEntry("cube.obj", model), PackEntry("model.obj", model, true) }));
    return 0;
}

// Each input gets a fresh Demo, so nothing parsed earlier carries over into this run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BytesFile script(std::string(reinterpret_cast<const char*>(data), size));
    try {
        Demo demo(2, arguments);
        register_windowless(&demo);
        demo.parse_script(&script);
        // Runs only when parse_script returned without throwing, so curves are evaluated only on a
        // complete timeline.
        evaluate_curves(demo);
    } catch (Exception*) {
    }
    // Runs whether or not anything threw, releasing every exception raised during this input.
    Exception::release_all();
    return 0;
}

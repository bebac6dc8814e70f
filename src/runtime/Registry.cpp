/*
 * Registers with the demo one HandlerFactory for each script element name. Here the "text" element
 * is served by FontHandler and "objmodel" by ObjHandler. Each registered_as call copies its name
 * and throws FatalException when memory runs out.
 */
#include "Registry.h"

#include "BackgroundHandler.h"
#include "Demo.h"
#include "DemoHandler.h"
#include "Factory.h"
#include "FontHandler.h"
#include "ImageHandler.h"
#include "InvertHandler.h"
#include "MusicHandler.h"
#include "ObjHandler.h"

void register_factories(Demo* demo)
{
    demo->add_factory(HandlerFactory<DemoHandler>::registered_as("demo"));
    demo->add_factory(HandlerFactory<MusicHandler>::registered_as("music"));
    demo->add_factory(HandlerFactory<ImageHandler>::registered_as("image"));
    demo->add_factory(HandlerFactory<ObjHandler>::registered_as("objmodel"));
    demo->add_factory(HandlerFactory<InvertHandler>::registered_as("invert"));
    demo->add_factory(HandlerFactory<BackgroundHandler>::registered_as("background"));
    demo->add_factory(HandlerFactory<FontHandler>::registered_as("text"));
}

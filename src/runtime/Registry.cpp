#include "Registry.h"

#include "BackgroundHandler.h"
#include "CameraHandler.h"
#include "Demo.h"
#include "DemoHandler.h"
#include "FOVHandler.h"
#include "Factory.h"
#include "FogHandler.h"
#include "FontHandler.h"
#include "ImageHandler.h"
#include "InvertHandler.h"
#include "LightHandler.h"
#include "MusicHandler.h"
#include "ObjHandler.h"
#include "ParticlePathHandler.h"
#include "TwistHandler.h"

void register_factories(Demo* demo)
{
    demo->add_factory(HandlerFactory<DemoHandler>::registered_as("demo"));
    demo->add_factory(HandlerFactory<MusicHandler>::registered_as("music"));
    demo->add_factory(HandlerFactory<ImageHandler>::registered_as("image"));
    demo->add_factory(HandlerFactory<ObjHandler>::registered_as("objmodel"));
    demo->add_factory(HandlerFactory<LightHandler>::registered_as("light"));
    demo->add_factory(HandlerFactory<LightHandler>::registered_as("poslight"));
    demo->add_factory(HandlerFactory<FOVHandler>::registered_as("fov"));
    demo->add_factory(HandlerFactory<FogHandler>::registered_as("fog"));
    demo->add_factory(HandlerFactory<TwistHandler>::registered_as("twist"));
    demo->add_factory(HandlerFactory<ParticlePathHandler>::registered_as("particlepath"));
    demo->add_factory(HandlerFactory<CameraHandler>::registered_as("camera"));
    demo->add_factory(HandlerFactory<InvertHandler>::registered_as("invert"));
    demo->add_factory(HandlerFactory<BackgroundHandler>::registered_as("background"));
    demo->add_factory(HandlerFactory<FontHandler>::registered_as("text"));
}

#include "Registry.h"

#include "Demo.h"
#include "DemoHandler.h"
#include "Factory.h"
#include "MusicHandler.h"

void register_factories(Demo* demo)
{
    demo->add_factory(HandlerFactory<DemoHandler>::registered_as("demo"));
    demo->add_factory(HandlerFactory<MusicHandler>::registered_as("music"));
}

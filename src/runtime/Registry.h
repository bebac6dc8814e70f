#ifndef DEMO_REGISTRY_H
#define DEMO_REGISTRY_H

class Demo;

// Registers one factory per script element name, in the script's order.
void register_factories(Demo* demo);

#endif

/*
 * Declares the registry entry interface and HandlerFactory<T>, which serves one element name by
 * building handlers of class T. registered_as heap-allocates a factory and copies the name into
 * it. matches compares that copy with strcmp, so the match is case-sensitive, and create passes
 * its four arguments unchanged to T's constructor. The factory frees name, extra1 and extra2 with
 * free() when destroyed; extra1 and extra2 start null and nothing in this header sets them.
 */
#ifndef DEMO_FACTORY_H
#define DEMO_FACTORY_H

#include "Exception.h"
#include "Text.h"

#include <cstdlib>
#include <cstring>

class Demo;
class Event;
class ParamMap;

// An entry of the element-name registry.
class Factory {
public:
    virtual ~Factory() {}
    virtual bool matches(const char* element) = 0;
    virtual Event* create(Demo* demo, const char* title, const char* element, ParamMap* attributes) = 0;
    virtual const char* get_name() = 0;
    virtual const char* get_extra1() = 0;
    virtual const char* get_extra2() = 0;
};

// Creates handlers of class T for one element name.
template <typename T>
class HandlerFactory : public Factory {
public:
    HandlerFactory() : name(nullptr), extra1(nullptr), extra2(nullptr) {}
    ~HandlerFactory() override
    {
        std::free(name);
        std::free(extra1);
        std::free(extra2);
        name = extra1 = extra2 = nullptr;
    }

    static HandlerFactory* registered_as(const char* element)
    {
        HandlerFactory* factory = new HandlerFactory;
        factory->name = copy_text(element);
        if (!factory->name) {
            delete factory;
            // The half-built factory is deleted before the throw; its destructor hands null
            // pointers to free, which ignores them.
            throw new FatalException("Out of memory!");
        }
        return factory;
    }

    bool matches(const char* element) override { return std::strcmp(element, name) == 0; }
    Event* create(Demo* demo, const char* title, const char* element, ParamMap* attributes) override
    {
        return new T(demo, title, element, attributes);
    }
    const char* get_name() override { return name; }
    const char* get_extra1() override { return extra1; }
    const char* get_extra2() override { return extra2; }

    char* name;
    char* extra1;
    char* extra2;

private:
    HandlerFactory(const HandlerFactory&) = delete;
    HandlerFactory& operator=(const HandlerFactory&) = delete;
};

#endif

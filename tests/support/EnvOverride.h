#ifndef TEST_ENVOVERRIDE_H
#define TEST_ENVOVERRIDE_H

#include <string>

// Sets (or, with nullptr, removes) an environment variable for one scope;
// the value it had comes back after.
class EnvOverride {
public:
    EnvOverride(const char* name, const char* value);
    ~EnvOverride();

private:
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

    std::string name;
    bool had_value;
    std::string previous;
};

#endif

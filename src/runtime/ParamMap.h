#ifndef DEMO_PARAMMAP_H
#define DEMO_PARAMMAP_H

#include <cstdint>

// The one dictionary: 16 hash buckets mapping case-insensitive (ASCII) keys
// to untyped values. Keys are copied; values are never copied or owned,
// except that free_values() releases them with free().
class ParamMap {
public:
    struct Node {
        char* key;
        uint32_t hash;
        void* value;
        Node* next;
    };

    ParamMap();
    ~ParamMap();

    static uint32_t hash(const char* key);

    void set(const char* key, void* value);
    void set(const char* key, char* value) { set(key, static_cast<void*>(value)); }
    void remove(const char* key);
    void* lookup(const char* key) const;
    bool has(const char* key) const { return lookup(key) != nullptr; }

    char* get_string(const char* key) const;
    int get_int(const char* key) const;
    float get_float(const char* key) const;
    bool get_bool(const char* key) const;

    void free_values();
    // For a table of Curve values: prepares every curve in bucket order.
    void prepare_curves(float start, float end);

    static const int bucket_count = 16;
    Node* buckets[bucket_count];

private:
    Node* find(const char* key) const;
    const char* require(const char* key) const;

    ParamMap(const ParamMap&) = delete;
    ParamMap& operator=(const ParamMap&) = delete;
};

// strcasecmp for ASCII letters only, whatever the locale.
int ascii_casecmp(const char* a, const char* b);

#endif

/*
 * Implements ParamMap as 16 fixed buckets of singly linked nodes, each holding a malloc'ed copy of
 * the key, the key's hash and an untyped value. Lookups hash the key case-insensitively, take
 * bucket hash % 16, and then compare the stored hash and the key with ascii_casecmp. All typed
 * getters go through require, which throws ValueNotSpecifiedException for an absent value, and
 * they parse the text with the readers in Number.h.
 */
#include "ParamMap.h"

#include "Curve.h"
#include "Exception.h"
#include "Number.h"
#include "Text.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

int ascii_lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

} // namespace

int ascii_casecmp(const char* a, const char* b)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    // Stops at the end of a or at the first mismatch; when b is shorter, its terminator is that
    // mismatch. The result is the difference of the lowered bytes.
    while (*p && ascii_lower(*p) == ascii_lower(*q)) {
        ++p;
        ++q;
    }
    return ascii_lower(*p) - ascii_lower(*q);
}

ParamMap::ParamMap()
{
    for (Node*& head : buckets)
        head = nullptr;
}

ParamMap::~ParamMap()
{
    for (Node*& head : buckets) {
        while (head) {
            Node* next = head->next;
            std::free(head->key);
            delete head;
            head = next;
        }
    }
}

uint32_t ParamMap::hash(const char* key)
{
    uint32_t h = 0;
    for (const char* p = key; *p; ++p) {
        // Lowercase letters are flipped to uppercase by xor 0x20, so "key" and "KEY" hash alike,
        // as ascii_casecmp requires. Through int8_t, bytes of 0x80 and above enter the hash as
        // negative values.
        int8_t c = static_cast<int8_t>(*p);
        if (c >= 'a' && c <= 'z')
            c ^= 0x20;
        h = (h << 2) ^ static_cast<uint32_t>(static_cast<int32_t>(c));
        // Folds the two bits shifted out at the top back into the low end.
        h = h + (h >> 30);
    }
    return h;
}

ParamMap::Node* ParamMap::find(const char* key) const
{
    uint32_t h = hash(key);
    for (Node* node = buckets[h % bucket_count]; node; node = node->next) {
        if (node->hash == h && ascii_casecmp(node->key, key) == 0)
            return node;
    }
    return nullptr;
}

void ParamMap::set(const char* key, void* value)
{
    // Removing first keeps each key at most once; the value of a replaced node is not freed.
    remove(key);
    Node* node = new (std::nothrow) Node;
    char* copy = copy_text(key);
    // If either allocation fails, the other is released before the throw.
    if (!node || !copy) {
        delete node;
        std::free(copy);
        throw new FatalException("Out of memory!");
    }
    node->key = copy;
    node->hash = hash(key);
    node->value = value;
    Node*& head = buckets[node->hash % bucket_count];
    // New nodes go to the head of their bucket.
    node->next = head;
    head = node;
}

void ParamMap::remove(const char* key)
{
    uint32_t h = hash(key);
    for (Node** link = &buckets[h % bucket_count]; *link; link = &(*link)->next) {
        Node* node = *link;
        if (node->hash != h || ascii_casecmp(node->key, key) != 0)
            continue;
        *link = node->next;
        std::free(node->key);
        delete node;
        return;
    }
}

void* ParamMap::lookup(const char* key) const
{
    Node* node = find(key);
    return node ? node->value : nullptr;
}

const char* ParamMap::require(const char* key) const
{
    const char* value = static_cast<const char*>(lookup(key));
    // A key whose value is null counts as missing.
    if (!value)
        throw new ValueNotSpecifiedException(key);
    return value;
}

char* ParamMap::get_string(const char* key) const
{
    return const_cast<char*>(require(key));
}

int ParamMap::get_int(const char* key) const
{
    return read_int(require(key));
}

float ParamMap::get_float(const char* key) const
{
    return read_float(require(key));
}

bool ParamMap::get_bool(const char* key) const
{
    const char* text = require(key);
    // The words are matched exactly and case-sensitively, so "Yes" throws.
    static const char* const yes[] = { "yes", "true", "on" };
    static const char* const no[] = { "no", "false", "off" };
    for (const char* word : yes) {
        if (std::strcmp(text, word) == 0)
            return true;
    }
    for (const char* word : no) {
        if (std::strcmp(text, word) == 0)
            return false;
    }
    throw new ValueNotSpecifiedException(key, "Illegal boolean value!");
}

void ParamMap::free_values()
{
    // The nodes and keys remain after the values are freed; has() then reports false for each key.
    for (Node* head : buckets) {
        for (Node* node = head; node; node = node->next) {
            std::free(node->value);
            node->value = nullptr;
        }
    }
}

void ParamMap::prepare_curves(float start, float end)
{
    // Each curve is given its start and its length, not its end.
    float length = end - start;
    for (Node* head : buckets) {
        for (Node* node = head; node; node = node->next) {
            Curve* curve = static_cast<Curve*>(node->value);
            if (!curve)
                continue;
            try {
                curve->prepare(start, length);
            } catch (FatalException*) {
                std::string text = std::string("Curve `") + node->key + "' missing!";
                throw new FatalException(text.c_str());
            }
        }
    }
}

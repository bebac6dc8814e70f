#ifndef DEMO_TEXT_H
#define DEMO_TEXT_H

// A malloc'ed copy of text (free() releases it); null when out of memory.
char* copy_text(const char* text);

// The same, but out of memory throws FatalException "Out of memory!".
char* copy_text_or_throw(const char* text);

#endif

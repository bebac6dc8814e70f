#ifndef DEMO_NUMBER_H
#define DEMO_NUMBER_H

// Reads numbers from script and settings text the same way in every locale
// and on every platform: optional white space and sign, decimal digits with
// an optional fraction and exponent. "inf", "nan" and hexadecimal forms are
// not numbers. Text that does not begin with a number reads as 0; values
// beyond the range are clamped instead of overflowing.

// Like strtod: *end (when given) points after the number, or at text when
// there was none.
double read_double(const char* text, const char** end = nullptr);

// Like atof, then narrowed to float, clamped to the largest finite float.
float read_float(const char* text);

// Narrows to float, clamped to the largest finite float of that sign.
float narrow_to_float(double value);

// Like atoi, clamped to the int range.
int read_int(const char* text);

#endif

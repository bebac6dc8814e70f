/*
 * Parses numbers without the C locale: read_double first finds the extent of a plain decimal
 * number with its own scanner, then gives exactly that span to std::from_chars. Forms that
 * from_chars accepts but the scanner rejects, such as inf, nan or hex, are therefore never parsed.
 * The scanner also reports whether the mantissa is nonzero and its decimal order of magnitude,
 * which pick DBL_MAX or 0 when from_chars reports out of range. read_float narrows the double
 * through narrow_to_float, and read_int saturates while it accumulates.
 */
#include "Number.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <string>

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

const char* skip_space(const char* p)
{
    while (is_space(*p))
        ++p;
    return p;
}

// Scans the longest decimal number at p; returns its end, or p when none.
// Also tells whether any mantissa digit is not zero and the decimal order of
// magnitude, which decide the direction of a value out of range.
const char* scan_decimal(const char* p, bool& nonzero, long& magnitude)
{
    const char* q = p;
    long integer_digits = 0;
    long leading_fraction_zeros = 0;
    bool seen_digit = false;
    nonzero = false;
    while (is_digit(*q)) {
        if (*q != '0' || nonzero) {
            nonzero = nonzero || *q != '0';
            ++integer_digits;
        }
        seen_digit = true;
        ++q;
    }
    if (*q == '.') {
        ++q;
        while (is_digit(*q)) {
            if (!nonzero && *q == '0')
                ++leading_fraction_zeros;
            else
                nonzero = true;
            seen_digit = true;
            ++q;
        }
    }
    if (!seen_digit)
        return p;
    // Leading zeros are not counted, so "12.5" gives magnitude 2, "0.003" gives -2 (two zeros
    // before the 3), and "00" gives 0.
    magnitude = integer_digits > 0 ? integer_digits : -leading_fraction_zeros;
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        bool negative = false;
        if (*e == '+' || *e == '-')
            negative = *e++ == '-';
        // An 'e' with no digits after it is not part of the number: for "1e" or "1e+", the end
        // stays at the 'e'.
        if (is_digit(*e)) {
            long exponent = 0;
            while (is_digit(*e)) {
                // Further digits are consumed but no longer accumulated, so a long exponent cannot
                // overflow long; the capped value is still far beyond the double range.
                if (exponent < 100000)
                    exponent = exponent * 10 + (*e - '0');
                ++e;
            }
            magnitude += negative ? -exponent : exponent;
            q = e;
        }
    }
    return q;
}

} // namespace

double read_double(const char* text, const char** end)
{
    if (end)
        *end = text;
    if (!text)
        return 0.0;
    const char* p = skip_space(text);
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    bool nonzero = false;
    long magnitude = 0;
    const char* stop = scan_decimal(p, nonzero, magnitude);
    if (stop == p)
        return 0.0;
    if (end)
        *end = stop;

    double value = 0.0;
    std::from_chars_result result = std::from_chars(p, stop, value, std::chars_format::general);
    // Out of range means huge or tiny: "1e400" has nonzero and magnitude 1 + 400 > 0, so it
    // becomes DBL_MAX; "1e-400" has magnitude 1 - 400 < 0, so it becomes 0. The sign is applied
    // afterwards.
    if (result.ec == std::errc::result_out_of_range)
        value = (nonzero && magnitude > 0) ? DBL_MAX : 0.0;
    return negative ? -value : value;
}

float read_float(const char* text)
{
    return narrow_to_float(read_double(text));
}

float narrow_to_float(double value)
{
    if (value > FLT_MAX)
        return FLT_MAX;
    if (value < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(value);
}

int read_int(const char* text)
{
    if (!text)
        return 0;
    const char* p = skip_space(text);
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    while (is_digit(*p)) {
        value = value * 10 + (*p - '0');
        // The cap of INT_MAX + 1 lets "-2147483648" reach INT_MIN exactly, while long digit
        // strings stay far below the long long limit.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
        ++p;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

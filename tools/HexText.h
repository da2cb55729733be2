#pragma once

#include <juce_core/juce_core.h>

// "0x" and at least `digits` upper-case hexadecimal digits, e.g. 0x0DF000.
inline juce::String hexText (juce::uint32 value, int digits)
{
    return "0x" + juce::String::toHexString ((juce::int64) value).toUpperCase().paddedLeft ('0', digits);
}

#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace QuotedArgumentDetail
{
// The length of the well-formed UTF-8 sequence (RFC 3629: no overlong forms,
// no surrogates, nothing past U+10FFFF) that starts at `at`, or 0 when the
// byte there starts none or starts a C1 control character (U+0080..U+009F).
inline size_t printableSequenceLength (const std::string& text, size_t at)
{
    const auto byteAt = [&] (size_t i) { return (unsigned char) text[at + i]; };
    const auto lead = byteAt (0);

    size_t length = 0;
    unsigned char secondMin = 0x80, secondMax = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (lead == 0xC2)
        secondMin = 0xA0; // C2 80..C2 9F are the C1 controls
    else if (lead == 0xE0)
        secondMin = 0xA0;
    else if (lead == 0xED)
        secondMax = 0x9F;
    else if (lead == 0xF0)
        secondMin = 0x90;
    else if (lead == 0xF4)
        secondMax = 0x8F;

    if (length == 0 || at + length > text.size() || byteAt (1) < secondMin || byteAt (1) > secondMax)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((byteAt (i) & 0xC0) != 0x80)
            return 0;
    return length;
}
} // namespace QuotedArgumentDetail

// A command-line argument in double quotes, for a usage message. Control
// characters appear as \n, \t, \r or \xNN, and so does every byte that is not
// part of well-formed UTF-8: whatever the argument holds, the message stays
// on its one line and sends no control sequence to the terminal.
inline juce::String quotedArgument (const std::string& argument)
{
    std::string text ("\"");
    for (size_t at = 0; at < argument.size();)
    {
        const auto c = (unsigned char) argument[at];
        const auto sequence = c >= 0x80 ? QuotedArgumentDetail::printableSequenceLength (argument, at) : 1;
        if (c == '\n')
            text += "\\n";
        else if (c == '\t')
            text += "\\t";
        else if (c == '\r')
            text += "\\r";
        else if (c < 0x20 || c == 0x7F || sequence == 0)
            text += juce::String::formatted ("\\x%02X", (unsigned int) c).toStdString();
        else
            text.append (argument, at, sequence);
        at += sequence == 0 ? 1 : sequence;
    }
    return juce::String::fromUTF8 ((text + "\"").c_str());
}

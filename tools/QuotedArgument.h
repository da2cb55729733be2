#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace QuotedArgumentDetail
{
// The length of the well-formed UTF-8 sequence that starts at `at`, or 0 when
// the byte there starts none or starts a C1 control character (U+0080..U+009F).
inline size_t printableSequenceLength (const std::string& text, size_t at)
{
    const auto lead = (unsigned char) text[at];
    const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i)
        if (((unsigned char) text[at + i] & 0xC0) != 0x80)
            return 0;
    const bool c1Control = lead == 0xC2 && (unsigned char) text[at + 1] < 0xA0;
    return c1Control ? 0 : length;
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

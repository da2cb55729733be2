// Arguments quoted in usage messages: whatever bytes a user or a script
// passes, the message stays on one line and holds no control sequence.

#include "QuotedArgument.h"

#include <gtest/gtest.h>

// Bytes that form no valid UTF-8 are escaped one by one with capital hex digits, while valid
// letters such as C3 A4 pass unchanged. The C1 control character C2 9B is valid UTF-8 and is
// escaped all the same, since a terminal may take it as the start of a control sequence.
TEST (QuotedArgument, EscapesControlCharactersAndBytesThatAreNoUtf8)
{
    const struct
    {
        const char* name;
        // The C1 literal is split because a hex escape takes in all hex digits after it: the 2
        // would become part of the 9B.
        std::string argument;
        const char* quoted;
    } cases[] = {
        { "plain text", "--bogus", "\"--bogus\"" },
        { "empty", "", "\"\"" },
        { "line breaks and tabs", "a\nb\rc\td", "\"a\\nb\\rc\\td\"" },
        { "escape sequence", "\x1b[2J", "\"\\x1B[2J\"" },
        { "delete", "\x7f", "\"\\x7F\"" },
        { "letters beyond ASCII stay", "K\xC3\xA4se \xE2\x82\xAC \xF0\x9F\x8E\xB9", "\"K\xC3\xA4se \xE2\x82\xAC \xF0\x9F\x8E\xB9\"" },
        { "C1 control character (CSI)", "\xC2\x9B" "2J", "\"\\xC2\\x9B2J\"" },
        { "byte that starts nothing", "\xFF\x80", "\"\\xFF\\x80\"" },
        { "sequence cut short", "\xE2\x82", "\"\\xE2\\x82\"" },
        { "sequence cut by ASCII", "\xE2\x82Z", "\"\\xE2\\x82Z\"" },
        { "past U+10FFFF", "\xF4\x90\x80\x80", "\"\\xF4\\x90\\x80\\x80\"" },
        { "overlong form", "\xE0\x80\xAF", "\"\\xE0\\x80\\xAF\"" },
        { "surrogate", "\xED\xA0\x80", "\"\\xED\\xA0\\x80\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (quotedArgument (c.argument).toStdString(), std::string (c.quoted));
    }
}

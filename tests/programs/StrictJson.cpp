/*
 * A recursive-descent check that walks the text once, left to right, and builds nothing. Each
 * parsing method tests the character at a shared position, moves past what it accepts and returns
 * false at the first mismatch. Nothing rewinds after a failure, so a false result has to end the
 * whole check. Objects and arrays recurse through the same value routine as the top level.
 */
#include "StrictJson.h"

#include <cctype>
#include <cstring>

namespace
{
class StrictJsonReader
{
public:
    explicit StrictJsonReader (const std::string& t) : text (t) {}

    // The order matters: value() must advance first, then only white space may remain. For "1 2"
    // the value ends at 1, skipSpace() stops at 2, and the size is 3, so the text is refused.
    bool wholeTextIsOneValue() { return value() && skipSpace() == text.size(); }

private:
    bool atEnd() const { return position >= text.size(); }
    char next() const { return atEnd() ? '\0' : text[position]; }

    size_t skipSpace()
    {
        while (! atEnd() && std::strchr (" \t\n\r", next()) != nullptr)
            ++position;
        return position;
    }

    bool take (char wanted)
    {
        skipSpace();
        if (next() != wanted || atEnd())
            return false;
        ++position;
        return true;
    }

    bool word (const char* expected)
    {
        const auto length = std::strlen (expected);
        if (text.compare (position, length, expected) != 0)
            return false;
        position += length;
        return true;
    }

    bool value()
    {
        skipSpace();
        switch (next())
        {
            case '{': return members ('}', true);
            case '[': return members (']', false);
            case '"': return string();
            case 't': return word ("true");
            case 'f': return word ("false");
            case 'n': return word ("null");
            default: return number();
        }
    }

    // An object's members or an array's elements, from the opening bracket.
    bool members (char closing, bool named)
    {
        ++position;
        if (take (closing))
            return true;
        do
        {
            // string() expects the quote at the current position, so the space before a name is
            // skipped here; take() skips its own.
            if (named && ! (skipSpace(), string() && take (':')))
                return false;
            // After a comma another value is required: in "[1,]" value() meets the bracket, falls
            // to number() and fails.
            if (! value())
                return false;
        } while (take (','));
        return take (closing);
    }

    bool digits()
    {
        const auto start = position;
        while (std::isdigit ((unsigned char) next()))
            ++position;
        return position > start;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number()
    {
        if (next() == '-')
            ++position;
        // A leading zero stands alone. "01" stops after the 0 and returns true, and the caller
        // then refuses the leftover 1.
        if (next() == '0')
            ++position;
        else if (! digits())
            return false;
        if (next() == '.' && (++position, ! digits()))
            return false;
        if (next() == 'e' || next() == 'E')
        {
            ++position;
            if (next() == '+' || next() == '-')
                ++position;
            return digits();
        }
        return true;
    }

    bool string()
    {
        if (next() != '"')
            return false;
        for (++position; ! atEnd(); ++position)
        {
            // Unsigned, so that bytes from 0x80 up are not taken for control characters below.
            const auto c = (unsigned char) next();
            if (c == '"')
            {
                ++position;
                return true;
            }
            if (c < 0x20)
                return false;
            // escape() stays on its last character because the loop's own increment steps past it.
            if (c == '\\' && ! escape())
                return false;
        }
        return false;
    }

    // From the backslash to the escape's last character.
    bool escape()
    {
        ++position;
        if (next() == 'u')
        {
            for (int i = 0; i < 4; ++i)
                if (++position, ! std::isxdigit ((unsigned char) next()))
                    return false;
            return true;
        }
        return ! atEnd() && std::strchr ("\"\\/bfnrt", next()) != nullptr;
    }

    const std::string& text;
    size_t position = 0;
};
} // namespace

bool isStrictJson (const std::string& text)
{
    return StrictJsonReader (text).wholeTextIsOneValue();
}

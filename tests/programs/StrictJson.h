#pragma once

#include <string>

// Whether `text` is one JSON value by RFC 8259's grammar, with nothing but
// white space around it. The tests read the programs' JSON with JUCE's
// parser, which also takes what no other parser has to: single quotes,
// names without quotes, text after the value. This check holds the output
// to the standard that scripts' parsers read.
bool isStrictJson (const std::string& text);

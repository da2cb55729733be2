/*
 * Reads a command line against a table of option rows and writes the help text from the same rows.
 * The reader walks the arguments from left to right, finds each one's row by exact name, collects
 * its value while moving the position past it, and hands both to the row's action. An empty string
 * means success throughout; the first problem ends the reading, and actions already run stay in
 * effect. A separate function turns a problem, a help request or a version request into output and
 * an exit status.
 */
#include "OptionTable.h"

#include "Outcome.h"
#include "QuotedArgument.h"

#include <algorithm>
#include <cstdio>

namespace
{
bool startsWithDashes (const std::string& argument)
{
    return argument.rfind ("--", 0) == 0;
}

// The arguments after position `at` up to the next use of the same option,
// leaving `at` on the last one taken.
std::vector<std::string> takeRest (const std::vector<std::string>& names, const std::vector<std::string>& arguments,
                                   size_t& at)
{
    const auto isOwnName = [&names] (const std::string& argument) {
        return std::find (names.begin(), names.end(), argument) != names.end();
    };
    // With "--unit a b --unit c" and `at` 0, first is index 1 and end is index 3, so a and b are
    // returned and `at` becomes 2. Without a repeat, everything left is taken, other options
    // included. With nothing left, the result is empty and `at` stays put.
    const auto first = arguments.begin() + (long) at + 1;
    const auto end = std::find_if (first, arguments.end(), isOwnName);
    at = (size_t) (end - arguments.begin()) - 1;
    return { first, end };
}

// Moves what `row` takes from the arguments after position `at` into `use`,
// leaving `at` on the last argument taken.
juce::String takeValue (const OptionRow& row, const std::vector<std::string>& arguments, size_t& at, OptionUse& use)
{
    const bool hasNext = at + 1 < arguments.size();
    switch (row.value)
    {
        case OptionValue::none:
            return {};
        case OptionValue::rest:
            use.rest = takeRest (row.names, arguments, at);
            return {};
        case OptionValue::optional:
            // An argument starting with two dashes is left for the next round as an option of its
            // own.
            if (! hasNext || startsWithDashes (arguments[at + 1]))
                return {};
            break;
        // Takes whatever follows as the value, even an empty string or text starting with dashes.
        case OptionValue::required:
            if (! hasNext)
                return juce::String (use.name) + " needs a value";
            break;
        case OptionValue::requiredNonEmpty:
            if (! hasNext || arguments[at + 1].empty())
                return juce::String (use.name) + " needs a value";
            break;
    }
    // Steps onto the value, so that the loop in read goes on with the argument after it.
    use.value = arguments[++at];
    use.hasValue = true;
    return {};
}
} // namespace

OptionRow OptionRow::text (std::string line)
{
    return { {}, OptionValue::none, {}, std::move (line), nullptr };
}

OptionTable::OptionTable (std::vector<OptionRow> rowsToUse, size_t column)
    : rows (std::move (rowsToUse)), helpColumn (column)
{
}

juce::String OptionTable::read (const std::vector<std::string>& arguments) const
{
    for (size_t at = 0; at < arguments.size(); ++at)
    {
        const auto* row = find (arguments[at]);
        if (row == nullptr)
            return "unknown argument " + quotedArgument (arguments[at]);

        OptionUse use;
        use.name = arguments[at];
        if (auto problem = takeValue (*row, arguments, at, use); problem.isNotEmpty())
            return problem;
        if (auto problem = row->action (use); problem.isNotEmpty())
            return problem;
    }
    return {};
}

const OptionRow* OptionTable::find (const std::string& name) const
{
    // If two rows share a name, the earlier one wins. Rows made by OptionRow::text have no names
    // and so never match.
    for (const auto& row : rows)
        for (const auto& rowName : row.names)
            if (rowName == name)
                return &row;
    return nullptr;
}

juce::String OptionTable::describe() const
{
    std::string text;
    for (const auto& row : rows)
        text += describe (row);
    return juce::String (text);
}

std::string OptionTable::describe (const OptionRow& row) const
{
    if (row.names.empty())
        return row.help + "\n";
    // An option with neither help nor label is still accepted by read but stays out of the help.
    if (row.help.empty() && row.label.empty())
        return {};

    std::string text = "  ";
    if (! row.label.empty())
        text += row.label;
    else
        text += row.names.front() + (row.valueName.empty() ? "" : " " + row.valueName);
    if (row.help.empty())
        return text + "\n";

    // A label too long for its column gets a line of its own.
    const std::string indent (helpColumn, ' ');
    // The width includes the two leading spaces: with helpColumn 20, a text of 12 characters gets
    // 8 spaces, and one of 20 or more moves the help to the next line.
    text += text.size() < helpColumn ? std::string (helpColumn - text.size(), ' ') : "\n" + indent;
    for (const char c : row.help)
        text += c == '\n' ? "\n" + indent : std::string (1, c);
    return text + "\n";
}

namespace OptionActions
{
// The action holds a reference, so the flag must outlive each table that uses it. The same goes
// for the destination of storeValue.
OptionAction setTrue (bool& flag)
{
    return [&flag] (const OptionUse&) {
        flag = true;
        return juce::String();
    };
}

OptionAction storeValue (juce::String& destination)
{
    return [&destination] (const OptionUse& use) {
        destination = juce::String (use.value);
        return juce::String();
    };
}
} // namespace OptionActions

std::optional<int> answerCommandLine (const CommandLineAnswer& answer)
{
    // A problem comes before help, and help before the version. An empty result tells the caller
    // to carry on with its work.
    if (answer.problem.isNotEmpty())
    {
        std::fprintf (stderr, "%s: %s\n\n%s", answer.program, answer.problem.toRawUTF8(), answer.usage.toRawUTF8());
        return exitStatusOf (Outcome::usageError);
    }
    if (answer.helpAsked)
    {
        std::printf ("%s", answer.usage.toRawUTF8());
        return 0;
    }
    if (answer.versionAsked)
    {
        std::printf ("%s %s\n", answer.program, JUCE_APPLICATION_VERSION_STRING);
        return 0;
    }
    return std::nullopt;
}

#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// A program's options as one table: reading the command line and writing the
// option list of --help both go through it, so the two cannot drift apart.
//
// Errors while reading are text, not codes: every step returns a juce::String
// that is empty when all is well and otherwise one line saying what is wrong.
// The program prints that line and its --help text on stderr and exits with
// the status of Outcome::usageError.

// What an option takes from the arguments after it.
enum class OptionValue
{
    none,
    required,         // the next argument, whatever it holds
    requiredNonEmpty, // the next argument, which must not be empty
    optional,         // the next argument, unless it starts with "--"
    rest              // every argument after it, up to the next that is this
                      // option's own name (which starts its next use): they are
                      // no options
};

// One appearance of an option on the command line.
struct OptionUse
{
    std::string name;              // as written, e.g. "-v" for "--verbose"
    bool hasValue = false;         // a value was taken
    std::string value;             // for required and optional values
    std::vector<std::string> rest; // for OptionValue::rest
};

// Stores what the option says; returns a problem or an empty string.
using OptionAction = std::function<juce::String (const OptionUse&)>;

// One row of the table: an option with its line in --help, or, without
// names, a line of text between the options (a heading, a note).
struct OptionRow
{
    std::vector<std::string> names; // the first is the one --help shows
    OptionValue value;
    std::string valueName; // shown after the name in --help, e.g. "PORT" or "[NAME]"
    std::string help;      // the description, '\n' between its lines
    OptionAction action;
    // Replaces "name valueName" in --help for a row that stands for several
    // options. A row with neither help nor label is described elsewhere
    // (in another row's label or in the usage lines) and not listed.
    std::string label = {};

    static OptionRow text (std::string line);
};

class OptionTable
{
public:
    // `helpColumn`: where the descriptions start in --help.
    OptionTable (std::vector<OptionRow> rows, size_t helpColumn);

    // Hands every option in `arguments` to its row's action, in order; stops
    // at the first problem (an unknown argument, a missing value, or what an
    // action returns).
    juce::String read (const std::vector<std::string>& arguments) const;

    // The option list for --help, each row's description at the help column.
    juce::String describe() const;

private:
    const OptionRow* find (const std::string& name) const;
    std::string describe (const OptionRow& row) const;

    std::vector<OptionRow> rows;
    size_t helpColumn;
};

// The mode a command line chooses (update, list, help...). Every option that
// chooses one is counted, so that a command line choosing none or several
// can be refused once it has been read.
template <typename Mode>
class ModeChoice
{
public:
    explicit ModeChoice (Mode& destination) : mode (destination) {}
    ModeChoice (const ModeChoice&) = delete;
    ModeChoice& operator= (const ModeChoice&) = delete;

    juce::String choose (Mode chosen)
    {
        mode = chosen;
        ++count;
        return {};
    }

    // The action of an option that does nothing but choose `chosen`.
    OptionAction chooses (Mode chosen)
    {
        return [this, chosen] (const OptionUse&) { return choose (chosen); };
    }

    int getCount() const { return count; }

private:
    Mode& mode;
    int count = 0;
};

// Actions for the common cases.
namespace OptionActions
{
OptionAction setTrue (bool& flag);
OptionAction storeValue (juce::String& destination);
} // namespace OptionActions

// What the command line settles before any work, the same in both programs:
// a problem is printed with the usage on stderr (Outcome::usageError);
// --help prints the usage and --version the program's name and version (0).
// Returns the exit status when the program is done, nothing when it has work
// to do.
struct CommandLineAnswer
{
    const char* program;
    juce::String problem;
    juce::String usage;
    bool helpAsked;
    bool versionAsked;
};
std::optional<int> answerCommandLine (const CommandLineAnswer& answer);

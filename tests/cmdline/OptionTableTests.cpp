// The option table both programs read their command lines with: what each
// kind of option takes from the arguments after it, and the layout of the
// option list it writes for --help.

#include "OptionTable.h"

#include <gtest/gtest.h>

namespace
{
// A table with one option of each kind; every action appends what it got to
// a log, so that a case can check what reached the actions and in what order.
OptionTable loggingTable (std::string& log)
{
    // Writes one use as [name=value rest...]. Because `hasValue` decides on the equals sign, an
    // empty value gives [--value=] and an absent optional one [--maybe]; an empty argument in the
    // rest still leaves its space, as in [--run p --flag ]. The log is held by reference, so it
    // must outlive the returned table.
    const auto logged = [&log] (const OptionUse& use) {
        log += "[" + use.name + (use.hasValue ? "=" + use.value : "");
        for (const auto& argument : use.rest)
            log += " " + argument;
        log += "]";
        // No text means no problem, so the table reads on; --refuse returns text to end the
        // reading.
        return juce::String();
    };
    return OptionTable ({
        { { "--flag", "-f" }, OptionValue::none, "", "", logged },
        { { "--value" }, OptionValue::required, "V", "", logged },
        { { "--text" }, OptionValue::requiredNonEmpty, "T", "", logged },
        { { "--maybe" }, OptionValue::optional, "[M]", "", logged },
        { { "--refuse" }, OptionValue::none, "", "", [] (const OptionUse&) { return juce::String ("refused"); } },
        OptionRow::text ("--run is text, not an option"),
        { { "--run" }, OptionValue::rest, "PROGRAM", "", logged },
    }, 10);
}
} // namespace

// Each case reads its arguments with a fresh table and compares both the reported problem and the
// log. With --flag followed by a bare --value, the flag's action has run before the missing value
// is noticed, so the log holds [--flag] beside the problem.
TEST (OptionTable, EachKindOfOptionTakesItsValueFromTheArgumentsAfterIt)
{
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* log;
        // Empty where the whole command line is accepted.
        const char* problem;
    } cases[] = {
        { "nothing to read", {}, "", "" },
        { "a flag and its alias", { "--flag", "-f" }, "[--flag][-f]", "" },
        { "a value may look like an option", { "--value", "--flag" }, "[--value=--flag]", "" },
        { "a value may be empty", { "--value", "" }, "[--value=]", "" },
        { "a value missing at the end", { "--flag", "--value" }, "[--flag]", "--value needs a value" },
        { "a non-empty value", { "--text", "t" }, "[--text=t]", "" },
        { "an empty value where none may be", { "--text", "" }, "", "--text needs a value" },
        { "a non-empty value missing at the end", { "--text" }, "", "--text needs a value" },
        { "an optional value", { "--maybe", "m", "--flag" }, "[--maybe=m][--flag]", "" },
        { "an optional value may be empty", { "--maybe", "" }, "[--maybe=]", "" },
        { "no optional value before an option", { "--maybe", "--flag" }, "[--maybe][--flag]", "" },
        { "no optional value at the end", { "--maybe" }, "[--maybe]", "" },
        { "the rest, options included", { "--run", "p", "--flag", "" }, "[--run p --flag ]", "" },
        { "the rest may be nothing", { "--flag", "--run" }, "[--flag][--run]", "" },
        { "the rest ends where the option comes again", { "--run", "a", "--flag", "--run", "b", "--run" },
          "[--run a --flag][--run b][--run]", "" },
        { "the rest may be nothing before the option comes again", { "--run", "--run", "c" }, "[--run][--run c]", "" },
        { "an unknown argument stops the reading", { "--flag", "-x", "--flag" }, "[--flag]",
          "unknown argument \"-x\"" },
        { "a text row is no option", { "--run is text, not an option" }, "",
          "unknown argument \"--run is text, not an option\"" },
        { "an action's problem stops the reading", { "--refuse", "--flag" }, "", "refused" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new log for each case, so that uses from one do not show up in the next.
        std::string log;
        const auto problem = loggingTable (log).read (c.arguments);
        EXPECT_EQ (problem.toStdString(), c.problem);
        EXPECT_EQ (log, c.log);
    }
}

// The column is 12: two spaces and "--in PORT" make 11 characters and leave room for one space,
// whereas two spaces and "--boundary" make 12, so that description moves to the next line.
// Continued lines are indented by the same 12.
TEST (OptionTable, HelpListsEachOptionWithItsDescriptionAtTheColumn)
{
    const auto ignored = [] (const OptionUse&) { return juce::String(); };
    const OptionTable table ({
        { { "--in" }, OptionValue::required, "PORT", "fits exactly", ignored },
        { { "--seven", "-7" }, OptionValue::none, "", "padded\nand continued", ignored },
        { { "--boundary" }, OptionValue::none, "", "reaches the column", ignored },
        { { "--long-name" }, OptionValue::rest, "A [B...]", "too long\nfor the column", ignored },
        OptionRow::text ("\nHeading:"),
        { { "--status" }, OptionValue::required, "S", "covers both", ignored, "--status S --on C" },
        { { "--on" }, OptionValue::required, "C", "", ignored },
        { { "--help" }, OptionValue::none, "", "", ignored, "--help, --version" },
        { { "--version" }, OptionValue::none, "", "", ignored },
    }, 12);

    // The alias -7 is not shown, and a row's own label replaces its names and value, so one line
    // can stand for two options. --on and --version have neither label nor description and get no
    // line of their own.
    EXPECT_EQ (table.describe().toStdString(),
               "  --in PORT fits exactly\n"
               "  --seven   padded\n"
               "            and continued\n"
               "  --boundary\n"
               "            reaches the column\n"
               "  --long-name A [B...]\n"
               "            too long\n"
               "            for the column\n"
               "\n"
               "Heading:\n"
               "  --status S --on C\n"
               "            covers both\n"
               "  --help, --version\n");
}

TEST (OptionTable, CommonActionsStoreWhatTheOptionSays)
{
    // Both variables are set through references held by the table's actions, so they are declared
    // before it.
    bool flag = false;
    juce::String value;
    const OptionTable table ({
        { { "--flag" }, OptionValue::none, "", "", OptionActions::setTrue (flag) },
        { { "--value" }, OptionValue::required, "V", "", OptionActions::storeValue (value) },
    }, 10);

    // The value comes as UTF-8 bytes; C3 A4 must end up as one letter, not as two characters.
    EXPECT_EQ (table.read ({ "--value", "K\xC3\xA4se", "--flag" }), juce::String());
    EXPECT_TRUE (flag);
    EXPECT_EQ (value, juce::String::fromUTF8 ("K\xC3\xA4se"));
}

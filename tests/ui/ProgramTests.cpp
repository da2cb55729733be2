#include "HelloWorldWindow.h"
#include "PanelSupport.h"
#include "Program.h"
#include "X11Support.h"

#include <cstdlib>

// The real program, started as its own process on the test's display.
namespace
{
const juce::String updaterPath (MIVO_UPDATER_PATH);
const juce::String mainWindowTitle ("Mivo K7r System v1.10 Updater");

// The X windows of `program` titled exactly `title` (visible ones only, if asked).
juce::StringArray windowsOf (const Program& program, const juce::String& title, bool onlyVisible)
{
    juce::StringArray arguments { "search", "--all" };
    if (onlyVisible)
        arguments.add ("--onlyvisible");
    arguments.addArray ({ "--pid", juce::String (program.getPid()), "--name", "^" + title + "$" });

    auto windows = juce::StringArray::fromLines (Program::output ("xdotool", arguments).trim());
    windows.removeEmptyStrings();
    return windows;
}

// Starts the updater, ready to be closed as a window manager would close it.
std::unique_ptr<Program> startUpdater (const juce::String& path = updaterPath, const juce::StringArray& arguments = {},
                                       const juce::File& workingDirectory = juce::File::getCurrentWorkingDirectory())
{
    EXPECT_TRUE (createWindowManagerAtoms());
    return std::make_unique<Program> (path, arguments, std::map<std::string, std::optional<std::string>>(),
                                      workingDirectory);
}

// Waits until the program's main window is on screen and returns its X id.
// Fails at once if the program shows a start-up box instead, or ends.
juce::String waitForMainWindow (Program& program)
{
    juce::String window;
    const auto appeared = [&] {
        if (! program.isRunning())
            return true;
        if (! windowsOf (program, "ERROR", false).isEmpty())
            return true;
        const auto windows = windowsOf (program, mainWindowTitle, true);
        window = windows.isEmpty() ? juce::String() : windows[0];
        return window.isNotEmpty();
    };

    const auto limit = juce::Time::getMillisecondCounter() + 20000;
    while (! appeared() && juce::Time::getMillisecondCounter() < limit)
        juce::Thread::sleep (50);

    EXPECT_TRUE (windowsOf (program, "ERROR", false).isEmpty()) << "the program showed a start-up box";
    EXPECT_TRUE (window.isNotEmpty()) << "no main window; stderr: " << program.getStderr();
    return window;
}

// Where the user clicks, in the main window's own coordinates: measured on
// the same window built here.
juce::Point<int> placeInMainWindow (const std::function<juce::Component&(HelloWorldWindow&)>& target)
{
    FakeMidiPorts ports;
    RecordingBoxPresenter boxes;
    const ImageDirectory images;
    HelloWorldWindow window ([&] { return std::make_unique<MainComponent> (ports, images.bundle(), boxes); });
    return target (window).getScreenBounds().getCentre() - window.getScreenPosition();
}

void clickInWindow (const juce::String& window, juce::Point<int> place)
{
    Program::output ("xdotool", { "mousemove", "--window", window, juce::String (place.x), juce::String (place.y),
                       "click", "1" });
}

// Clicks until the program ends and returns its exit code: like a close
// request, a click that arrives while JUCE is still starting can sit unread
// until the next X event (seen in sanitizer builds under load).
std::optional<int> clickUntilExit (Program& program, const juce::String& window, juce::Point<int> place)
{
    for (int click = 0; click < 10; ++click)
    {
        clickInWindow (window, place);
        if (const auto exitCode = program.waitForExit (2000))
            return exitCode;
    }
    return std::nullopt;
}

void sendCloseRequestTo (const juce::String& window)
{
    EXPECT_TRUE (sendCloseRequest ((unsigned long) window.getLargeIntValue()));
}

// Asks the program to close as a window manager does, and returns its exit
// code. The request is sent again while the program runs on: a request that
// arrives while JUCE is still starting can sit unread in Xlib's buffer until
// the next X event wakes the message loop (seen in sanitizer builds).
std::optional<int> closeThroughWindowManager (Program& program, const juce::String& window)
{
    for (int request = 0; request < 10; ++request)
    {
        sendCloseRequestTo (window);
        if (const auto exitCode = program.waitForExit (2000))
            return exitCode;
    }
    return std::nullopt;
}

// Sends `signal` to the program and returns its exit code.
using platform::testing::Signal;

std::optional<int> quitBySignal (Program& program, Signal signal)
{
    platform::testing::sendSignal (program.getPid(), signal);
    return program.waitForExit();
}

struct WayToQuit
{
    const char* name; // a test name: letters only
    // Quits the program through its window and returns its exit code.
    std::function<std::optional<int> (Program& program, const juce::String& window)> quit;
};

void PrintTo (const WayToQuit& way, std::ostream* stream)
{
    *stream << way.name;
}

class UpdaterProgram : public ::testing::TestWithParam<WayToQuit>
{
};
} // namespace

// With no update running, every way of quitting ends the program cleanly.
TEST_P (UpdaterProgram, QuitsCleanlyWithNoUpdateRunning)
{
    const auto updater = startUpdater();
    ASSERT_TRUE (updater->started());
    const auto window = waitForMainWindow (*updater);
    ASSERT_TRUE (window.isNotEmpty());

    EXPECT_EQ (GetParam().quit (*updater, window), std::optional<int> (0)) << updater->getStderr();
}

INSTANTIATE_TEST_SUITE_P (
    WaysToQuit, UpdaterProgram,
    ::testing::Values (
        WayToQuit { "WindowManagerCloseRequest", closeThroughWindowManager },
        WayToQuit { "TitleBarCloseButton",
                    [] (Program& program, const juce::String& window) {
                        return clickUntilExit (program, window,
                                               placeInMainWindow ([] (HelloWorldWindow& w) -> juce::Component& {
                                                   return *w.getCloseButton();
                                               }));
                    } },
        WayToQuit { "ExitButton",
                    [] (Program& program, const juce::String& window) {
                        return clickUntilExit (program, window,
                                               placeInMainWindow ([] (HelloWorldWindow& w) -> juce::Component& {
                                                   return findButton (*w.getContentComponent(), "Exit");
                                               }));
                    } },
        // A terminal's Ctrl-C, a service manager's stop, a closed terminal:
        // the same orderly quit as the close button, and its exit status.
        WayToQuit { "SIGINT", [] (Program& program, const juce::String&) { return quitBySignal (program, Signal::interrupt); } },
        WayToQuit { "SIGTERM", [] (Program& program, const juce::String&) { return quitBySignal (program, Signal::terminate); } },
        WayToQuit { "SIGHUP", [] (Program& program, const juce::String&) { return quitBySignal (program, Signal::hangUp); } }),
    [] (const auto& info) { return std::string (info.param.name); });

// A second copy runs on its own (no single-instance lock) and, like the
// first, ignores whatever is on its command line.
TEST (UpdaterPrograms, TwoCopiesRunSideBySideWhateverTheirArguments)
{
    const auto first = startUpdater();
    const auto second = startUpdater (updaterPath, { "--help", "/tmp/no-such-file.syx", "-v" });
    const auto firstWindow = waitForMainWindow (*first);
    const auto secondWindow = waitForMainWindow (*second);
    ASSERT_TRUE (firstWindow.isNotEmpty() && secondWindow.isNotEmpty());

    EXPECT_EQ (closeThroughWindowManager (*second, secondWindow), std::optional<int> (0)) << second->getStderr();
    EXPECT_TRUE (first->isRunning());

    EXPECT_EQ (closeThroughWindowManager (*first, firstWindow), std::optional<int> (0)) << first->getStderr();
}

namespace
{
struct MissingDisplay
{
    const char* name; // a test name: letters only
    std::optional<std::string> display;
};

void PrintTo (const MissingDisplay& missing, std::ostream* stream)
{
    *stream << missing.name;
}

class UpdaterWithoutDisplay : public ::testing::TestWithParam<MissingDisplay>
{
};
} // namespace

// Started where no window can be shown, the program says so in one line on
// stderr and fails; it neither crashes nor hangs.
TEST_P (UpdaterWithoutDisplay, SaysSoInOneLineAndFails)
{
    Program updater (updaterPath, {}, { { "DISPLAY", GetParam().display } });

    const auto status = updater.waitForExit();
    ASSERT_TRUE (status.has_value());
    EXPECT_NE (*status, 0);
    EXPECT_LT (*status, 128) << "ended by a signal";

    const auto stderrText = updater.getStderr();
    EXPECT_TRUE (stderrText.endsWithChar ('\n'));
    EXPECT_EQ (stderrText.trimEnd().indexOfChar ('\n'), -1) << stderrText;
    EXPECT_TRUE (stderrText.containsIgnoreCase ("display")) << stderrText;
}

INSTANTIATE_TEST_SUITE_P (Displays, UpdaterWithoutDisplay,
                          ::testing::Values (MissingDisplay { "Unset", std::nullopt },
                                             MissingDisplay { "Empty", std::string() },
                                             MissingDisplay { "Unreachable", std::string (":4711") }),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
// The copy installed with `cmake --install` (ctest's fixture "mivo_installed"),
// or another installed copy that MIVO_TEST_INSTALL_ROOT names (the package
// test's unpacked package).
juce::File installRoot()
{
    const char* root = std::getenv ("MIVO_TEST_INSTALL_ROOT");
    return juce::File (root != nullptr ? root : MIVO_TEST_INSTALL_ROOT);
}
} // namespace

// An installed copy, started from an unrelated directory: it finds its images
// beside itself, so no start-up box comes, and it quits cleanly.
TEST (InstalledUpdater, FindsItsImagesAndQuitsCleanly)
{
    const auto installed = installRoot().getChildFile ("bin/mivo-updater");
    ASSERT_TRUE (installed.existsAsFile()) << installed.getFullPathName();

    const auto updater = startUpdater (installed.getFullPathName(), {},
                                       juce::File::getSpecialLocation (juce::File::tempDirectory));
    const auto window = waitForMainWindow (*updater);
    ASSERT_TRUE (window.isNotEmpty());

    EXPECT_EQ (closeThroughWindowManager (*updater, window), std::optional<int> (0)) << updater->getStderr();
}

// The desktop menu finds the program and an icon of its own.
TEST (InstalledUpdater, HasADesktopEntryNamingTheProgramAndItsIcon)
{
    const auto root = installRoot();
    const auto entry = root.getChildFile ("share/applications/mivo-updater.desktop");
    ASSERT_TRUE (entry.existsAsFile());

    juce::StringPairArray keys;
    for (const auto& line : juce::StringArray::fromLines (entry.loadFileAsString()))
        if (line.containsChar ('='))
            keys.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

    EXPECT_EQ (keys["Type"], "Application");
    EXPECT_EQ (keys["Name"], "MIVO Effector System Updater");
    EXPECT_TRUE (root.getChildFile ("bin").getChildFile (keys["Exec"]).existsAsFile()) << keys["Exec"];

    const auto icon = root.getChildFile ("share/icons/hicolor/scalable/apps").getChildFile (keys["Icon"] + ".svg");
    const auto drawable = juce::Drawable::createFromSVGFile (icon);
    ASSERT_NE (drawable, nullptr) << icon.getFullPathName();
    EXPECT_FALSE (drawable->getDrawableBounds().isEmpty());
}

// The --log transcript: its lines, the units' labels, a file that holds
// every line before the transcript closes and every sent message before it
// goes out, and a disk that stalls without holding up the replies, nor the
// update for longer than one bounded wait.
#include "MessageTranscript.h"

#include "platform/testing/ProcessControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace
{
TEST (MessageTranscript, OneLineOfTabSeparatedFieldsPerMessage)
{
    const unsigned char finish[] = { 0x7D, 0x00, 0x4B, 0x04 };
    const auto sysEx = juce::MidiMessage::createSysExMessage (finish, (int) sizeof (finish));

    EXPECT_EQ (formatTranscriptLine (1234.5678, MessageDirection::sent, "mivo-device-sim", sysEx),
               "1234.568\tsent\tmivo-device-sim\tF0 7D 00 4B 04 F7\tfinish\n");
    EXPECT_EQ (formatTranscriptLine (0.0, MessageDirection::received, "USB MIDI 1", juce::MidiMessage::midiClock()),
               "0.000\treceived\tUSB MIDI 1\tF8\tMIDI clock\n");
}

// A label is one field whatever names the unit.
TEST (MessageTranscript, LabelsStayOneField)
{
    const struct
    {
        std::string program;
        const char* label;
    } programs[] = {
        { "/usr/bin/mivo-device-sim", "mivo-device-sim" },
        { "mivo-device-sim", "mivo-device-sim" },
        { "C:\\Program Files\\MIVO\\mivo-device-sim.exe", "mivo-device-sim" },
        { "bin/MIVO-DEVICE-SIM.EXE", "MIVO-DEVICE-SIM" },
        { "bin/.exe", ".exe" },
        { "./bridge\tto\nserial", "bridge to serial" },
    };
    for (auto& p : programs)
        EXPECT_EQ (deviceProgramLabel (p.program), juce::String (p.label)) << p.program;

    EXPECT_EQ (unitLabel ("Port\tA\r\nB"), "Port A  B");
}

class TranscriptFile : public ::testing::Test
{
protected:
    ~TranscriptFile() override { directory.deleteRecursively(); }

    const juce::File directory = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                     .getNonexistentChildFile (platform::testing::nameOwnedByThisProcess ("mivo-transcript-test"), "");
    const juce::File file = directory.getChildFile ("updater.log");
    RunClock clock;
};

// Each line is in the file once the transcript has caught up, not only when
// it closes: whatever ends the program later cannot take it back. What the
// file held before is gone.
TEST_F (TranscriptFile, HoldsEveryLineAtOnceAndNothingOfWhatWasThere)
{
    ASSERT_TRUE (directory.createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText ("an older run's transcript, longer than the new one\n"));

    juce::String problem;
    const auto transcript = MessageTranscript::open (file, clock, problem);
    ASSERT_NE (transcript, nullptr) << problem;
    EXPECT_EQ (file.loadFileAsString(), transcriptHeader);

    UnitTranscript unit (*transcript, "unit A");
    unit.messageSent (juce::MidiMessage::midiStart());
    unit.messageReceived (juce::MidiMessage::midiStop());
    EXPECT_EQ (transcript->getProblem(), ""); // waits until both lines are written

    const auto lines = juce::StringArray::fromLines (file.loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 3) << file.loadFileAsString();
    EXPECT_TRUE (lines[1].endsWith ("\tsent\tunit A\tFA\tMIDI start")) << lines[1];
    EXPECT_TRUE (lines[2].endsWith ("\treceived\tunit A\tFC\tMIDI stop")) << lines[2];
}

// A file whose every write after the header first does what the test says:
// waits for a disk busy writing back a build or a network folder that hangs,
// or takes a little while, as a slow disk does.
class DelayingFileStream : public juce::FileOutputStream
{
public:
    DelayingFileStream (const juce::File& file, std::function<void()> beforeEachLine)
        : juce::FileOutputStream (file, 0), delay (std::move (beforeEachLine))
    {
    }

    bool write (const void* data, size_t size) override
    {
        if (writes++ > 0)
            delay();
        return juce::FileOutputStream::write (data, size);
    }

private:
    std::function<void()> delay;
    int writes = 0;
};

int linesIn (const juce::File& file)
{
    return juce::StringArray::fromLines (file.loadFileAsString().trimEnd()).size();
}

// A program that is killed right after it sent a message leaves a transcript
// that holds it, and every reply that came before it: by the time a sent
// message's write returns, its line is in the file, however slow the disk.
TEST_F (TranscriptFile, ASentMessageIsInTheFileBeforeItGoesOut)
{
    ASSERT_TRUE (directory.createDirectory().wasOk());
    const auto transcript = MessageTranscript::writingTo (
        std::make_unique<DelayingFileStream> (file, [] { std::this_thread::sleep_for (std::chrono::milliseconds (20)); }),
        clock);
    UnitTranscript unit (*transcript, "unit A");

    for (int exchange = 0; exchange < 3; ++exchange)
    {
        unit.messageReceived (juce::MidiMessage::midiStop());
        unit.messageSent (juce::MidiMessage::midiStart());
        EXPECT_EQ (linesIn (file), 1 + 2 * (exchange + 1)) << file.loadFileAsString();
    }
}

// The thread that delivers a unit's replies writes them to the transcript
// before the engine sees them. A stalled disk must not hold them up, or the
// engine would take them late: answers that come twice would look like
// answers out of step, and a slow one like a time-out. A sent message waits
// for the stalled disk only as long as the transcript's longest wait, and
// once that has run out the messages after it do not wait at all: the update
// goes on. Every line reaches the file, in order, once the disk is back.
TEST_F (TranscriptFile, AStalledDiskHoldsUpNoReplyAndTheUpdateOnlyOnce)
{
    ASSERT_TRUE (directory.createDirectory().wasOk());
    std::promise<void> endStall;
    const auto stallEnds = endStall.get_future().share();
    const auto transcript = MessageTranscript::writingTo (
        std::make_unique<DelayingFileStream> (file, [stallEnds] { stallEnds.wait(); }), clock,
        std::chrono::milliseconds (50));
    UnitTranscript unit (*transcript, "unit A");

    auto exchanges = std::async (std::launch::async, [&unit] {
        for (int i = 0; i < 3; ++i)
            unit.messageReceived (juce::MidiMessage::midiStop());
        for (int i = 0; i < 3; ++i)
            unit.messageSent (juce::MidiMessage::midiStart());
    });
    const bool handedOn = exchanges.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    EXPECT_TRUE (handedOn) << "the messages waited for the stalled disk";
    EXPECT_EQ (file.loadFileAsString(), transcriptHeader);

    endStall.set_value();
    exchanges.wait();
    EXPECT_EQ (transcript->getProblem(), "");
    const auto lines = juce::StringArray::fromLines (file.loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 7) << file.loadFileAsString();
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE (lines[i].endsWith ("\treceived\tunit A\tFC\tMIDI stop")) << lines[i];
    for (int i = 4; i < 7; ++i)
        EXPECT_TRUE (lines[i].endsWith ("\tsent\tunit A\tFA\tMIDI start")) << lines[i];
}

// A device file takes the transcript as it is (it cannot be emptied). A
// write that fails, as on a full disk, is kept as the transcript's problem.
TEST_F (TranscriptFile, AWriteThatFailsIsKeptAsItsProblem)
{
    const juce::File full ("/dev/full");
    if (! full.exists())
        GTEST_SKIP() << "no /dev/full on this system";

    juce::String problem;
    const auto transcript = MessageTranscript::open (full, clock, problem);
    ASSERT_NE (transcript, nullptr) << problem;
    EXPECT_EQ (transcript->getFile(), full);
    UnitTranscript (*transcript, "unit A").messageSent (juce::MidiMessage::midiStart());
    EXPECT_NE (transcript->getProblem(), "");

    const auto devNull = MessageTranscript::open (juce::File ("/dev/null"), clock, problem);
    ASSERT_NE (devNull, nullptr) << problem;
    UnitTranscript (*devNull, "unit A").messageSent (juce::MidiMessage::midiStart());
    EXPECT_EQ (devNull->getProblem(), "");
}

TEST_F (TranscriptFile, SaysWhyAFileCannotBeOpened)
{
    juce::String problem;
    EXPECT_EQ (MessageTranscript::open (directory.getChildFile ("no such folder").getChildFile ("x.log"), clock, problem),
               nullptr);
    EXPECT_TRUE (problem.isNotEmpty());

    ASSERT_TRUE (directory.createDirectory().wasOk());
    problem = {};
    EXPECT_EQ (MessageTranscript::open (directory, clock, problem), nullptr);
    EXPECT_TRUE (problem.isNotEmpty());
}
} // namespace

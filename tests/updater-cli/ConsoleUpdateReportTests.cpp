/*
 * Checks the text of the console report at two levels. The formatting functions are compared
 * directly with whole expected strings; the report object writes to a temporary stream, which is
 * then read back to see what was printed, in which order and with which control characters. The
 * small builders at the top make command payloads with the same message functions that the
 * updater's headers offer, so that the descriptions are derived from real command bytes.
 */
#include "ConsoleUpdateReport.h"
#include "SysExMessages.h"

#include <gtest/gtest.h>

namespace
{
constexpr juce::uint8 model = 0x4B;

// One row of the exchange table: the inputs of an ExchangeRecord and the line they must give.
// attempt counts from 0 while the text counts from 1, so 6 is printed as "attempt 7". Rows without
// a reply carry replyStatus -1.
struct ExchangeCase
{
    const char* expected;
    std::vector<unsigned char> payload;
    int attempt;
    bool timedOut, stopped;
    int replyStatus;
};

// The buffer starts at 8192 bytes, which has to hold the whole message, and is then cut to the
// length that createCodePacketMessage returns. A length of 0 is allowed and gives a packet without
// data.
std::vector<unsigned char> codePacket (unsigned int address, int length)
{
    std::vector<unsigned char> data ((size_t) length, 0xA5), payload (8192);
    payload.resize ((size_t) createCodePacketMessage (payload.data(), model, address, length, data.data()));
    return payload;
}

std::vector<unsigned char> erase (unsigned int address, unsigned int size)
{
    std::vector<unsigned char> payload (SysExCommand::eraseSize);
    createRomEraseMessage (payload.data(), model, address, size);
    return payload;
}

std::vector<unsigned char> simple (const unsigned char (&commandTemplate)[4])
{
    std::vector<unsigned char> payload (4);
    createSimpleCommand (payload.data(), commandTemplate, model);
    return payload;
}

// The rewind is needed because the stream stands at its end after the writing, and because C
// requires repositioning between a write and a read. c is an int so that a byte 0xFF is not taken
// for EOF.
juce::String readAll (std::FILE* file)
{
    std::rewind (file);
    juce::MemoryOutputStream text;
    for (int c; (c = std::fgetc (file)) != EOF;)
        text.writeByte ((char) c);
    return text.toString();
}
} // namespace

TEST (ConsoleUpdateReport, NamesEachExchangeWithItsCommandAddressAttemptAndReply)
{
    // Where a payload is given as two pointers, the vector copies the four bytes between them. For
    // the identity request, status 0 reads as a supported device and 100 as an unknown one; the
    // other commands show the number itself. timedOut and stopped replace the status in the text.
    const ExchangeCase cases[] = {
        { "identity request: identity of a supported device, 2.5 ms",
          { exd_id, exd_id + 4 }, 0, false, false, 0 },
        { "identity request: identity of an unknown device, 2.5 ms", { exd_id, exd_id + 4 }, 0, false, false, 100 },
        { "identity request: no reply (time-out), 2.5 ms", { exd_id, exd_id + 4 }, 0, true, false, -1 },
        { "enter update mode: status 11, 2.5 ms", simple (exd_versionup), 0, false, false, 11 },
        { "erase 0x040000, 0x9F000 bytes: status 0, 2.5 ms", erase (0x40000, 0x9F000), 0, false, false, 0 },
        { "code packet 0x0DF000, 4096 bytes, attempt 1: status 0, 2.5 ms", codePacket (0xDF000, 4096), 0, false,
          false, 0 },
        { "code packet 0x0D2000, 1985 bytes, attempt 7: no reply (time-out), 2.5 ms", codePacket (0xD2000, 1985), 6,
          true, false, -1 },
        { "code packet 0x023000, 0 bytes, attempt 2: stopped before a reply, 2.5 ms", codePacket (0x23000, 0), 1,
          false, true, -1 },
        { "finish: status 255, 2.5 ms", simple (exd_processed), 0, false, false, 255 },
    };

    for (auto& exchange : cases)
    {
        ExchangeRecord record;
        // The record only points at the bytes, so the row's vector has to outlive the call that
        // describes it.
        record.payload = exchange.payload.data();
        record.length = (int) exchange.payload.size();
        record.attempt = exchange.attempt;
        record.timedOut = exchange.timedOut;
        record.stopped = exchange.stopped;
        record.replyStatus = exchange.replyStatus;
        record.milliseconds = 2.5;
        EXPECT_EQ (describeExchange (record), juce::String (exchange.expected));
    }
}

// The bar has 30 cells, and a KiB is 1024 bytes. In the first case 352050 of 704100 is one half,
// so 15 cells are filled, and 352050 / 2.0 s / 1024 gives 171.9. A total of 0 and a time of 0 must
// give zeros, not a division by zero.
TEST (ConsoleUpdateReport, ProgressLineShowsBarPercentageCounterAndRate)
{
    EXPECT_EQ (formatProgressLine (352050, 704100, 2.0),
               "[###############---------------]  50%  352050/704100 bytes  171.9 KiB/s");
    EXPECT_EQ (formatProgressLine (704100, 704100, 1.0),
               "[##############################] 100%  704100/704100 bytes  687.6 KiB/s");
    EXPECT_EQ (formatProgressLine (0, 0, 0.0), "[------------------------------]   0%  0/0 bytes  0.0 KiB/s");
}

TEST (ConsoleUpdateReport, PrintsNothingWhileTheUpdateRunsUnlessAsked)
{
    std::FILE* stream = std::tmpfile();
    ASSERT_NE (stream, nullptr);
    {
        // The second argument turns on the progress line, the third the transcript lines. The
        // inner block destroys the report before the stream is read, so anything printed on
        // destruction would be seen as well.
        ConsoleUpdateReport report (stream, false, false);
        ExchangeRecord record;
        record.payload = exd_id;
        record.length = 4;
        report.exchangeCompleted (record);
        report.progressChanged (4096, 704100);
        report.showError (Outcome::packetTimedOut);
        report.showError (Outcome::transferError);
        report.updateEnded();
    }
    EXPECT_EQ (readAll (stream), juce::String());

    std::fclose (stream);
}

TEST (ConsoleUpdateReport, VerboseLinesAndTheProgressLineDoNotRunIntoEachOther)
{
    std::FILE* stream = std::tmpfile();
    ASSERT_NE (stream, nullptr);
    {
        ConsoleUpdateReport report (stream, true, true);
        report.progressChanged (4096, 8192);
        ExchangeRecord record;
        record.payload = exd_id;
        record.length = 4;
        record.replyStatus = 0;
        report.exchangeCompleted (record);
        report.updateEnded();
    }
    const auto text = readAll (stream);
    std::fclose (stream);

    // Progress drawn, cleared for the transcript line, drawn again, ended with a newline.
    EXPECT_TRUE (text.startsWith ("\r[###############---------------]  50%  4096/8192 bytes"));
    // "\r\033[K" goes back to the start of the line and erases it, so no rest of the longer
    // progress line stays behind the transcript text. The next "\r[####" is the bar drawn again
    // below. The time is 0.0 because the record's milliseconds were not set.
    EXPECT_TRUE (text.contains ("\r\033[Kidentity request: identity of a supported device, 0.0 ms\n\r[####"));
    EXPECT_TRUE (text.endsWith ("\n"));
}

TEST (ConsoleUpdateReport, DescribesTheIdentityReplyForTheCableCheck)
{
    IdentityReply supported;
    supported.received = true;
    supported.tableEntry = 1;
    supported.identity = { 0x4B, 0x37, 0x02, 0x00 };
    supported.softwareRevision = { 0x01, 0x0A, 0x7F };

    // tableEntry and softwareRevision keep their defaults here, which must read as "matches no
    // device table entry" and "none".
    IdentityReply foreignWithoutRevision;
    foreignWithoutRevision.received = true;
    foreignWithoutRevision.identity = { 0x43, 0x10, 0x00, 0x01 };

    EXPECT_EQ (describeIdentityReply (supported),
               "Identity: 4B 37 02 00 (device table entry 1)\nSoftware revision: 01 0A 7F\n");
    EXPECT_EQ (describeIdentityReply (foreignWithoutRevision),
               "Identity: 43 10 00 01 (matches no device table entry)\nSoftware revision: none\n");
}

// The reason a rhythm check ended the update: kept for the closing report,
// and printed at once as a transcript line with --verbose.
TEST (ConsoleUpdateReport, KeepsWhyTheAnswersLostTheirRhythmAndPrintsItWhenVerbose)
{
    for (const bool verbose : { false, true })
    {
        SCOPED_TRACE (verbose ? "verbose" : "quiet");
        std::FILE* stream = std::tmpfile();
        ASSERT_NE (stream, nullptr);
        ConsoleUpdateReport report (stream, false, verbose);
        EXPECT_TRUE (report.getRhythmProblem().isEmpty());

        report.answersOutOfStep (AnswerRhythm::ranBehind);
        report.showError (Outcome::transferError);
        report.updateEnded();

        // The reason is read after showError() and updateEnded(), so neither may clear it. The
        // stream comparison also shows that showError() adds no line of its own, even when
        // verbose.
        EXPECT_TRUE (report.getRhythmProblem().startsWith ("The unit's answers ran behind"));
        EXPECT_TRUE (report.getRhythmProblem().contains ("must be run again"));
        EXPECT_EQ (readAll (stream), verbose ? report.getRhythmProblem() + "\n" : juce::String());
        std::fclose (stream);
    }
    EXPECT_TRUE (describeAnswerRhythm (AnswerRhythm::cameTwice).startsWith ("The unit's answers came twice"));
    EXPECT_TRUE (describeAnswerRhythm (AnswerRhythm::inStep).isEmpty());
}

#pragma once

#include "UpdateSession.h"

#include <memory>
#include <optional>
#include <utility>

// Hands every report of the engine to two listeners, in this order.
class BothListeners : public UpdateListener
{
public:
    BothListeners (UpdateListener& first, UpdateListener& second);

    void showError (Outcome failure) override;
    void showCompleted (Outcome completion) override;
    void progressChanged (int writtenBytes, int totalBytes) override;
    void updateEnded() override;
    void exchangeCompleted (const ExchangeRecord& record) override;
    void answersOutOfStep (AnswerRhythm rhythm) override;
    void identityAnswered (const IdentityReply& reply) override;
    void regionErased (unsigned int address, unsigned int size) override;
    void packetResent (const PacketResend& resend) override;
    void sleepNotHeldOff (const juce::String& why) override;

private:
    UpdateListener& first;
    UpdateListener& second;
};

// What an update talked to, as its record names it.
struct UnitConnection
{
    juce::String label;                 // the unit's label in --log and --json
    juce::String inputPort, outputPort; // the ports' names; empty for a device program
    juce::String deviceProgram;         // the device program's command line; empty for ports
};

// Keeps one record of each update (history/'s UpdateRecorder); the web page
// keeps none, and neither does a cable check.
class UpdateRecordKeeper
{
public:
    virtual ~UpdateRecordKeeper() = default;

    // An update of `unit` begins, to write `images` (they must outlive finish()).
    virtual void begin (const UnitConnection& unit, const FirmwareImageSet& images) = 0;
    // It ended; the driver calls this once per begin(), before the update's box.
    virtual void finish (Outcome outcome, const IdentityReply& identity, bool firmwareIncomplete) = 0;
};

// A box as the window shows it, with one "OK".
struct UpdateBox
{
    bool isFailure;    // a warning; otherwise an information box
    juce::String title; // errorBoxTitle() for a failure, empty otherwise
    juce::String text;

    static UpdateBox failure (const juce::String& text) { return { true, errorBoxTitle(), text }; }
};

// How an update ended, as the driver decided it once its box was dismissed:
// what the front end shows after the box, or instead of it (the command line).
struct UpdateEnding
{
    Outcome outcome = Outcome::cancelled;
    bool failed = true;              // neither completed nor a supported device's identity
    bool firmwareIncomplete = false; // SysExUpdater::leftFirmwareIncomplete()
    juce::String advice;             // what to do now: incompleteFirmwareAdvice(), or empty
    juce::String portRefusal;        // who holds a port that would not open and what to do
                                     // (UpdateSession::whyPortRefused), or empty
    bool failedOnCodePacket = false; // a code packet unanswered, refused or answered out of step
};

// What a front end (the window, the command line, the page) shows of what
// its driver reports; it decides nothing. Called on the thread of the
// driver's step: a box of the update's own and the progress on the update
// thread.
class UpdateFrontEnd
{
public:
    virtual ~UpdateFrontEnd() = default;

    // Returns once the user has dismissed it.
    virtual void showBox (const UpdateBox& box) = 0;
    // An image that failed to load, in load order: its box, unless the
    // front end shows them its own way.
    virtual void showImageFailure (const UpdateBox& box) { showBox (box); }
    // After each acknowledged code packet.
    virtual void showProgress (int /*writtenBytes*/, int /*totalBytes*/) {}
    // Once the update has ended and its record is kept, after its box; also
    // after a port that would not open.
    virtual void showEnding (const UpdateEnding& /*ending*/) {}
};

// Everything a driver may be given beside its front end.
struct UpdateDriverSettings
{
    UpdateRecordKeeper* records = nullptr; // where each update is recorded; null: nowhere
    UpdateListener* reports = nullptr;     // also told all the engine reports, after the driver
                                           // (the command line's console and --json); null: nobody
    bool identityCheckOnly = false;        // run() sends the identity request alone (--identify)
    UpdateLimits limits {};
    WaitClock* clock = nullptr; // null: the steady clock
};

// The one way every front end runs an update, in these steps: the images
// loaded (or delivered) and each failed one shown; the unit's ports opened;
// the update run (or the identity check alone); the ending recorded once,
// before its box (the box's time is not the update's; an update that ended
// with no box, stopped, when it ends; a port that would not open too); then
// the ending and the advice decided and shown. The front end only shows.
//
// Threads: open() on the thread that owns the driver, run() on the update
// thread, as UpdateSession's own.
class UpdateDriver : private UpdateListener
{
public:
    UpdateDriver (UpdateFrontEnd& frontEnd, SysExUpdater::StopQuery shouldStop,
                  const UpdateDriverSettings& settings = {});

    // The images an update writes, loaded from a ResourceBundle or checked as
    // delivered (the page's), with every failure shown to `frontEnd`.
    template <typename ImageSource>
    static std::unique_ptr<const FirmwareImageSet> loadImages (ImageSource&& source, UpdateFrontEnd& frontEnd)
    {
        auto images = std::make_unique<const FirmwareImageSet> (std::forward<ImageSource> (source));
        showImageFailures (*images, frontEnd);
        return images;
    }
    static void showImageFailures (const FirmwareImageSet& images, UpdateFrontEnd& frontEnd);

    // The images of every update from now on; they must outlive them.
    void setImages (const FirmwareImageSet& images);

    // An update of `unit` begins, through the ports of `system` with these
    // identifiers or through ports made by the caller (a device program's
    // pipes). Nothing when the update may run; otherwise why it cannot: an
    // image that failed (its box, no record), or a port that would not open
    // (recorded, its box and its ending).
    std::optional<Outcome> open (const UnitConnection& unit, MidiPortSystem& system,
                                 const juce::String& inputIdentifier, const juce::String& outputIdentifier);
    std::optional<Outcome> open (const UnitConnection& unit, const UpdateSession::InputMaker& makeInput,
                                 std::unique_ptr<MidiOutputPort> output);
    // The unit's ports could not even be made (its device program would not
    // start): recorded and shown as a port that would not open.
    void failToOpen (const UnitConnection& unit, Outcome failure);

    // The update, or the identity request alone, on the update thread:
    // boxes, record and ending as above. Returns the ending.
    Outcome run();

    // The session, for what the front end sets up or asks (the traffic's
    // transcript, sleep, the identity reply) and to close it.
    UpdateSession& getSession() { return session; }

private:
    UpdateListener& engineListener (UpdateListener* reports);
    bool imagesReady();
    void begin (const UnitConnection& unit);
    std::optional<Outcome> opened (std::optional<Outcome> failure, const juce::String& portRefusal);
    void record (Outcome outcome);
    void end (Outcome outcome, const juce::String& portRefusal);

    // UpdateListener: the engine's reports the driver decides from.
    void showError (Outcome failure) override;
    void showCompleted (Outcome completion) override;
    void progressChanged (int writtenBytes, int totalBytes) override;
    void updateEnded() override {}
    void exchangeCompleted (const ExchangeRecord& record) override;

    UpdateFrontEnd& frontEnd;
    UpdateRecordKeeper* const records;
    const bool identityCheckOnly;
    std::optional<BothListeners> driverAndReports;
    const FirmwareImageSet* images = nullptr;
    bool recordPending = false; // an update began and its record is not yet kept
    bool lastExchangeWasCodePacket = false;
    UpdateSession session;
};

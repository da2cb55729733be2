/*
 * Takes one update from opening its ports to its ending, and turns the engine's reports into
 * boxes, progress and a record. open() or failToOpen() starts an attempt through begin(), and
 * run() carries an opened one to its end; a port failure and a finished run both pass through
 * record() and end(). recordPending, set by begin() and cleared by record(), keeps the record
 * single although several paths try to finish it. The session reports to the driver itself, or to
 * a BothListeners pair that passes reports to the driver and then to the outside listener.
 */
#include "UpdateDriver.h"

#include "SysExMessages.h"

// engineListener() runs while the members are being initialised and fills driverAndReports, so
// that member must stay declared before session. It also means the session is destroyed first,
// while its listener still exists.
UpdateDriver::UpdateDriver (UpdateFrontEnd& shownBy, SysExUpdater::StopQuery shouldStop,
                            const UpdateDriverSettings& settings)
    : frontEnd (shownBy),
      records (settings.records),
      identityCheckOnly (settings.identityCheckOnly),
      session (engineListener (settings.reports), std::move (shouldStop), settings.limits, settings.clock)
{
}

UpdateListener& UpdateDriver::engineListener (UpdateListener* reports)
{
    // UpdateListener is a private base, so the conversion has to happen inside this class;
    // std::optional could not make it when constructing the pair.
    UpdateListener& driverItself = *this;
    if (reports == nullptr)
        return driverItself;
    // The driver comes first, so a failure or completion is recorded before the other listener
    // hears of it.
    return driverAndReports.emplace (driverItself, *reports);
}

void UpdateDriver::showImageFailures (const FirmwareImageSet& images, UpdateFrontEnd& frontEnd)
{
    for (const auto& failure : describeImageFailures (images))
        frontEnd.showImageFailure (UpdateBox::failure (failure));
}

void UpdateDriver::setImages (const FirmwareImageSet& imagesToWrite)
{
    images = &imagesToWrite;
    session.setImages (imagesToWrite);
}

std::optional<Outcome> UpdateDriver::open (const UnitConnection& unit, MidiPortSystem& system,
                                           const juce::String& inputIdentifier, const juce::String& outputIdentifier)
{
    if (! imagesReady())
        return Outcome::imagesNotLoaded;
    begin (unit);
    // Kept in a variable because arguments are evaluated in no fixed order, and whyPortRefused()
    // must be read after open() has run.
    const auto failure = session.open (system, inputIdentifier, outputIdentifier);
    return opened (failure, session.whyPortRefused());
}

std::optional<Outcome> UpdateDriver::open (const UnitConnection& unit, const UpdateSession::InputMaker& makeInput,
                                           std::unique_ptr<MidiOutputPort> output)
{
    if (! imagesReady())
        return Outcome::imagesNotLoaded;
    begin (unit);
    const auto failure = session.open (makeInput, std::move (output));
    return opened (failure, session.whyPortRefused());
}

void UpdateDriver::failToOpen (const UnitConnection& unit, Outcome failure)
{
    begin (unit);
    opened (failure, {});
}

// An update refuses to start with an image that failed; the cable check
// writes none.
bool UpdateDriver::imagesReady()
{
    // Images never set count as not loaded, except for the identity check, which needs none.
    if (identityCheckOnly || (images != nullptr && images->allLoaded()))
        return true;
    frontEnd.showBox (UpdateBox::failure (outcomeText (Outcome::imagesNotLoaded)));
    return false;
}

// When a record is to be kept, setImages() must have been called before, since the images are
// dereferenced here.
void UpdateDriver::begin (const UnitConnection& unit)
{
    // A value left from the previous update would make an early transferError look like a failed
    // code packet.
    lastExchangeWasCodePacket = false;
    // Set before any port is opened, so that a port failure has a record to finish.
    recordPending = records != nullptr && ! identityCheckOnly;
    if (recordPending)
        records->begin (unit, *images);
}

// The box keeps the system's own text first; who holds the port follows.
std::optional<Outcome> UpdateDriver::opened (std::optional<Outcome> failure, const juce::String& portRefusal)
{
    // On success nothing is recorded yet: recordPending stays set for run().
    if (failure.has_value())
    {
        record (*failure);
        auto text = outcomeText (*failure);
        // The refusal is made into a sentence for the box alone: "port in use" is added as "Port
        // in use.", while end() gets it unaltered.
        if (portRefusal.isNotEmpty())
            text << "\n\n" << portRefusal.substring (0, 1).toUpperCase() << portRefusal.substring (1) << ".";
        frontEnd.showBox (UpdateBox::failure (text));
        end (*failure, portRefusal);
    }
    return failure;
}

Outcome UpdateDriver::run()
{
    const auto ending = identityCheckOnly ? session.identify() : session.run();
    // A failure or the completion was recorded before its box; an update
    // that ended without one (stopped) is recorded now.
    record (ending);
    end (ending, {});
    return ending;
}

void UpdateDriver::record (Outcome outcome)
{
    // When showError() has already recorded a failure, the later call from run() returns here.
    if (! recordPending)
        return;
    recordPending = false;
    records->finish (outcome, session.getIdentityReply(), session.leftFirmwareIncomplete());
}

// After the box: the advice stays once the box is dismissed.
void UpdateDriver::end (Outcome outcome, const juce::String& portRefusal)
{
    UpdateEnding ending;
    ending.outcome = outcome;
    ending.portRefusal = portRefusal;
    ending.failed = ! succeeded (outcome);
    ending.firmwareIncomplete = session.leftFirmwareIncomplete();
    if (ending.firmwareIncomplete)
        ending.advice = incompleteFirmwareAdvice();
    // What a link that loses part of a long message brings.
    ending.failedOnCodePacket = outcome == Outcome::packetTimedOut
                                || (outcome == Outcome::transferError && lastExchangeWasCodePacket);
    frontEnd.showEnding (ending);
}

//==============================================================================
void UpdateDriver::showError (Outcome failure)
{
    record (failure);
    frontEnd.showBox (UpdateBox::failure (outcomeText (failure)));
}

void UpdateDriver::showCompleted (Outcome completion)
{
    record (completion);
    frontEnd.showBox ({ false, {}, outcomeText (completion) });
}

void UpdateDriver::progressChanged (int writtenBytes, int totalBytes)
{
    frontEnd.showProgress (writtenBytes, totalBytes);
}

void UpdateDriver::exchangeCompleted (const ExchangeRecord& exchange)
{
    // Overwritten by each completed exchange, so end() sees the latest one only: a transferError
    // after a code packet sets failedOnCodePacket, one after another command does not.
    // packetTimedOut sets it whatever this holds.
    lastExchangeWasCodePacket = readCommand (exchange.payload, exchange.length).kind == CommandKind::codePacket;
}

//==============================================================================
BothListeners::BothListeners (UpdateListener& a, UpdateListener& b) : first (a), second (b)
{
}

void BothListeners::showError (Outcome failure)
{
    // The second listener waits for the first to return; with the driver first, that is after the
    // box is dismissed.
    first.showError (failure);
    second.showError (failure);
}

void BothListeners::showCompleted (Outcome completion)
{
    first.showCompleted (completion);
    second.showCompleted (completion);
}

void BothListeners::progressChanged (int writtenBytes, int totalBytes)
{
    first.progressChanged (writtenBytes, totalBytes);
    second.progressChanged (writtenBytes, totalBytes);
}

void BothListeners::updateEnded()
{
    first.updateEnded();
    second.updateEnded();
}

void BothListeners::exchangeCompleted (const ExchangeRecord& record)
{
    first.exchangeCompleted (record);
    second.exchangeCompleted (record);
}

void BothListeners::answersOutOfStep (AnswerRhythm rhythm)
{
    // UpdateDriver does not override this report or those below, so they matter to the second
    // listener; a report not forwarded here would never reach it.
    first.answersOutOfStep (rhythm);
    second.answersOutOfStep (rhythm);
}

void BothListeners::identityAnswered (const IdentityReply& reply)
{
    first.identityAnswered (reply);
    second.identityAnswered (reply);
}

void BothListeners::regionErased (unsigned int address, unsigned int size)
{
    first.regionErased (address, size);
    second.regionErased (address, size);
}

void BothListeners::packetResent (const PacketResend& resend)
{
    first.packetResent (resend);
    second.packetResent (resend);
}

void BothListeners::sleepNotHeldOff (const juce::String& why)
{
    first.sleepNotHeldOff (why);
    second.sleepNotHeldOff (why);
}

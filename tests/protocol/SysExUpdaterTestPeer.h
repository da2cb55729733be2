#pragma once

#include "SysExUpdater.h"
#include "UpdateSession.h"

// The one way in for tests of the exchange itself: the mailbox the reply
// handler fills, the send-and-wait exchange and the ROM steps, which the
// program reaches only through UpdateSession::run(). Everything else a test
// does goes through the engine's or the session's public interface.
class SysExUpdaterTestPeer
{
public:
    explicit SysExUpdaterTestPeer (SysExUpdater& engineToReach) : engine (engineToReach) {}
    explicit SysExUpdaterTestPeer (UpdateSession& session) : engine (session.engine) {}

    // The mailbox: the stored status (-1 while armed), the result code of the
    // last operation and the device model byte.
    int status() const { return engine.replyStatus.load(); }
    void setStatus (int value) { engine.replyStatus = value; }
    int result() const { return engine.resultCode; }
    void setResult (int value) { engine.resultCode = value; }
    int model() const { return engine.deviceModelId.load(); }
    void setModel (int value) { engine.deviceModelId = value; }

    // Arms the mailbox, sends the payload and waits for its reply.
    bool exchange (const unsigned char* payload, int length, int pollCount)
    {
        return engine.sendAndWaitForReply (payload, length, pollCount);
    }

    // The ROM operations of an update, built from the plan of the images' model.
    void buildRomOperations() { engine.createRomProcessList(); }
    const juce::Array<_RomProcess>& romOperations() const { return engine.getRomProcessList(); }

private:
    SysExUpdater& engine;
};

/*
 * Turns a unit's update events into JSON objects, one per line. Each event method gathers its own
 * fields and hands them with the unit's label to the shared writer, which puts the common fields
 * first and prints the line under a lock. The time since program start comes from the shared
 * clock, a unit's duration from its own.
 */
#include "JsonEvents.h"

JsonLines::JsonLines (std::FILE* s, const RunClock& c) : stream (s), clock (c)
{
}

void JsonLines::write (const juce::String& unit, const char* event, const juce::NamedValueSet& fields)
{
    // Taken before the clock is read, so that the lines of several unit threads stay whole and
    // their times follow the order of writing.
    const std::lock_guard<std::mutex> guard (lock);
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("schema", schemaVersion);
    object->setProperty ("t_ms", roundedMilliseconds (clock.millisecondsSinceStart()));
    object->setProperty ("unit", unit);
    object->setProperty ("event", event);
    // A field named like a common one would replace its value, as setProperty keeps one value per
    // name.
    for (const auto& field : fields)
        object->setProperty (field.name, field.value);

    // The var takes over the released object and deletes it; true keeps the text on one line, as
    // JSON Lines needs.
    const auto text = juce::JSON::toString (juce::var (object.release()), true);
    std::fprintf (stream, "%s\n", text.toRawUTF8());
    std::fflush (stream);
}

//==============================================================================
UnitJsonEvents::UnitJsonEvents (JsonLines& l, const juce::String& unitLabel) : lines (l), label (unitLabel)
{
}

void UnitJsonEvents::unitStarted (bool identifyOnly)
{
    // Restarts the unit's clock, so duration_ms leaves out the time before this call.
    sinceStart = RunClock();
    juce::NamedValueSet fields;
    fields.set ("run", identifyOnly ? "identify" : "update");
    lines.write (label, "unit_started", fields);
}

void UnitJsonEvents::outcome (Outcome ending, bool firmwareIncomplete, const juce::String& portRefusal)
{
    juce::NamedValueSet fields;
    fields.set ("message", outcomeText (ending));
    fields.set ("exit_status", exitStatusOf (ending));
    fields.set ("firmware_incomplete", firmwareIncomplete);
    fields.set ("duration_ms", roundedMilliseconds (sinceStart.millisecondsSinceStart()));
    if (portRefusal.isNotEmpty())
        fields.set ("port_refusal", portRefusal);
    lines.write (label, "outcome", fields);
}

void UnitJsonEvents::progressChanged (int writtenBytes, int totalBytes)
{
    juce::NamedValueSet fields;
    fields.set ("bytes_done", writtenBytes);
    fields.set ("bytes_total", totalBytes);
    lines.write (label, "packet_acknowledged", fields);
}

void UnitJsonEvents::identityAnswered (const IdentityReply& reply)
{
    juce::NamedValueSet fields;
    fields.set ("identity", hexBytes (reply.identity.data(), reply.identity.size()));
    fields.set ("device_table_entry", reply.tableEntry);
    fields.set ("software_revision", hexBytes (reply.softwareRevision.data(), reply.softwareRevision.size()));
    lines.write (label, "identity", fields);
}

void UnitJsonEvents::regionErased (unsigned int address, unsigned int size)
{
    juce::NamedValueSet fields;
    // A var has no unsigned int form; the number appears in decimal, 0x0DF000 as 913408.
    fields.set ("address", (int) address);
    fields.set ("bytes", (int) size);
    lines.write (label, "region_erased", fields);
}

void UnitJsonEvents::packetResent (const PacketResend& resend)
{
    juce::NamedValueSet fields;
    fields.set ("address", (int) resend.address);
    fields.set ("attempt", resend.attempt);
    fields.set ("reason", resend.reason == ResendReason::noReply ? "no reply" : "answers may run behind");
    lines.write (label, "resend", fields);
}

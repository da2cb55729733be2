/* The least a Windows program can do with MIDI: ask winmm how many input and
   output devices there are, print both and return 0. Under Wine this loads
   the sound driver's MIDI side and nothing else, so how this program ends is
   how any MIDI program ends there, whatever it did before. */
#include <stdio.h>
#include <windows.h>
#include <mmsystem.h>

int main (void)
{
    UINT inputs = midiInGetNumDevs();
    UINT outputs = midiOutGetNumDevs();
    printf ("MIDI input devices: %u\nMIDI output devices: %u\n", inputs, outputs);
    fflush (stdout);
    return 0;
}

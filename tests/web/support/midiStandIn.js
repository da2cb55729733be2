// A Web MIDI stand-in, installed in the page before its own scripts run
// (page.evaluateOnNewDocument). These machines have no MIDI devices, and a
// headless browser's own Web MIDI fails without them, so the tests put this
// in navigator.requestMIDIAccess. Its output hands every message to the test
// (window.__toDevice, exposed by the test), which passes it to a device
// program; the test hands the program's messages back through
// window.__midiStandIn.deliver, as MIDIMessageEvents of the input.
//
// `setup.access`: 'granted', 'refused' (the user said no), 'absent' (a
// browser without Web MIDI), 'native' (the browser's own Web MIDI, on a
// machine with MIDI ports: only the page's sends are counted, in
// window.__midiStandIn.sent, and kept with what reached the page in .sentLog
// and .receivedLog, the page's transcript: each message's size and when it
// went or came, in ms since 1970).
// `setup.openFails`: the ports will not open, as when another program holds
// them. `setup.portName`: the ports' name (by default the simulator's).
// `setup.longWaitsNeverEnd`: timers of a second or more never fire, so the
// engine's command and packet limits never run out: a wait can then end
// only by what the page is told (an answer, a port gone), whatever the
// machine's speed.
'use strict';

function installMidiStandIn (setup) {
    if (setup.longWaitsNeverEnd) {
        const setTimer = window.setTimeout.bind(window);
        window.setTimeout = (callback, milliseconds, ...rest) => (milliseconds >= 1000
            ? setTimer(() => {}, 0x7FFFFFFF)
            : setTimer(callback, milliseconds, ...rest));
    }
    if (setup.access === 'native') {
        // Not in a page that is not a secure context: no Web MIDI there.
        if (typeof MIDIOutput !== 'function')
            return;
        const sentLog = [];
        const send = MIDIOutput.prototype.send;
        MIDIOutput.prototype.send = function (data, ...rest) {
            send.call(this, data, ...rest); // a refused send is not counted
            sentLog.push({ bytes: data.length, at: Date.now() });
        };
        // What reached the page's opened inputs, as their handlers saw it.
        const receivedLog = [];
        const handler = Object.getOwnPropertyDescriptor(MIDIInput.prototype, 'onmidimessage');
        Object.defineProperty(MIDIInput.prototype, 'onmidimessage', {
            configurable: true,
            get () { return handler.get.call(this); },
            set (listener) {
                handler.set.call(this, typeof listener !== 'function' ? listener : (event) => {
                    receivedLog.push({ bytes: event.data.length, at: Date.now() });
                    return listener(event);
                });
            },
        });
        // The ports the browser reported gone, each with the sends until then.
        const portsGone = [];
        const request = Navigator.prototype.requestMIDIAccess;
        Navigator.prototype.requestMIDIAccess = async function (...options) {
            const access = await request.apply(this, options);
            access.addEventListener('statechange', (event) => {
                if (event.port.state === 'disconnected')
                    portsGone.push({ name: event.port.name, type: event.port.type, sentBefore: sentLog.length });
            });
            return access;
        };
        window.__midiStandIn = { get sent () { return sentLog.length; }, sentLog, receivedLog, portsGone };
        return;
    }
    if (setup.access === 'absent') {
        delete Navigator.prototype.requestMIDIAccess;
        return;
    }

    const toBase64 = (bytes) => {
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000)
            text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return btoa(text);
    };
    const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

    // The times the page took to answer: from each message delivered to the
    // first message it sent after it (ms).
    const turnarounds = [];
    let deliveredAt = null;
    // The messages the page has sent.
    let sent = 0;

    class StandInPort extends EventTarget {
        constructor (id, name, type) {
            super();
            Object.assign(this, { id, name, type, manufacturer: 'Stand-in', version: '1' });
            this.state = 'connected';
            this.connection = 'closed';
            this.onmidimessage = null;
            this.onstatechange = null;
        }

        async open () {
            if (setup.openFails)
                throw new DOMException('The port is in use by another program.', 'InvalidAccessError');
            this.connection = 'open';
            return this;
        }

        async close () {
            this.connection = 'closed';
            return this;
        }

        send (data) {
            if (this.type !== 'output' || this.state !== 'connected')
                throw new DOMException('The port is not connected.', 'InvalidStateError');
            if (deliveredAt !== null) {
                turnarounds.push(performance.now() - deliveredAt);
                deliveredAt = null;
            }
            sent += 1;
            window.__toDevice(toBase64(Uint8Array.from(data)));
        }
    }

    const portName = setup.portName ?? 'MIVO K7r Simulator';
    const input = new StandInPort('standin-in', portName, 'input');
    const output = new StandInPort('standin-out', portName, 'output');
    const access = new EventTarget();
    access.inputs = new Map([[input.id, input]]);
    access.outputs = new Map([[output.id, output]]);
    access.sysexEnabled = true;
    access.onstatechange = null;

    const messageEvent = (data) => (typeof MIDIMessageEvent === 'function'
        ? new MIDIMessageEvent('midimessage', { data })
        : Object.assign(new Event('midimessage'), { data }));

    window.__midiStandIn = {
        deliver (text) {
            if (input.connection !== 'open' || input.state !== 'connected')
                return;
            deliveredAt = performance.now();
            const event = messageEvent(fromBase64(text));
            input.dispatchEvent(event);
            if (typeof input.onmidimessage === 'function')
                input.onmidimessage(event);
        },
        // The unit unplugged: both ports leave (or only the `only` one), and
        // the access says so, unless `tellPage` is false: then the ports only
        // stop working, as before a browser's statechange reaches the page.
        unplug ({ tellPage = true, only = null } = {}) {
            for (const port of [input, output].filter((candidate) => only === null || candidate.type === only)) {
                port.state = 'disconnected';
                if (!tellPage)
                    continue;
                const event = Object.assign(new Event('statechange'), { port });
                access.dispatchEvent(event);
                if (typeof access.onstatechange === 'function')
                    access.onstatechange(event);
            }
        },
        turnarounds,
        get sent () { return sent; },
        ports: { input, output },
    };

    Object.defineProperty(Navigator.prototype, 'requestMIDIAccess', {
        configurable: true,
        value: async (options) => {
            if (setup.access === 'refused')
                throw new DOMException('Permission denied.', 'NotAllowedError');
            if (!options || options.sysex !== true)
                throw new DOMException('SysEx was not asked for.', 'NotAllowedError');
            return access;
        },
    });
}

module.exports = { installMidiStandIn };

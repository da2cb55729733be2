// The page around the engine: the window's panel, over Web MIDI. The engine
// (mivo-engine.js and .wasm, the programs' own C++ code) runs the update;
// this script lists and opens the ports it asks for, carries its MIDI, shows
// its boxes and its progress, and keeps the controls in the window's states:
//   loading   until the images are fetched and checked
//   idle      every control enabled, but "Execute" while a port list is empty
//   opening   "Execute" pressed, the ports being opened: nothing enabled
//   updating  every control disabled
//   finished  only "Exit" enabled
//   closed    "Exit" pressed: the ports are closed, nothing is enabled
'use strict';

(() => {
    const element = (id) => document.getElementById(id);
    const controls = {
        input: element('input-device'),
        output: element('output-device'),
        rescan: element('rescan'),
        execute: element('execute'),
        exit: element('exit'),
    };

    // The texts of the ways Web MIDI can be out of reach.
    const accessTexts = {
        refused: 'This page was not allowed to use MIDI devices.\n'
            + 'Allow MIDI device control for this site in the browser\u2019s site settings '
            + '(the icon left of the address), then reload the page.',
        insecure: 'The browser offers MIDI only to pages served securely.\n'
            + 'Open this page over https://, or from this computer as http://localhost/.',
        noWebMidi: 'This browser cannot reach MIDI devices (it has no Web MIDI).\n'
            + 'Use Chrome, Edge or Opera on Windows, macOS, Linux or ChromeOS, '
            + 'or Firefox with its MIDI site-permission add-on. Safari has no Web MIDI.',
        failed: 'The browser could not reach the MIDI system: ',
    };
    const closedText = 'The MIDI ports are closed. You may close this page now.';
    // After a code packet failed on a link that may have lost part of it.
    const desktopProgramText = 'On Linux and ChromeOS the browser passes MIDI to a USB unit through the '
        + 'system\u2019s MIDI sequencer, which can drop part of the update\u2019s long messages. '
        + 'Update the unit with the desktop program instead: mivo-updater, or mivo-updater-cli in a terminal.';

    let engine = null;
    let midiAccess = null;
    let state = 'loading';
    let imagesChecked = false;
    // The ports the engine opened, by the handle it knows them by.
    const openedPorts = new Map();
    let nextHandle = 1;
    // Set by the engine when the update failed on a code packet.
    let codePacketFailed = false;

    function setState (newState) {
        state = newState;
        document.body.dataset.state = newState;
        const idle = newState === 'idle';
        controls.input.disabled = !idle;
        controls.output.disabled = !idle;
        controls.rescan.disabled = !idle;
        controls.execute.disabled = !idle || !imagesChecked
            || controls.input.options.length === 0 || controls.output.options.length === 0;
        controls.exit.disabled = !(idle || newState === 'finished');
    }

    function say (text) {
        element('status').textContent = text;
    }

    // ---- Boxes: one at a time, modal, titled as the window's are.
    let boxShown = Promise.resolve();

    function showBox (title, text) {
        boxShown = boxShown.then(() => new Promise((resolve) => {
            const box = element('box');
            const heading = element('box-title');
            heading.textContent = title;
            heading.hidden = title === '';
            // A box without a title is named by its text.
            box.setAttribute('aria-labelledby', title === '' ? 'box-text' : 'box-title');
            element('box-text').textContent = text;
            box.addEventListener('close', () => resolve(), { once: true });
            box.showModal();
            element('box-ok').focus();
        }));
        return boxShown;
    }

    element('box-ok').addEventListener('click', () => element('box').close());

    // ---- Progress, as the window's bar and counter show it.
    function showProgress (written, total) {
        const share = total > 0 ? Math.min(1, Math.max(0, written / total)) : 0;
        const percent = Math.round(share * 100);
        element('progress-fill').style.width = `${share * 448}px`;
        element('progress-text').textContent = `${percent}%`;
        const bar = element('progress');
        bar.setAttribute('aria-valuenow', String(percent));
        bar.setAttribute('aria-valuetext', `${percent}%, ${written} of ${total} bytes`);
        element('counter').textContent = `${written}/${total}`;
    }

    // ---- Ports
    function portsOf (direction) {
        if (midiAccess === null)
            return [];
        return Array.from((direction === 'input' ? midiAccess.inputs : midiAccess.outputs).values())
            .filter((port) => port.state !== 'disconnected');
    }

    function fillList (list, ports) {
        list.replaceChildren(...ports.map((port) => new Option(port.name, port.id)));
        list.selectedIndex = ports.length > 0 ? 0 : -1;
    }

    // "Rescan Device": the lists read again, the first port of each chosen.
    function rescan () {
        fillList(controls.input, portsOf('input'));
        fillList(controls.output, portsOf('output'));
        if (state === 'idle')
            setState('idle');
    }

    async function openPort (request) {
        const colon = request.indexOf(':');
        const direction = request.slice(0, colon);
        const id = request.slice(colon + 1);
        const port = portsOf(direction).find((candidate) => candidate.id === id);
        if (port === undefined)
            return '0';
        try {
            await port.open();
        } catch (error) {
            return '0';
        }
        const handle = nextHandle++;
        openedPorts.set(handle, port);
        if (direction === 'input')
            port.onmidimessage = (event) => deliver(handle, event.data);
        return String(handle);
    }

    function closePort (handle) {
        const port = openedPorts.get(Number(handle));
        if (port === undefined)
            return;
        openedPorts.delete(Number(handle));
        if (port.type === 'input')
            port.onmidimessage = null;
        port.close().catch(() => {});
    }

    function deliver (handle, bytes) {
        const address = engine._malloc(bytes.length);
        engine.HEAPU8.set(bytes, address);
        engine._mivo_midi_received(handle, address, bytes.length);
        engine._free(address);
    }

    // Where the browser's Web MIDI goes through the system's MIDI sequencer
    // (ALSA's): Linux and ChromeOS, not Android. The sequencer hands a long
    // message to a card's port without waiting for room in the port's
    // buffer, and what does not fit is lost.
    function midiThroughSequencer () {
        const platform = navigator.userAgentData?.platform;
        if (typeof platform === 'string' && platform !== '')
            return /^(Linux|Chrome OS|ChromeOS)$/.test(platform);
        return /Linux|CrOS/.test(navigator.userAgent) && !/Android/.test(navigator.userAgent);
    }

    // The kernel's virtual ports, which have no such buffer between the
    // sequencer and the unit's program.
    function isVirtualPort (port) {
        return /VirMIDI|Midi Through/.test(port.name);
    }

    function watchForLostPorts () {
        midiAccess.addEventListener('statechange', (event) => {
            if (state !== 'updating' || event.port.state !== 'disconnected')
                return;
            for (const [handle, port] of openedPorts)
                if (port.id === event.port.id && port.type === event.port.type)
                    engine._mivo_port_gone(handle);
        });
    }

    // ---- What the engine asks of the page (see platform/web/Browser.cpp).
    const pageRequests = {
        listPorts: (direction) => JSON.stringify(portsOf(direction).map((port) => ({ id: port.id, name: port.name }))),
        openPort,
        closePort,
        // Web MIDI throws when a port is gone, which the page may learn
        // before its statechange comes. The exception must not reach the
        // engine: it would end "Execute" with no box and the panel disabled.
        // The update ends as for a unit unplugged.
        send: (handle, bytes) => {
            try {
                openedPorts.get(handle)?.send(bytes);
            } catch (error) {
                engine._mivo_port_gone(handle);
            }
        },
        showBox: async (request) => {
            const newline = request.indexOf('\n');
            await showBox(request.slice(0, newline), request.slice(newline + 1));
        },
        progress: (request) => {
            const [written, total] = request.split('/').map(Number);
            showProgress(written, total);
        },
        updateStarted: () => setState('updating'),
        codePacketFailed: () => {
            codePacketFailed = true;
        },
        // An update that failed after it began erasing: what to do now.
        showAdvice: (text) => {
            const advice = element('advice');
            advice.textContent = text;
            advice.hidden = false;
        },
        keepAwake: (onOrOff) => (onOrOff === 'on' ? keepScreenAwake() : releaseScreen()),
    };

    // The screen (and so the computer) kept awake during an update. The
    // engine is told at once why not, or nothing; the lock itself comes a
    // moment later.
    let wakeLock = null;
    let awakeWanted = false;
    function keepScreenAwake () {
        if (!('wakeLock' in navigator))
            return 'this browser cannot keep the screen awake (no Screen Wake Lock)';
        awakeWanted = true;
        navigator.wakeLock.request('screen')
            .then((lock) => {
                // An update that ended before the lock came lets it go at once.
                if (awakeWanted)
                    wakeLock = lock;
                else
                    lock.release().catch(() => {});
            })
            .catch(() => {}); // a hidden page is refused: nothing to hold
        return '';
    }

    function releaseScreen () {
        awakeWanted = false;
        wakeLock?.release().catch(() => {});
        wakeLock = null;
    }

    function copyStringToProgram (text) {
        if (typeof text !== 'string')
            return 0;
        const size = engine.lengthBytesUTF8(text) + 1;
        const address = engine._malloc(size);
        engine.stringToUTF8(text, address, size);
        return address;
    }

    // ---- Starting: the engine, MIDI access and the images at once.
    async function requestMidi () {
        if (typeof navigator.requestMIDIAccess !== 'function') {
            say(window.isSecureContext ? accessTexts.noWebMidi : accessTexts.insecure);
            return;
        }
        try {
            midiAccess = await navigator.requestMIDIAccess({ sysex: true });
            watchForLostPorts();
        } catch (error) {
            const refused = error.name === 'SecurityError' || error.name === 'NotAllowedError';
            say(refused ? accessTexts.refused : accessTexts.failed + (error.message || error.name));
        }
    }

    // What the fetch found, for the engine to judge: the HTTP status (0 when
    // the fetch itself failed) and the bytes of a success.
    async function fetchImage (name) {
        try {
            const response = await fetch(name);
            if (!response.ok)
                return { status: response.status };
            return { status: response.status, bytes: new Uint8Array(await response.arrayBuffer()) };
        } catch (error) {
            return { status: 0 };
        }
    }

    // Hands the images to the engine, which checks them as the programs check
    // their files. The boxes of those that failed, in load order.
    function checkImages (images) {
        images.forEach((image, index) => {
            const size = image.bytes ? image.bytes.length : 0;
            const address = engine._malloc(Math.max(1, size));
            if (size > 0)
                engine.HEAPU8.set(image.bytes, address);
            engine._mivo_take_image(index, image.status, address, size);
            engine._free(address);
        });
        const [total, title, ...failures] = engine.UTF8ToString(engine._mivo_check_images()).split('\n');
        showProgress(0, Number(total));
        imagesChecked = true;
        return failures.map((text) => ({ title, text }));
    }

    async function execute () {
        if (state !== 'idle')
            return;
        // Opening the ports takes a moment: nothing may start a second
        // update meanwhile.
        setState('opening');
        element('port-hint').hidden = true;
        element('desktop-advice').hidden = true;
        codePacketFailed = false;
        // The chosen output, looked up now: a port that leaves mid-update
        // leaves the lists.
        const output = portsOf('output').find((port) => port.id === controls.output.value);
        let ended;
        try {
            ended = await engine.ccall('mivo_execute', 'string', ['string', 'string'],
                [controls.input.value, controls.output.value], { async: true });
        } catch (error) {
            // Never left disabled with no word: the update is over, and it
            // did not complete.
            say(`The update stopped on an error in the page: ${error.message || error}. `
                + 'The unit may not hold complete firmware: reload the page and run the update again.');
            ended = 'finished';
        }
        setState(ended === 'finished' ? 'finished' : 'idle');
        element('port-hint').hidden = ended !== 'portFailed';
        // Once the box is dismissed, as the advice for a half-written unit.
        if (codePacketFailed && midiThroughSequencer() && output !== undefined && !isVirtualPort(output)) {
            element('desktop-advice').textContent = desktopProgramText;
            element('desktop-advice').hidden = false;
        }
    }

    function exit () {
        engine._mivo_close_ports();
        setState('closed');
        say(closedText);
    }

    async function start () {
        const engineReady = createMivoEngine({ pageRequests, copyStringToProgram });
        const midiReady = requestMidi();
        const names = await engineReady.then((created) => {
            engine = created;
            return engine.UTF8ToString(engine._mivo_image_files()).split('\n');
        });
        const images = await Promise.all(names.map(fetchImage));
        await midiReady;
        const failures = checkImages(images);
        rescan();
        setState('idle');
        // When the page became ready, for the benchmark.
        document.body.dataset.readyMs = String(Math.round(performance.now()));
        for (const failure of failures)
            await showBox(failure.title, failure.text);
    }

    controls.rescan.addEventListener('click', rescan);
    controls.execute.addEventListener('click', execute);
    controls.exit.addEventListener('click', exit);
    // Leaving mid-update would leave the unit half-written: the browser asks first.
    window.addEventListener('beforeunload', (event) => {
        if (state === 'updating') {
            event.preventDefault();
            event.returnValue = '';
        }
    });

    start().catch((error) => say(`The updater could not start: ${error.message || error}`));
})();

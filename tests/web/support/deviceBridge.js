// The native device program behind the page's Web MIDI stand-in:
// `mivo-device-sim --stdio` with the faults asked for. Bytes the page sends
// go to its standard input; what it writes is cut into MIDI messages and
// delivered to the page's input, in order.
'use strict';

const { spawn } = require('node:child_process');
const { once } = require('node:events');
const paths = require('./paths');

// Cuts a MIDI byte stream into messages: SysEx from F0 to F7, real-time
// bytes alone, other status bytes with their data bytes.
class MessageCutter {
    constructor (onMessage) {
        this.onMessage = onMessage;
        this.pending = [];
        this.needed = 0;
    }

    feed (bytes) {
        for (const byte of bytes) {
            if (byte >= 0xF8) {
                this.onMessage(Buffer.from([byte]));
            } else if (byte === 0xF0) {
                this.pending = [byte];
                this.needed = Infinity;
            } else if (byte === 0xF7) {
                if (this.pending[0] === 0xF0)
                    this.onMessage(Buffer.from([...this.pending, byte]));
                this.pending = [];
            } else if (byte >= 0x80) {
                this.pending = [byte];
                this.needed = (byte & 0xE0) === 0xC0 || byte === 0xF1 || byte === 0xF3 ? 1 : (byte >= 0xF4 ? 0 : 2);
                this.flushIfComplete();
            } else if (this.pending.length > 0) {
                this.pending.push(byte);
                this.flushIfComplete();
            }
        }
    }

    flushIfComplete () {
        if (this.pending[0] !== 0xF0 && this.pending.length === this.needed + 1) {
            this.onMessage(Buffer.from(this.pending));
            this.pending = [];
        }
    }
}

class DeviceBridge {
    // `simulatorArguments`: the faults and outputs (--rom-out FILE, --baud N...).
    constructor (simulatorArguments = []) {
        this.child = spawn(paths.deviceSimulator, ['--stdio', ...simulatorArguments],
            { stdio: ['pipe', 'pipe', 'pipe'] });
        this.stderr = '';
        this.child.stderr.on('data', (chunk) => { this.stderr += chunk; });
        this.child.stdin.on('error', () => {}); // the program may end first
        this.exited = once(this.child, 'exit');
        // Counted both ways: the benchmark's cable time.
        this.bytesToPage = 0;
        this.bytesFromPage = 0;
        this.messagesFromPage = 0;
        // The messages after the `holdAfter`-th wait here instead of reaching
        // the program: the page waits for an answer as long as the test wants.
        this.holdAfter = Infinity;
        this.heldMessages = [];
    }

    // Holds the messages after the `count`-th (from now on by default).
    hold (count = this.messagesFromPage) {
        this.holdAfter = count;
    }

    // Hands the held messages on, in order, and lets the next ones through.
    release () {
        this.holdAfter = Infinity;
        for (const bytes of this.heldMessages.splice(0))
            this.child.stdin.write(bytes);
    }

    // Connects the program to `page`, whose stand-in is installed.
    async attach (page) {
        this.page = page;
        await page.exposeFunction('__toDevice', (text) => {
            this.messagesFromPage += 1;
            const bytes = Buffer.from(text, 'base64');
            this.bytesFromPage += bytes.length;
            if (this.messagesFromPage > this.holdAfter)
                this.heldMessages.push(bytes);
            else
                this.child.stdin.write(bytes);
        });
        const cutter = new MessageCutter((message) => {
            this.bytesToPage += message.length;
            page.evaluate((text) => window.__midiStandIn.deliver(text), message.toString('base64'))
                .catch(() => {}); // the page may have gone
        });
        this.child.stdout.on('data', (chunk) => cutter.feed(chunk));
    }

    // Ends the program (its input closed) and waits for it.
    async close () {
        this.child.stdin.end();
        const [code] = await this.exited;
        return code;
    }
}

module.exports = { DeviceBridge, MessageCutter };

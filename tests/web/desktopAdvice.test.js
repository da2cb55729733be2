// On Linux and ChromeOS the browser's Web MIDI reaches a hardware port
// through the system's sequencer, which can drop part of a code packet. When
// an update fails on a code packet there, with a port that is not one of the
// kernel's virtual ones, the page says to use the desktop program, below the
// panel, once the box is dismissed; anywhere else, or for any other failure,
// it does not.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { UpdaterPage } = require('./support/updaterPage');
const { usePageFixture, expectCleanEnd } = require('./support/fixtures');

const fixture = usePageFixture();

// The systems the page is told it runs on, as Chromium reports them.
function system (platform, userAgentSystem, mobile = false) {
    return {
        userAgent: `Mozilla/5.0 (${userAgentSystem}) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 `
            + `${mobile ? 'Mobile ' : ''}Safari/537.36`,
        userAgentMetadata: {
            brands: [{ brand: 'Chromium', version: '156' }],
            fullVersion: '156.0.0.0',
            platform,
            platformVersion: '',
            architecture: 'x86',
            model: '',
            mobile,
        },
    };
}
const systems = {
    linux: system('Linux', 'X11; Linux x86_64'),
    chromeOs: system('Chrome OS', 'X11; CrOS x86_64 14541.0.0'),
    windows: system('Windows', 'Windows NT 10.0; Win64; x64'),
    android: system('Android', 'Linux; Android 10; K', true),
};

// A USB unit's port as Chromium on Linux names it, and the kernel's virtual one.
const usbPort = 'K7r MIDI 1';
const virtualPort = 'VirMIDI 1-0';

const packetRefused = { device: ['--status', '2', '--on', 'packet@3'], text: 'Transfer error occurred.' };
const eraseRefused = { device: ['--status', '1', '--on', 'erase@0xDF000'], text: 'Transfer error occurred.' };
const packetUnanswered = { device: ['--silent', 'packet@3'], text: 'Time out error(4)' };

const desktopAdvice = /can drop part of the update’s long messages\. Update the unit with the desktop program instead: mivo-updater, or mivo-updater-cli/s;

async function failedUpdate ({ on, port, failure, screenshot }) {
    const updater = await UpdaterPage.open(fixture.browser, fixture.server.url,
        { access: { access: 'granted', portName: port }, device: failure.device, userAgent: systems[on] });
    await updater.ready();
    await updater.page.click('#execute');
    assert.deepEqual(await updater.box(), { title: 'ERROR', text: failure.text, focused: 'box-ok' });
    // Not while the box is open.
    assert.equal(await updater.page.$eval('#desktop-advice', (line) => line.hidden), true);
    await updater.dismissBox();
    await updater.waitForState('finished');
    // Each failure here left the unit half-written: that advice stands beside.
    assert.equal(await updater.page.$eval('#advice', (line) => line.hidden), false);
    const advice = await updater.page.$eval('#desktop-advice', (line) => (line.hidden ? null : line.textContent));
    if (screenshot)
        await updater.screenshot(screenshot);
    await expectCleanEnd(updater);
    return advice;
}

describe('after a failed update, the advice to use the desktop program', { concurrency: true }, () => {
    // Seven sends of 2.5 s each, beside the quick cases.
    test('shows on Linux after a code packet never answered', async () => {
        assert.match(await failedUpdate({ on: 'linux', port: usbPort, failure: packetUnanswered }) ?? '', desktopAdvice);
    });

    describe('a code packet refused, as a packet that arrived incomplete is', { concurrency: 1 }, () => {
        const cases = [
            { on: 'linux', port: usbPort, shown: true, screenshot: 'desktop-advice' },
            { on: 'chromeOs', port: usbPort, shown: true },
            { on: 'windows', port: usbPort, shown: false },
            { on: 'android', port: usbPort, shown: false },
            { on: 'linux', port: virtualPort, shown: false },
        ];
        for (const { on, port, shown, screenshot } of cases) {
            test(`on ${on}, port "${port}": ${shown ? 'shown' : 'not shown'}`, async () => {
                const advice = await failedUpdate({ on, port, failure: packetRefused, screenshot });
                if (shown)
                    assert.match(advice ?? '', desktopAdvice);
                else
                    assert.equal(advice, null);
            });
        }
    });

    test('does not show on Linux after a failure on another command (an erase refused)', async () => {
        assert.equal(await failedUpdate({ on: 'linux', port: usbPort, failure: eraseRefused }), null);
    });
});

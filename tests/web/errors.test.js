// Every way an update can fail ends in the page with the system's own text,
// in a box titled "ERROR" whose "OK" holds the focus, and leaves the panel
// in the state the window would be in: only "Exit" once an update ran, all
// controls back to idle where nothing was started.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { launchChromium } = require('./support/browsers');
const { servePage } = require('./support/pageServer');
const { UpdaterPage } = require('./support/updaterPage');
const { scratchRomFile } = require('./support/rom');
const { usePageFixture, expectCleanEnd } = require('./support/fixtures');

const idleControls = ['input-device', 'output-device', 'rescan', 'execute', 'exit'];

// A name the test browser resolves to this machine, so that the page can be
// opened as from another computer: over plain http, not a secure context.
const remoteHost = 'updater.test';

const fixture = usePageFixture({ launch: () => launchChromium([`--host-resolver-rules=MAP ${remoteHost} 127.0.0.1`]) });

async function expectErrorBox (updater, text) {
    assert.deepEqual(await updater.box(), { title: 'ERROR', text, focused: 'box-ok' });
}

// Once the box is dismissed: the programs' advice, left of "Execute", when
// the update ended after an erase went out to the unit; nothing otherwise.
async function expectAdvice (updater, unitLeftIncomplete) {
    const advice = await updater.page.$eval('#advice', (line) => (line.hidden ? null : line.textContent));
    if (unitLeftIncomplete)
        assert.match(advice ?? '', /^The unit's firmware is now incomplete: keep the unit connected and powered/);
    else
        assert.equal(advice, null);
}

// An update against the device program with `device` faults, to its box.
// The ROM file is written only if the unit accepted the finish command.
async function failedUpdate (device, text, { screenshot, unitLeftIncomplete = true } = {}) {
    const rom = scratchRomFile();
    const updater = await UpdaterPage.open(fixture.browser, fixture.server.url, { device: [...device, '--rom-out', rom] });
    await updater.ready();
    await updater.page.click('#execute');
    await expectErrorBox(updater, text);
    if (screenshot)
        await updater.screenshot(screenshot);
    await updater.dismissBox();
    await updater.waitForState('finished');
    assert.deepEqual(await updater.enabledControls(), ['exit']);
    await expectAdvice(updater, unitLeftIncomplete);
    assert.equal(fs.existsSync(rom), false, 'the unit was told to finish');
    await expectCleanEnd(updater);
}

describe('an update that fails ends with the system\'s text', { concurrency: true }, () => {
    // The two waits for the product's limits run beside the quick cases.
    test('a command the unit never answers times out after the product\'s 30 s limit', async () => {
        await failedUpdate(['--silent', 'erase'], 'Time out error(3)');
    });

    test('a code packet the unit never answers times out after its re-sends', async () => {
        await failedUpdate(['--silent', 'packet@3'], 'Time out error(4)');
    });

    describe('the unit\'s own answers', { concurrency: 1 }, () => {
        const cases = [
            { name: 'an erase refused', device: ['--status', '1', '--on', 'erase@0xDF000'], text: 'Transfer error occurred.' },
            { name: 'the finish refused', device: ['--status', '11', '--on', 'finish'], text: 'Transfer error occurred.' },
            { name: 'a foreign identity', device: ['--foreign-identity'], text: 'Illegal device connected.', before: true },
            { name: 'a unit not in update mode', device: ['--status', '11', '--on', 'update-mode'], text: 'Please use the firmware update mode.', before: true },
        ];
        for (const { name, device, text, before = false } of cases) {
            test(name, async () => {
                await failedUpdate(device, text,
                    { screenshot: name === 'an erase refused' ? 'error-box' : undefined, unitLeftIncomplete: !before });
            });
        }
    });

    // The unit leaves while the page waits for an answer it has not got; the
    // engine's time limits never run out here, so only the ports gone can
    // end the update. Sent before the page waits on packet 20: the identity
    // request, update mode, three erases, packets 0..20.
    describe('the unit unplugged mid-update', { concurrency: 1 }, () => {
        const cases = [
            {
                name: 'during the code packets',
                device: ['--silent', 'packet@20'],
                waiting: () => window.__midiStandIn.sent >= 26,
            },
            {
                name: 'with every packet answered, the finish never',
                device: ['--silent', 'finish'],
                waiting: () => document.getElementById('counter').textContent === '704100/704100',
            },
            {
                // The output leaves while the unit answers packet 20; the
                // page, not told yet, meets a port that refuses packet 21.
                name: 'the output, before the page hears of it',
                device: [],
                holdAfter: 26,
                waiting: () => window.__midiStandIn.sent >= 26,
                how: { tellPage: false, only: 'output' },
            },
        ];
        for (const { name, device, holdAfter, waiting, how } of cases) {
            test(`${name}: "Device disconnected." at once`, async () => {
                const updater = await UpdaterPage.open(fixture.browser, fixture.server.url,
                    { access: { access: 'granted', longWaitsNeverEnd: true }, device });
                await updater.ready();
                if (holdAfter !== undefined)
                    updater.bridge.hold(holdAfter - 1);
                await updater.page.click('#execute');
                await updater.page.waitForFunction(waiting);
                const sentBeforeUnplug = await updater.unplug(how);
                updater.bridge.release();

                await expectErrorBox(updater, 'Device disconnected.');
                assert.equal(await updater.messagesSent(), sentBeforeUnplug, 'a message went to the unplugged unit');
                await updater.dismissBox();
                await updater.waitForState('finished');
                assert.deepEqual(await updater.enabledControls(), ['exit']);
                await expectAdvice(updater, true);
                await expectCleanEnd(updater);
            });
        }
    });

    describe('nothing is started', { concurrency: 1 }, () => {
        test('a port that will not open: "Can\'t open MIDI In device.", the hint shown, still idle', async () => {
            const updater = await UpdaterPage.open(fixture.browser, fixture.server.url,
                { access: { access: 'granted', openFails: true } });
            await updater.ready();
            assert.equal(await updater.page.$eval('#port-hint', (hint) => hint.hidden), true);
            await updater.page.click('#execute');
            await expectErrorBox(updater, 'Can\'t open MIDI In device.');
            await updater.dismissBox();
            // The hint shows once "Execute" has ended, after the box.
            await updater.page.waitForSelector('#port-hint:not([hidden])');
            assert.equal(await updater.state(), 'idle');
            assert.deepEqual(await updater.enabledControls(), idleControls);
            assert.equal(updater.bridge.messagesFromPage, 0);
            await expectCleanEnd(updater);
        });

        const imageCases = [
            { change: 'spoil', text: 'Invalid Main file.' },
            { change: 'withhold', text: 'Main file doesn\'t exist.' },
            { change: 'fail', text: 'Failed to load Main file.' },
        ];
        for (const { change, text } of imageCases) {
            test(`Main.BIN served with "${change}": "${text}" at load, then "Failed to load binary file."`, async () => {
                const faultyServer = await servePage({ 'Main.BIN': change });
                try {
                    const updater = await UpdaterPage.open(fixture.browser, faultyServer.url);
                    await updater.ready();
                    await expectErrorBox(updater, text);
                    await updater.dismissBox();
                    assert.deepEqual(await updater.enabledControls(), idleControls);

                    await updater.page.click('#execute');
                    await expectErrorBox(updater, 'Failed to load binary file.');
                    await updater.dismissBox();
                    await updater.waitForState('idle');
                    assert.deepEqual(await updater.enabledControls(), idleControls);
                    assert.equal(updater.bridge.messagesFromPage, 0);
                    // The browser reports the failed fetches of the withheld
                    // and the failed file; nothing else may be logged.
                    assert.deepEqual(updater.errors.filter((error) => !/status of (404|500)/.test(error)), []);
                    assert.equal(await updater.close(), 0);
                } finally {
                    await faultyServer.close();
                }
            });
        }
    });

    describe('MIDI out of reach: the status says why and what to do', { concurrency: 1 }, () => {
        const cases = [
            {
                name: 'the user refused MIDI access',
                access: { access: 'refused' },
                says: /Allow MIDI device control for this site.*then reload the page\./s,
            },
            {
                name: 'a browser without Web MIDI',
                access: { access: 'absent' },
                says: /no Web MIDI.*Use Chrome, Edge or Opera.*Firefox with its MIDI site-permission add-on\. Safari has no Web MIDI\./s,
            },
            {
                name: 'the page opened over plain http from another computer',
                access: { access: 'native' },
                url: () => `http://${remoteHost}:${fixture.server.port}/`,
                says: /served securely.*Open this page over https:\/\/, or from this computer as http:\/\/localhost\/\./s,
            },
        ];
        for (const { name, access, url, says } of cases) {
            test(name, async () => {
                const updater = await UpdaterPage.open(fixture.browser, url ? url() : fixture.server.url, { access, device: null });
                await updater.ready();
                assert.match(await updater.statusText(), says);
                assert.equal(await updater.page.$eval('#box', (box) => box.open), false);
                assert.deepEqual(await updater.page.$$eval('.port-list', (lists) => lists.map((list) => list.options.length)), [0, 0]);
                assert.equal(await updater.page.$eval('#execute', (execute) => execute.disabled), true);
                assert.deepEqual(updater.errors, []);
                await updater.close();
            });
        }
    });
});

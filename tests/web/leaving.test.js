// Leaving the page: mid-update the browser asks first, and staying lets the
// update finish; at rest it does not ask. "Exit" closes the ports and says
// the page may be closed.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { once } = require('node:events');
const { UpdaterPage } = require('./support/updaterPage');
const { scratchRomFile } = require('./support/rom');
const { usePageFixture, expectCleanEnd, expectCompleted } = require('./support/fixtures');

const fixture = usePageFixture();

// The types of the dialogs the page raised, each answered with `answer`.
function recordDialogs (page, answer) {
    const dialogs = [];
    page.on('dialog', async (dialog) => {
        dialogs.push(dialog.type());
        await (answer === 'stay' ? dialog.dismiss() : dialog.accept());
    });
    return dialogs;
}

describe('closing the page', { concurrency: 1 }, () => {
    test('mid-update the browser asks first; staying, the update completes', async () => {
        const rom = scratchRomFile();
        const updater = await UpdaterPage.open(fixture.browser, fixture.server.url, { device: ['--rom-out', rom] });
        const { page } = updater;
        await updater.ready();
        // The unit gets nothing until the question was answered: the update
        // is surely running while the page is being closed.
        updater.bridge.hold();
        const dialogs = recordDialogs(page, 'stay');
        const asked = Promise.race([
            once(page, 'dialog'),
            once(page, 'close').then(() => assert.fail('the page closed without asking')),
        ]);
        await page.click('#execute');
        await updater.waitForState('updating');
        await page.close({ runBeforeUnload: true });
        await asked;
        assert.deepEqual(dialogs, ['beforeunload']);

        updater.bridge.release();
        await expectCompleted(updater, rom);
    });

    const atRest = [
        { name: 'before an update', update: false },
        { name: 'after an update', update: true },
    ];
    for (const { name, update } of atRest) {
        test(`${name} it closes without asking`, async () => {
            const updater = await UpdaterPage.open(fixture.browser, fixture.server.url);
            const { page } = updater;
            await updater.ready();
            // The browser asks only on a page the user has used.
            await page.click('#title');
            if (update) {
                assert.equal((await updater.executeToTheEnd()).text, 'Firmware update completed!');
                await updater.waitForState('finished');
            }
            const dialogs = recordDialogs(page, 'leave');
            const closed = once(page, 'close');
            await page.close({ runBeforeUnload: true });
            await closed;
            assert.deepEqual(dialogs, []);
            await expectCleanEnd(updater);
        });
    }
});

test('"Exit" after an update closes the ports, leaves no control enabled and says the page may be closed', async () => {
    const updater = await UpdaterPage.open(fixture.browser, fixture.server.url);
    await updater.ready();
    assert.equal((await updater.executeToTheEnd()).text, 'Firmware update completed!');
    await updater.waitForState('finished');
    assert.deepEqual(await updater.portConnections(), { input: 'open', output: 'open' });

    await updater.page.click('#exit');
    await updater.waitForState('closed');
    await updater.page.waitForFunction(() => Object.values(window.__midiStandIn.ports)
        .every((port) => port.connection === 'closed'));
    assert.deepEqual(await updater.enabledControls(), []);
    assert.equal(await updater.statusText(), 'The MIDI ports are closed. You may close this page now.');
    await expectCleanEnd(updater);
});

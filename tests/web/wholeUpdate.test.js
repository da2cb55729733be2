// A whole update through the page, started by clicking "Execute", against
// the device program over a real byte stream.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { UpdaterPage } = require('./support/updaterPage');
const { scratchRomFile } = require('./support/rom');
const { usePageFixture, expectCompleted } = require('./support/fixtures');

const fixture = usePageFixture();

test('a whole update leaves the ROM exact, the bar full and the completion box shown', async () => {
    const rom = scratchRomFile();
    const updater = await UpdaterPage.open(fixture.browser, fixture.server.url, { device: ['--rom-out', rom] });
    await updater.ready();
    assert.deepEqual(await updater.enabledControls(), ['input-device', 'output-device', 'rescan', 'execute', 'exit']);
    assert.equal((await updater.progress()).counter, '0/704100');
    await updater.screenshot('at-rest');

    await updater.page.click('#execute');
    await updater.waitForState('updating');
    assert.deepEqual(await updater.enabledControls(), []);
    await updater.page.waitForFunction(() => Number(document.getElementById('counter').textContent.split('/')[0]) > 300000);
    await updater.screenshot('mid-update');

    await updater.box();
    assert.deepEqual(await updater.progress(), { counter: '704100/704100', valueNow: '100', text: '100%' });
    await updater.screenshot('completed');
    await expectCompleted(updater, rom);
});

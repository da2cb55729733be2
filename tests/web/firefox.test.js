// The whole update in Debian's Firefox ESR, driven over WebDriver BiDi.
// Each round trip through the stand-in is slow there (tens of ms), so the
// update takes a while; it runs once.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { launchFirefox } = require('./support/browsers');
const { UpdaterPage } = require('./support/updaterPage');
const { scratchRomFile } = require('./support/rom');
const { usePageFixture, expectCompleted } = require('./support/fixtures');
const paths = require('./support/paths');

// Why Firefox cannot be driven here, if it cannot: the test is then skipped.
let cannotLaunch = null;
const fixture = usePageFixture({
    launch: async () => {
        if (!fs.existsSync(paths.firefox)) {
            cannotLaunch = `${paths.firefox} is not installed`;
            return null;
        }
        try {
            return await launchFirefox();
        } catch (error) {
            cannotLaunch = `${paths.firefox} could not be launched: ${error.message.split('\n')[0]}`;
            return null;
        }
    },
});

test('in Firefox ESR a whole update leaves the ROM exact and the completion box shown', async (t) => {
    if (cannotLaunch !== null) {
        t.skip(cannotLaunch);
        return;
    }
    const rom = scratchRomFile();
    const updater = await UpdaterPage.open(fixture.browser, fixture.server.url, { device: ['--rom-out', rom] });
    await updater.ready();
    assert.deepEqual(await updater.enabledControls(), ['input-device', 'output-device', 'rescan', 'execute', 'exit']);
    await updater.page.click('#execute');
    await updater.page.waitForSelector('#box[open]');
    assert.deepEqual(await updater.progress(), { counter: '704100/704100', valueNow: '100', text: '100%' });
    await updater.screenshot('firefox-completed');
    await expectCompleted(updater, rom);
});

// What the test files share around their pages: a browser and a server of
// the page, started before a file's tests and closed after them, with any
// page still open; and the checks at the end of a run.
'use strict';

const { before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launchChromium } = require('./browsers');
const { servePage } = require('./pageServer');
const { closeOpenPages } = require('./updaterPage');
const { misplacedImages } = require('./rom');

// `launch` resolves to a browser (or null, for a test to skip), `serve` to
// { url, close() }. The returned object holds both once `before` has run.
function usePageFixture ({ launch = () => launchChromium(), serve = () => servePage() } = {}) {
    const fixture = { browser: null, server: null };
    before(async () => {
        [fixture.browser, fixture.server] = await Promise.all([launch(), serve()]);
    });
    after(async () => {
        await closeOpenPages();
        await fixture.browser?.close();
        await fixture.server?.close();
    });
    return fixture;
}

// Nothing logged by the page (no page error, no console error, no refusal
// of its Content-Security-Policy), and its device program ended cleanly.
async function expectCleanEnd (updater) {
    assert.deepEqual(updater.errors, []);
    assert.equal(await updater.close(), 0);
}

// An update that must complete, from its last box on: the completion box
// with the focus, dismissed by `dismiss`; only "Exit" left; the ROM exact.
async function expectCompleted (updater, rom, { dismiss = () => updater.dismissBox() } = {}) {
    assert.deepEqual(await updater.box(), { title: '', text: 'Firmware update completed!', focused: 'box-ok' });
    await dismiss();
    await updater.waitForState('finished');
    assert.deepEqual(await updater.enabledControls(), ['exit']);
    assert.deepEqual(misplacedImages(rom), []);
    await expectCleanEnd(updater);
}

module.exports = { usePageFixture, expectCleanEnd, expectCompleted };

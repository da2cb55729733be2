// The page for people who use a screen reader or the keyboard alone: axe
// finds nothing to fault at rest or with a box open, and a whole update can
// be done with Tab and Enter.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { UpdaterPage } = require('./support/updaterPage');
const { scratchRomFile } = require('./support/rom');
const { usePageFixture, expectCleanEnd, expectCompleted } = require('./support/fixtures');

const axeSource = fs.readFileSync(require.resolve('axe-core'), 'utf8');

const fixture = usePageFixture();

// axe's findings on the page as it is now, one line each, and the rules it
// found kept. The source is evaluated through the debugging protocol, which
// the page's policy does not govern, so the page keeps its own
// Content-Security-Policy (a script tag would be refused by it).
async function axeRun (page) {
    await page.evaluate(axeSource);
    const results = await page.evaluate(async () => {
        const { violations, passes } = await window.axe.run(document);
        return {
            violations: violations.map((violation) => `${violation.id}: ${violation.help} `
                + `(${violation.nodes.map((node) => node.target.join(' ')).join(', ')})`),
            passes: passes.map((rule) => rule.id),
        };
    });
    return results;
}

async function assertNoViolation (page, when, { boxOpen = false } = {}) {
    const { violations, passes } = await axeRun(page);
    assert.deepEqual(violations, [], when);
    // The box was looked at, not only the panel.
    assert.equal(passes.includes('aria-dialog-name'), boxOpen, when);
}

describe('axe reports no violation', { concurrency: 1 }, () => {
    test('at rest, with the completion box open, and after it', async () => {
        const updater = await UpdaterPage.open(fixture.browser, fixture.server.url);
        await updater.ready();
        await assertNoViolation(updater.page, 'at rest');
        await updater.page.click('#execute');
        assert.equal((await updater.box()).text, 'Firmware update completed!');
        await assertNoViolation(updater.page, 'with the completion box open', { boxOpen: true });
        await updater.dismissBox();
        await updater.waitForState('finished');
        await assertNoViolation(updater.page, 'finished');
        await expectCleanEnd(updater);
    });

    test('with an error box open', async () => {
        const updater = await UpdaterPage.open(fixture.browser, fixture.server.url, { device: ['--foreign-identity'] });
        await updater.ready();
        await updater.page.click('#execute');
        assert.equal((await updater.box()).title, 'ERROR');
        await assertNoViolation(updater.page, 'with an error box open', { boxOpen: true });
        await expectCleanEnd(updater);
    });
});

test('a whole update with the keyboard alone: Tab to "Execute", Enter, Enter on the box', async () => {
    const rom = scratchRomFile();
    const updater = await UpdaterPage.open(fixture.browser, fixture.server.url, { device: ['--rom-out', rom] });
    const { page } = updater;
    await page.bringToFront();
    await updater.ready();

    const focusedId = () => page.evaluate(() => document.activeElement?.id ?? '');
    const tabbedThrough = [];
    while (tabbedThrough.length < 10 && tabbedThrough.at(-1) !== 'execute') {
        await page.keyboard.press('Tab');
        tabbedThrough.push(await focusedId());
    }
    assert.deepEqual(tabbedThrough, ['input-device', 'output-device', 'rescan', 'execute']);

    await page.keyboard.press('Enter');
    await expectCompleted(updater, rom, { dismiss: () => page.keyboard.press('Enter') });
});

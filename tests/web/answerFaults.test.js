// A unit whose answers come twice, late, or not at all for a packet it did
// not take: the page may report success only when the unit's ROM is exact;
// when it reports a failure instead, that is the system's own text.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { UpdaterPage, updateErrorTexts } = require('./support/updaterPage');
const { misplacedImages, scratchRomFile } = require('./support/rom');
const { usePageFixture, expectCleanEnd } = require('./support/fixtures');

const fixture = usePageFixture();

async function updateWithFaults (t, device) {
    const rom = scratchRomFile();
    const updater = await UpdaterPage.open(fixture.browser, fixture.server.url, { device: [...device, '--rom-out', rom] });
    await updater.ready();
    const box = await updater.executeToTheEnd();
    t.diagnostic(`the page reported: ${box.text}`);
    assert.equal(box.focused, 'box-ok');
    if (box.text === 'Firmware update completed!') {
        assert.equal(box.title, '');
        assert.ok(fs.existsSync(rom), 'completed, yet the unit was never told to finish');
        assert.deepEqual(misplacedImages(rom), []);
    } else {
        assert.equal(box.title, 'ERROR');
        assert.ok(updateErrorTexts.includes(box.text), `not the system's text: ${JSON.stringify(box.text)}`);
    }
    await updater.waitForState('finished');
    assert.deepEqual(await updater.enabledControls(), ['exit']);
    await expectCleanEnd(updater);
}

const cases = [
    // Each waits out at least one packet limit: they run beside the others.
    { name: 'each code packet\'s answer held back until the next message', device: ['--late', 'packet'], waits: true },
    { name: 'the first send of packet 3 ignored', device: ['--ignore-packet', '3'], waits: true },
    { name: 'the answer to packet 3 lost once', device: ['--drop-replies', '3'], waits: true },

    { name: 'each code packet answered twice', device: ['--double', 'packet'] },
    { name: 'each erase answered twice', device: ['--double', 'erase'] },
    { name: 'the finish answered twice', device: ['--double', 'finish'] },
    { name: 'every answer twice', device: ['--double', 'all'] },
    { name: 'every answer twice, and packet 3 ignored once', device: ['--double', 'all', '--ignore-packet', '3'], waits: true },
];

describe('faults of the unit\'s answers', { concurrency: true }, () => {
    for (const { name, device } of cases.filter((testCase) => testCase.waits))
        test(name, (t) => updateWithFaults(t, device));

    describe('answered at once', { concurrency: 1 }, () => {
        for (const { name, device } of cases.filter((testCase) => !testCase.waits))
            test(name, (t) => updateWithFaults(t, device));
    });
});

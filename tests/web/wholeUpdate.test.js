// A whole update through the page, started by clicking "Execute", against
// the device program over a real byte stream.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launchChromium } = require('./support/browsers');
const { servePage } = require('./support/pageServer');
const { UpdaterPage, closeOpenPages } = require('./support/updaterPage');
const { misplacedImages } = require('./support/rom');

let browser;
let server;
before(async () => {
    browser = await launchChromium();
    server = await servePage();
});
after(async () => {
    await closeOpenPages();
    await browser?.close();
    await server?.close();
});

test('a whole update leaves the ROM exact, the bar full and the completion box shown', async () => {
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'mivo-web-'));
    const rom = path.join(scratch, 'rom.bin');
    const updater = await UpdaterPage.open(browser, server.url, { device: ['--rom-out', rom] });
    await updater.ready();
    assert.deepEqual(await updater.enabledControls(), ['input-device', 'output-device', 'rescan', 'execute', 'exit']);
    assert.equal((await updater.progress()).counter, '0/704100');
    await updater.screenshot('at-rest');

    await updater.page.click('#execute');
    await updater.waitForState('updating');
    assert.deepEqual(await updater.enabledControls(), []);
    await updater.page.waitForFunction(() => Number(document.getElementById('counter').textContent.split('/')[0]) > 300000);
    await updater.screenshot('mid-update');

    const box = await updater.box();
    assert.deepEqual(box, { title: '', text: 'Firmware update completed!', focused: 'box-ok' });
    assert.deepEqual(await updater.progress(), { counter: '704100/704100', valueNow: '100', text: '100%' });
    await updater.screenshot('completed');
    await updater.dismissBox();
    await updater.waitForState('finished');
    assert.deepEqual(await updater.enabledControls(), ['exit']);

    assert.deepEqual(misplacedImages(rom), []);
    assert.deepEqual(updater.errors, []);
    assert.equal(await updater.close(), 0);
});

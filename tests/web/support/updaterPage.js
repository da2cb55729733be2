// One page of the updater in a browser, with the Web MIDI stand-in in place
// of the browser's own and, behind it, the device program with the faults
// asked for. What the tests and the benchmark do with the page: click, wait
// for a box, read the progress, take screenshots.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { installMidiStandIn } = require('./midiStandIn');
const { DeviceBridge } = require('./deviceBridge');
const paths = require('./paths');

// The pages still open, so that a test that failed half-way leaves no
// device program running.
const openPages = new Set();

// Every refusal of the page's Content-Security-Policy becomes a console
// error, which the page's errors collect, in any browser.
function reportPolicyViolations () {
    window.addEventListener('securitypolicyviolation', (event) => {
        console.error(`Content-Security-Policy violation: ${event.violatedDirective} blocked ${event.blockedURI || 'inline'}`);
    }, true);
}

// The texts the system ends a failed update with.
const updateErrorTexts = [
    'Time out error(1)', 'Time out error(2)', 'Time out error(3)', 'Time out error(4)', 'Time out error(5)',
    'Illegal device connected.', 'Please use the firmware update mode.', 'Transfer error occurred.',
    'Device disconnected.',
];

// Firefox ESR 140, Debian 12's before its security updates, has no WebDriver
// BiDi command for the screen's orientation, which Puppeteer sends beside the
// viewport's own (both at once, so the viewport is set all the same). Puppeteer
// tolerates a missing touch override in the same way.
function toleratingNoScreenOrientation (error) {
    if (!String(error.message).includes('unknown command emulation.setScreenOrientationOverride'))
        throw error;
}

class UpdaterPage {
    // `browser`: a launched browser; `url`: where the page is served;
    // `access`: the stand-in's setup ({ access, openFails, longWaitsNeverEnd,
    // portName }, see midiStandIn.js); `device`: the device program's
    // arguments, or null for none; `userAgent`: the browser and system the
    // page is told it runs on ({ userAgent, userAgentMetadata }, as puppeteer's
    // setUserAgent takes them), by default the real ones.
    static async open (browser, url, { access = { access: 'granted' }, device = [], userAgent = null } = {}) {
        const page = await browser.newPage({ type: 'window' });
        await page.setViewport({ width: 560, height: 340 }).catch(toleratingNoScreenOrientation);
        if (userAgent !== null)
            await page.setUserAgent(userAgent);
        const bridge = device === null ? null : new DeviceBridge(device);
        if (bridge !== null)
            await bridge.attach(page);
        await page.evaluateOnNewDocument(reportPolicyViolations);
        await page.evaluateOnNewDocument(installMidiStandIn, access);
        const updater = new UpdaterPage(page, bridge);
        openPages.add(updater);
        page.on('pageerror', (error) => updater.errors.push(String(error)));
        page.on('console', (message) => {
            if (message.type() === 'error')
                updater.errors.push(message.text());
        });
        await page.goto(url);
        return updater;
    }

    constructor (page, bridge) {
        this.page = page;
        this.bridge = bridge;
        this.errors = [];
    }

    // Waits until the page has checked its images and shown its lists.
    async ready () {
        await this.page.waitForSelector('body[data-ready-ms]');
    }

    async state () {
        return this.page.$eval('body', (body) => body.dataset.state);
    }

    async waitForState (state, timeout = 120000) {
        await this.page.waitForSelector(`body[data-state="${state}"]`, { timeout });
    }

    async statusText () {
        return this.page.$eval('#status', (status) => status.textContent);
    }

    // The open box's title and text, once one is open.
    async box (timeout = 120000) {
        await this.page.waitForSelector('#box[open]', { timeout });
        return this.page.evaluate(() => ({
            title: document.getElementById('box-title').textContent,
            text: document.getElementById('box-text').textContent,
            focused: document.activeElement ? document.activeElement.id : '',
        }));
    }

    async dismissBox () {
        await this.page.click('#box-ok');
        await this.page.waitForSelector('#box:not([open])');
    }

    // The next box, once dismissed.
    async dismissedBox () {
        const box = await this.box();
        await this.dismissBox();
        return box;
    }

    // Clicks "Execute" and returns the box the update ends with, dismissed.
    async executeToTheEnd () {
        await this.page.click('#execute');
        return this.dismissedBox();
    }

    // The stand-in's ports: whether each is open.
    async portConnections () {
        return this.page.evaluate(() => {
            const { input, output } = window.__midiStandIn.ports;
            return { input: input.connection, output: output.connection };
        });
    }

    // How many messages the page has sent through the stand-in.
    async messagesSent () {
        return this.page.evaluate(() => window.__midiStandIn.sent);
    }

    // The unit unplugged: the stand-in's ports gone (see its unplug).
    // Returns the messages sent until then.
    async unplug (how = {}) {
        return this.page.evaluate((options) => {
            window.__midiStandIn.unplug(options);
            return window.__midiStandIn.sent;
        }, how);
    }

    // Which controls are enabled, by id.
    async enabledControls () {
        return this.page.$$eval('.panel button, .panel select',
            (controls) => controls.filter((control) => !control.disabled).map((control) => control.id));
    }

    async progress () {
        return this.page.evaluate(() => ({
            counter: document.getElementById('counter').textContent,
            valueNow: document.getElementById('progress').getAttribute('aria-valuenow'),
            text: document.getElementById('progress-text').textContent,
        }));
    }

    async screenshot (name) {
        fs.mkdirSync(paths.output, { recursive: true });
        const file = path.join(paths.output, `${name}.png`);
        await this.page.screenshot({ path: file });
        return file;
    }

    async close () {
        openPages.delete(this);
        await this.page.close().catch(() => {});
        return this.bridge === null ? 0 : this.bridge.close();
    }
}

// Closes every page still open, and ends its device program.
async function closeOpenPages () {
    await Promise.all(Array.from(openPages, (updater) => updater.close()));
}

module.exports = { UpdaterPage, closeOpenPages, updateErrorTexts };

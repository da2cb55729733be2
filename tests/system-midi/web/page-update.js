// The page's whole update in headless Chromium over the browser's own Web
// MIDI, on the guest's kernel MIDI ports: no stand-in, MIDI with SysEx
// granted as a user would grant it. Serves the built page, picks the port by
// name in both lists, clicks "Execute" and checks how the update ends.
// Prints what it saw, one line a step; the last line is "page: PASS" or
// "FAIL: reason" (exit status 1).
//
// Usage: node page-update.js --port NAME --expect TEXT... [option...]
//   --expect:  a text of the box the update may end with ("Firmware update
//              completed!" or an error's text); given again, any of them
//   --advice, --desktop-advice: shown or none: whether, once the box is
//              dismissed, the advice for a half-written unit (left of
//              "Execute") or the advice to use the desktop program (below the
//              panel) must show; unchecked when not given
//   --unplug:  the gadget's UDC file, emptied once the page has sent N
//              messages (--unplug-after-sends N): the unit unplugged
//              mid-update; then nothing may be sent once the browser has
//              reported the unit's port gone
//   --chromium-log: the browser's own log (its MIDI code at level 3)
//   --transcript: the page's messages, one a line: the guest's uptime (s),
//              "sent" or "received", the message's size
// Before "page: PASS" comes the line
//   outcome: BOX-TEXT | advice: shown|none | desktop advice: shown|none
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const support = path.join(__dirname, '..', '..', 'web', 'support');
const { launchChromium } = require(path.join(support, 'browsers'));
const { servePage } = require(path.join(support, 'pageServer'));
const { UpdaterPage } = require(path.join(support, 'updaterPage'));

function shownOrNone (name, value) {
    if (value !== 'shown' && value !== 'none')
        throw new Error(`${name} takes shown or none, not ${value}`);
    return value;
}

function parse (argv) {
    const options = { expect: [] };
    for (let i = 0; i < argv.length; i += 2) {
        const [name, value] = [argv[i], argv[i + 1]];
        if (value === undefined)
            throw new Error(`${name} needs a value`);
        switch (name) {
            case '--port': options.port = value; break;
            case '--expect': options.expect.push(value); break;
            case '--advice': options.advice = shownOrNone(name, value); break;
            case '--desktop-advice': options.desktopAdvice = shownOrNone(name, value); break;
            case '--unplug': options.unplug = value; break;
            case '--unplug-after-sends': options.unplugAfterSends = Number(value); break;
            case '--chromium-log': options.chromiumLog = value; break;
            case '--transcript': options.transcript = value; break;
            default: throw new Error(`unknown option ${name}`);
        }
    }
    if (!options.port || options.expect.length === 0)
        throw new Error('--port and --expect are needed');
    if ((options.unplug === undefined) !== (options.unplugAfterSends === undefined))
        throw new Error('--unplug and --unplug-after-sends go together');
    return options;
}

const started = Date.now();
// The guest's uptime at `started`, to put the page's times beside the kernel's.
const uptimeAtStart = Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
const uptimeOf = (epochMs) => (uptimeAtStart + (epochMs - started) / 1000).toFixed(3);
const seconds = (from = started) => ((Date.now() - from) / 1000).toFixed(2);
const say = (text) => console.log(`[${seconds()} s] ${text}`);

class Failure extends Error {}
function check (condition, reason) {
    if (!condition)
        throw new Failure(reason);
}

// Until `condition` holds in the page, within a generous bound: Chromium is
// slow under emulation, and slower still on a loaded host (the rig's patience).
const patience = Number(process.env.MIVO_RIG_PATIENCE || 1);
async function waitInPage (updater, condition, argument, what, timeout = 120000 * patience) {
    try {
        await updater.page.waitForFunction(condition, { timeout, polling: 100 }, argument);
    } catch (error) {
        throw new Failure(`timed out waiting for ${what}`);
    }
}

// The option of each list whose text is the port's name: Chromium lists a
// card's ports once udev has initialised it, so "Rescan Device" is pressed
// until they show.
async function choosePort (updater, name) {
    const listed = (portName) => ['input-device', 'output-device'].every((id) =>
        Array.from(document.getElementById(id).options).some((option) => option.textContent === portName));
    const deadline = Date.now() + 60000;
    while (!(await updater.page.evaluate(listed, name))) {
        if (Date.now() > deadline) {
            const lists = await updater.page.$$eval('.port-list', (all) => all.map((list) =>
                Array.from(list.options, (option) => option.textContent)));
            throw new Failure(`the page does not list "${name}" in both lists: ${JSON.stringify(lists)}`);
        }
        await updater.page.click('#rescan');
        await new Promise((resolve) => setTimeout(resolve, 500));
    }
    for (const id of ['input-device', 'output-device']) {
        const value = await updater.page.$eval(`#${id}`, (list, portName) =>
            Array.from(list.options).find((option) => option.textContent === portName).value, name);
        await updater.page.select(`#${id}`, value);
    }
}

async function run (options) {
    const chromiumLog = options.chromiumLog ? fs.openSync(options.chromiumLog, 'w') : null;
    const [browser, server] = await Promise.all([
        launchChromium(chromiumLog === null ? [] : ['--enable-logging=stderr', '--v=0', '--vmodule=*midi*=3'],
            { dumpio: false, timeout: 30000 * patience }),
        servePage(),
    ]);
    if (chromiumLog !== null)
        browser.process().stderr.on('data', (chunk) => fs.writeSync(chromiumLog, chunk));
    say(`${await browser.version()} started`);
    let updater = null;
    try {
        await browser.defaultBrowserContext().overridePermissions(new URL(server.url).origin, ['midi', 'midi-sysex']);
        updater = await UpdaterPage.open(browser, server.url, { access: { access: 'native' }, device: null });
        await updater.ready();
        const status = await updater.statusText();
        check(status === '', `the page says: ${status}`);
        await choosePort(updater, options.port);
        say(`page ready, "${options.port}" chosen in both lists`);

        const updateStarted = Date.now();
        await updater.page.click('#execute');
        let unplugged = null;
        if (options.unplug) {
            await waitInPage(updater, (count) => window.__midiStandIn.sent >= count, options.unplugAfterSends,
                `the page to send ${options.unplugAfterSends} messages`);
            fs.writeFileSync(options.unplug, '\n');
            unplugged = await updater.messagesSent();
            say(`unit unplugged after the page had sent ${unplugged} messages`);
        }

        const box = await updater.box(180000);
        const counter = (await updater.progress()).counter;
        say(`the update ended in ${seconds(updateStarted)} s: box "${box.title}" "${box.text}", counter ${counter}`);
        const transcript = await updater.page.evaluate(() => ({
            sizes: window.__midiStandIn.sentLog.map((sent) => sent.bytes),
            lines: [
                ...window.__midiStandIn.sentLog.map((sent) => ({ ...sent, way: 'sent' })),
                ...window.__midiStandIn.receivedLog.map((received) => ({ ...received, way: 'received' })),
            ].sort((a, b) => a.at - b.at),
            portsGone: window.__midiStandIn.portsGone,
        }));
        if (options.transcript) {
            fs.writeFileSync(options.transcript, transcript.lines.map((line) =>
                `${uptimeOf(line.at)} ${line.way} ${line.bytes}\n`).join(''));
        }
        const codePackets = transcript.sizes.filter((size) => size > 1000);
        say(`the page sent ${transcript.sizes.length} messages, ${codePackets.length} of them code packets `
            + `(${[...new Set(codePackets)].join(', ')} bytes)`);
        const title = box.text === 'Firmware update completed!' ? '' : 'ERROR';
        check(options.expect.includes(box.text) && box.title === title,
            `the box says "${box.title}" "${box.text}", not ${options.expect.map((text) => `"${text}"`).join(' or ')}`);
        await updater.dismissBox();
        await updater.waitForState('finished');
        const enabled = await updater.enabledControls();
        check(JSON.stringify(enabled) === '["exit"]', `controls left enabled: ${enabled}`);
        const shown = async (id) => {
            const text = await updater.page.$eval(`#${id}`, (line) => (line.hidden ? '' : line.textContent));
            if (text !== '')
                say(`#${id}: ${text}`);
            return text === '' ? 'none' : 'shown';
        };
        const advice = await shown('advice');
        const desktopAdvice = await shown('desktop-advice');
        console.log(`outcome: ${box.text} | advice: ${advice} | desktop advice: ${desktopAdvice}`);
        check(options.advice === undefined || advice === options.advice,
            `the advice for a half-written unit: ${advice}, not ${options.advice}`);
        check(options.desktopAdvice === undefined || desktopAdvice === options.desktopAdvice,
            `the advice to use the desktop program: ${desktopAdvice}, not ${options.desktopAdvice}`);

        if (unplugged !== null) {
            say(`the browser reported gone: ${JSON.stringify(transcript.portsGone)}`);
            const told = transcript.portsGone.find((gone) => gone.name === options.port);
            check(told !== undefined, 'the browser never reported the unit\'s ports gone');
            say(`sent between the unplug and the browser's report: ${told.sentBefore - unplugged}`);
            check(transcript.sizes.length === told.sentBefore,
                `${transcript.sizes.length - told.sentBefore} messages sent after the browser reported the unit gone`);
        }
        check(updater.errors.length === 0, `the page logged errors: ${updater.errors.join(' | ')}`);
        say('page: PASS');
    } finally {
        await updater?.close();
        await browser.close();
        await server.close();
        if (chromiumLog !== null)
            fs.closeSync(chromiumLog);
    }
}

let options;
try {
    options = parse(process.argv.slice(2));
} catch (error) {
    console.error(`page-update.js: ${error.message}`);
    process.exit(2);
}
run(options).catch((error) => {
    console.log(`FAIL: ${error instanceof Failure ? error.message : error.stack}`);
    process.exitCode = 1;
});

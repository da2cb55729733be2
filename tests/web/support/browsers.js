// Debian's Chromium (and Firefox ESR), headless, through puppeteer-core,
// which downloads no browser.
'use strict';

const puppeteer = require('puppeteer-core');
const paths = require('./paths');

// Chromium's sandbox refuses to start as root; other users keep it.
const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;

// `options`: puppeteer's launch options added (dumpio, for the browser's
// own log on stderr).
async function launchChromium (extraArguments = [], options = {}) {
    return puppeteer.launch({
        executablePath: paths.chromium,
        headless: true,
        args: [...(asRoot ? ['--no-sandbox'] : []), '--disable-gpu', '--disable-dev-shm-usage', ...extraArguments],
        ...options,
    });
}

async function launchFirefox () {
    return puppeteer.launch({ browser: 'firefox', executablePath: paths.firefox, headless: true });
}

module.exports = { launchChromium, launchFirefox };

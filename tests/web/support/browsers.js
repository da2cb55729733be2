// Debian's Chromium (and Firefox ESR), headless, through puppeteer-core,
// which downloads no browser.
'use strict';

const puppeteer = require('puppeteer-core');
const paths = require('./paths');

async function launchChromium (extraArguments = []) {
    return puppeteer.launch({
        executablePath: paths.chromium,
        headless: true,
        args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', ...extraArguments],
    });
}

async function launchFirefox () {
    return puppeteer.launch({ browser: 'firefox', executablePath: paths.firefox, headless: true });
}

module.exports = { launchChromium, launchFirefox };

// Where the tests find what they drive: the page built by
// scripts/build-web.sh, the native device program built by scripts/build.sh,
// the browsers Debian installs, the shipped images.
'use strict';

const path = require('node:path');

const root = path.resolve(__dirname, '..', '..', '..');

module.exports = {
    root,
    pageDir: process.env.MIVO_PAGE_DIR || path.join(root, 'build', 'web', 'page'),
    deviceSimulator: process.env.MIVO_DEVICE_SIM || path.join(root, 'build', 'plain', 'bin', 'mivo-device-sim'),
    chromium: process.env.MIVO_CHROMIUM || '/usr/bin/chromium',
    firefox: process.env.MIVO_FIREFOX || '/usr/bin/firefox-esr',
    images: path.join(root, 'resources'),
    // Screenshots and other files a run leaves for people to look at.
    output: process.env.MIVO_WEB_TEST_OUTPUT || path.join(root, 'build', 'web', 'test-output'),
};

// mivo-updater-<version>-web.zip, to put on any host: one folder holding
// exactly the page's files, unchanged.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const paths = require('./support/paths');

test('the zip holds the page folder as it was built', () => {
    const buildDir = path.dirname(paths.pageDir);
    const zips = fs.readdirSync(buildDir).filter((name) => /^mivo-updater-.+-web\.zip$/.test(name));
    assert.equal(zips.length, 1, `one zip in ${buildDir}: ${zips}`);

    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'mivo-zip-'));
    execFileSync('/usr/bin/python3', ['-m', 'zipfile', '-e', path.join(buildDir, zips[0]), scratch]);
    const folder = zips[0].replace(/\.zip$/, '');
    assert.deepEqual(fs.readdirSync(scratch), [folder]);

    const unpacked = path.join(scratch, folder);
    assert.deepEqual(fs.readdirSync(unpacked).sort(), fs.readdirSync(paths.pageDir).sort());
    for (const name of fs.readdirSync(paths.pageDir))
        assert.ok(fs.readFileSync(path.join(unpacked, name)).equals(fs.readFileSync(path.join(paths.pageDir, name))), name);
    fs.rmSync(scratch, { recursive: true });
});

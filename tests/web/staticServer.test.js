// The page needs nothing of its server but the files: served by Python's
// http.server, which sends no special header (no cross-origin isolation, no
// Content-Security-Policy), a whole update passes.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const net = require('node:net');
const { once } = require('node:events');
const readline = require('node:readline');
const { UpdaterPage } = require('./support/updaterPage');
const { scratchRomFile } = require('./support/rom');
const { usePageFixture, expectCompleted } = require('./support/fixtures');
const paths = require('./support/paths');

const python = '/usr/bin/python3';

async function freePort () {
    const probe = net.createServer();
    await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
    const { port } = probe.address();
    await new Promise((resolve) => probe.close(resolve));
    return port;
}

// Starts `python3 -m http.server` on the page's folder; resolves once it
// says it is serving.
async function servePageWithPython () {
    const port = await freePort();
    const child = spawn(python, ['-u', '-m', 'http.server', String(port), '--bind', '127.0.0.1', '--directory', paths.pageDir],
        { stdio: ['ignore', 'pipe', 'pipe'] });
    const exited = once(child, 'exit');
    const serving = new Promise((resolve, reject) => {
        readline.createInterface({ input: child.stdout }).on('line', (line) => {
            if (line.startsWith('Serving HTTP on'))
                resolve();
        });
        exited.then(([code]) => reject(new Error(`http.server ended with ${code} before serving`)));
    });
    child.stderr.resume(); // its request log
    await serving;
    return {
        url: `http://127.0.0.1:${port}/`,
        close: async () => {
            child.kill();
            await exited;
        },
    };
}

const fixture = usePageFixture({ serve: servePageWithPython });

test('served by python3 -m http.server, with no special header, a whole update leaves the ROM exact', async () => {
    const response = await fetch(fixture.server.url);
    assert.equal(response.status, 200);
    // What any plain file server sends, and nothing more.
    assert.deepEqual([...response.headers.keys()].sort(), ['content-length', 'content-type', 'date', 'last-modified', 'server']);
    await response.arrayBuffer();

    const rom = scratchRomFile();
    const updater = await UpdaterPage.open(fixture.browser, fixture.server.url, { device: ['--rom-out', rom] });
    await updater.ready();
    await updater.page.click('#execute');
    await expectCompleted(updater, rom);
});

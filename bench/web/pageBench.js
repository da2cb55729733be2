// The web page's speed, in headless Chromium (not a test: its figures
// depend on the machine). Prints, and writes to build/web/page-bench.json:
// - a whole update through the page behind a simulated cable, wall time
//   against the cable's time for every byte both ways. A 31,250-baud DIN
//   cable would take over four minutes, so the cable is simulated at ten
//   times that speed (--baud 312500). What the update takes beyond the
//   cable's time (the page, the engine's listening, and the test's own path
//   from the browser to the device program and back) does not shrink with a
//   faster cable: added to the cable time of 31,250 baud it gives the ratio
//   of a DIN-cable update;
// - the page's turnaround per exchange: from a reply reaching the Web MIDI
//   stand-in to the page's next message leaving it (median, 90th percentile);
// - the time from loading the page on a local server to ready (lists shown,
//   images checked), in ms since navigation started;
// - the page's own files gzipped (HTML, stylesheet, scripts, engine), the
//   images aside.
// Usage: node bench/web/pageBench.js [--runs N]
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const paths = require('../../tests/web/support/paths');
const { launchChromium } = require('../../tests/web/support/browsers');
const { servePage } = require('../../tests/web/support/pageServer');
const { UpdaterPage, closeOpenPages } = require('../../tests/web/support/updaterPage');
const { misplacedImages } = require('../../tests/web/support/rom');

const baud = 312500;
const runs = Number(process.argv[process.argv.indexOf('--runs') + 1]) || 3;

const median = (values) => quantile(values, 0.5);
function quantile (values, q) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

async function oneUpdate (browser, url) {
    const rom = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'mivo-bench-')), 'rom.bin');
    const updater = await UpdaterPage.open(browser, url, { device: ['--baud', String(baud), '--rom-out', rom] });
    await updater.ready();
    const readyMs = Number(await updater.page.$eval('body', (body) => body.dataset.readyMs));
    const started = performance.now();
    await updater.page.click('#execute');
    const box = await updater.box(600000);
    const wallSeconds = (performance.now() - started) / 1000;
    if (box.text !== 'Firmware update completed!' || misplacedImages(rom).length > 0)
        throw new Error(`the update did not complete: ${box.text}`);
    const turnarounds = await updater.page.evaluate(() => window.__midiStandIn.turnarounds);
    const cableSeconds = (updater.bridge.bytesFromPage + updater.bridge.bytesToPage) * 10 / baud;
    await updater.close();
    return { readyMs, wallSeconds, cableSeconds, turnarounds };
}

function pageSizes () {
    const files = ['index.html', 'style.css', 'updater.js', 'mivo-engine.js', 'mivo-engine.wasm', 'mivo-updater.svg'];
    const sizes = Object.fromEntries(files.map((file) => {
        const bytes = fs.readFileSync(path.join(paths.pageDir, file));
        return [file, { bytes: bytes.length, gzipped: zlib.gzipSync(bytes, { level: 9 }).length }];
    }));
    const total = Object.values(sizes).reduce((sum, size) => sum + size.gzipped, 0);
    return { files: sizes, gzippedTotal: total };
}

async function main () {
    const browser = await launchChromium();
    const server = await servePage();
    const results = [];
    try {
        for (let run = 0; run < runs; ++run)
            results.push(await oneUpdate(browser, server.url));
    } finally {
        await closeOpenPages();
        await browser.close();
        await server.close();
    }

    const turnarounds = results.flatMap((result) => result.turnarounds);
    const figures = {
        baud,
        runs,
        wallSeconds: median(results.map((r) => r.wallSeconds)),
        cableSeconds: results[0].cableSeconds,
        wallToCable: median(results.map((r) => r.wallSeconds / r.cableSeconds)),
        beyondCableSeconds: median(results.map((r) => r.wallSeconds - r.cableSeconds)),
        turnaroundMedianMs: median(turnarounds),
        turnaround90Ms: quantile(turnarounds, 0.9),
        exchangesPerUpdate: results[0].turnarounds.length,
        readyMedianMs: median(results.map((r) => r.readyMs)),
        readyWorstMs: Math.max(...results.map((r) => r.readyMs)),
        size: pageSizes(),
    };
    fs.mkdirSync(path.dirname(paths.output), { recursive: true });
    const dinCableSeconds = figures.cableSeconds * baud / 31250;
    figures.dinWallToCable = (dinCableSeconds + figures.beyondCableSeconds) / dinCableSeconds;
    fs.writeFileSync(path.join(path.dirname(paths.output), 'page-bench.json'), JSON.stringify(figures, null, 2));

    console.log(`update at ${baud} baud:  wall ${figures.wallSeconds.toFixed(2)} s, cable ${figures.cableSeconds.toFixed(2)} s, `
        + `wall / cable ${figures.wallToCable.toFixed(4)} (median of ${runs})`);
    console.log(`at 31250 baud (DIN):     cable ${dinCableSeconds.toFixed(1)} s + ${figures.beyondCableSeconds.toFixed(2)} s beyond it, `
        + `wall / cable ${figures.dinWallToCable.toFixed(4)}`);
    console.log(`turnaround per exchange: median ${figures.turnaroundMedianMs.toFixed(3)} ms, `
        + `90th percentile ${figures.turnaround90Ms.toFixed(3)} ms (${turnarounds.length} exchanges)`);
    console.log(`page ready:              median ${figures.readyMedianMs} ms, worst ${figures.readyWorstMs} ms after navigation`);
    console.log(`page gzipped:            ${(figures.size.gzippedTotal / 1024).toFixed(1)} KiB (images aside)`);
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});

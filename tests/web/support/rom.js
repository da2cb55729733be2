// The simulated unit's ROM, as `mivo-device-sim --rom-out` writes it: each
// shipped image must stand at its region's address.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const paths = require('./paths');

const romSize = 0xE0000;
const placements = [
    { file: 'MAIN_INFO.BIN', address: 0xDF000 },
    { file: 'Preset.BIN', address: 0x23000 },
    { file: 'Main.BIN', address: 0x40000 },
];

// The images that are not where they belong, by file name; empty when the
// ROM is exact.
function misplacedImages (romFile) {
    const rom = fs.readFileSync(romFile);
    if (rom.length !== romSize)
        return [`the ROM has ${rom.length} bytes, not ${romSize}`];
    return placements
        .filter(({ file, address }) => {
            const image = fs.readFileSync(path.join(paths.images, file));
            return !rom.subarray(address, address + image.length).equals(image);
        })
        .map(({ file }) => file);
}

// A path for the ROM of one run, in a folder of its own: the file is there
// only once the unit has accepted the finish command.
function scratchRomFile () {
    return path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'mivo-web-')), 'rom.bin');
}

module.exports = { misplacedImages, scratchRomFile };

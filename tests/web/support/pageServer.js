// Serves the built page as plain files, as any web server would: no special
// headers. A test may have it spoil or withhold one file.
'use strict';

const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const paths = require('./paths');

const types = {
    '.html': 'text/html; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.wasm': 'application/wasm',
    '.BIN': 'application/octet-stream',
};

// `changes`: { 'Main.BIN': 'spoil' | 'withhold' | 'fail' }: one byte
// changed, a 404, a 500. Resolves to
// { url, close() } once listening on localhost (a secure context).
async function servePage (changes = {}) {
    const server = http.createServer((request, response) => {
        const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname).replace(/^\/+/, '') || 'index.html';
        const file = path.join(paths.pageDir, path.basename(name));
        if (path.basename(name) !== name || changes[name] === 'withhold' || !fs.existsSync(file)) {
            response.writeHead(404).end();
            return;
        }
        if (changes[name] === 'fail') {
            response.writeHead(500).end();
            return;
        }
        let body = fs.readFileSync(file);
        if (changes[name] === 'spoil') {
            body = Buffer.from(body);
            body[body.length >> 1] ^= 0x01;
        }
        response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
        response.end(body);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return {
        url: `http://localhost:${server.address().port}/`,
        port: server.address().port,
        // Without waiting for the browser to let its kept-alive connections go.
        close: () => new Promise((resolve) => {
            server.close(resolve);
            server.closeAllConnections();
        }),
    };
}

module.exports = { servePage };

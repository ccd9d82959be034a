// Pages larger than any picture a client takes, as the official SDK client meets them: pages of
// fine noise (whose PNG cannot be squeezed) opened with load, then view and the draw preview.
// Each picture comes back within its target and its answer well under the SDK's 10 MiB message
// limit, past which the client would drop the connection, and the session goes on.
import {Client} from '@modelcontextprotocol/sdk/client/index.js';
import {StdioClientTransport} from '@modelcontextprotocol/sdk/client/stdio.js';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, it} from 'node:test';
import zlib from 'node:zlib';

import {crc32 as tableCrc32} from './png.mjs';
import {pixoriaPath} from './support.mjs';

const crc32 = zlib.crc32 ?? tableCrc32;
const MiB = 1 << 20;

function chunk(type, body) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])) >>> 0, 0);
  return Buffer.concat([head, body, crc]);
}

// An RGBA PNG of noise: every byte of every pixel, alpha included, from a seeded xorshift, and
// the rows stored without compression (noise would not shrink anyway).
function noisePng(width, height, seed) {
  const stride = width * 4 + 1;
  const raw = Buffer.alloc(stride * height);
  const words = new Uint32Array(width);
  let x = seed >>> 0;
  for (let y = 0; y < height; y++) {
    for (let i = 0; i < width; i++) {
      x ^= x << 13;
      x ^= x >>> 17;
      x ^= x << 5;
      words[i] = x >>> 0;
    }
    Buffer.from(words.buffer).copy(raw, y * stride + 1);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw, {level: 0})),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Width and height from the IHDR of a base64 PNG.
function pngSize(data) {
  const head = Buffer.from(data.slice(0, 40), 'base64');
  assert.equal(head.toString('latin1', 12, 16), 'IHDR');
  return [head.readUInt32BE(16), head.readUInt32BE(20)];
}

describe('pages plus grandes que ce qu’un client reçoit', () => {
  let client;
  let stderr = '';
  let dir;

  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pixoria-grandes-pages-'));
    const transport = new StdioClientTransport({
      command: pixoriaPath(),
      args: ['--mcp-stdio', '--headless'],
      env: {...process.env},
      stderr: 'pipe',
    });
    transport.stderr.on('data', (c) => (stderr += c));
    client = new Client({name: 'essai-grandes-pages', version: '1.0.0'}, {capabilities: {}});
    await client.connect(transport);
    const pc = await client.callTool(
        {name: 'new_canvas', arguments: {mode: 'pc', width: 16, height: 16}});
    assert.equal(pc.isError ?? false, false, JSON.stringify(pc));
  });

  after(async () => {
    await client?.close();
    fs.rmSync(dir, {recursive: true, force: true});
    assert.equal(stderr, '');
  });

  // The answer of a call that shows the page: its text, then a picture within `target` whose
  // reduction, when there is one, the text names; the whole answer line under 8 MiB.
  async function picture(name, args, page, target) {
    const result = await client.callTool({name, arguments: args});
    const what = `${name} ${JSON.stringify(args)} sur ${page.width}x${page.height}`;
    assert.equal(result.isError ?? false, false, what);
    assert.equal(result.content.length, 2, what);
    const [text, image] = result.content;
    assert.equal(text.type, 'text', what);
    assert.equal(image.type, 'image', what);
    assert.equal(image.mimeType, 'image/png', what);
    const line = JSON.stringify({jsonrpc: '2.0', id: 1000, result}) + '\n';
    assert.ok(Buffer.byteLength(line) < 8 * MiB, `${what} : ligne de ${line.length} octets`);
    const [w, h] = pngSize(image.data);
    assert.ok(Math.max(w, h) <= target, `${what} : image ${w}x${h}`);
    const m = /\naperçu réduit au 1\/(\d+)$/.exec(text.text);
    assert.ok(m, `${what} : ${text.text}`);
    const n = Number(m[1]);
    assert.ok(n >= Math.ceil(Math.max(page.width, page.height) / target), `${what} : 1/${n}`);
    assert.deepEqual([w, h], [Math.ceil(page.width / n), Math.ceil(page.height / n)], what);
    return text.text;
  }

  for (const [width, height] of [[3840, 2160], [16384, 2048]]) {
    it(`view et l’aperçu de draw d’une page de bruit de ${width}x${height}`, async () => {
      const file = path.join(dir, `bruit-${width}x${height}.png`);
      fs.writeFileSync(file, noisePng(width, height, width ^ height));
      const loaded = await client.callTool({name: 'load', arguments: {path: file}});
      fs.rmSync(file);
      assert.equal(loaded.isError ?? false, false, JSON.stringify(loaded));
      const page = {width, height};
      const summary = await picture('view', {}, page, 1024);
      assert.ok(summary.startsWith(`PC (couleurs libres) ${width}x${height}, révision `), summary);
      await picture('view', {max_side: 4096}, page, 4096);
      const drawn = await picture('draw', {ops: [], preview: true}, page, 1024);
      assert.ok(drawn.startsWith('0 opération(s) dessinée(s) ; PC (couleurs libres) '), drawn);
      // The session goes on.
      assert.deepEqual(await client.ping(), {});
    });
  }
});

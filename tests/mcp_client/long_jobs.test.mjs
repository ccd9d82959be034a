// A long job as the official SDK client meets it: the remaster answers within a timeout of
// minutes, and a call past its timeout fails with -32001 while the server runs the tool to its
// end (the late answer goes to onerror and the next request waits for the tool).
import {Client} from '@modelcontextprotocol/sdk/client/index.js';
import {StdioClientTransport} from '@modelcontextprotocol/sdk/client/stdio.js';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, it} from 'node:test';

import {pixoriaPath, sourceDir} from './support.mjs';

// Waits for a file, up to a deadline.
async function waitForFile(file, ms = 120000) {
  const end = Date.now() + ms;
  while (!fs.existsSync(file)) {
    if (Date.now() > end) throw new Error(`${file} jamais apparu`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

describe('travaux longs par le client officiel', () => {
  let client;
  let atelier;
  let installed;
  const errors = [];

  before(async () => {
    atelier = fs.mkdtempSync(path.join(os.tmpdir(), 'pixoria-sdk-atelier-'));
    fs.cpSync(path.join(sourceDir, 'tests', 'fixtures', 'atelier'), atelier, {recursive: true});
    fs.mkdirSync(path.join(atelier, 'amiga'));
    // The executable beside a settings file naming the workshop.
    const exe = pixoriaPath();
    installed = path.join(path.dirname(exe), `sdk-jobs-${process.pid}`);
    fs.rmSync(installed, {recursive: true, force: true});
    fs.mkdirSync(installed);
    fs.linkSync(exe, path.join(installed, 'pixoria'));
    fs.writeFileSync(path.join(installed, 'orvanel-studio.ini'), `atelier = ${atelier}\n`);
    const transport = new StdioClientTransport({
      command: path.join(installed, 'pixoria'),
      args: ['--mcp-stdio', '--headless'],
      env: {...process.env, PATH: `${path.join(atelier, 'bin')}:${process.env.PATH}`},
    });
    client = new Client({name: 'essai-long', version: '1.0.0'});
    client.onerror = (e) => errors.push(e);
    await client.connect(transport);
  });

  after(async () => {
    await client?.close();
    fs.rmSync(installed, {recursive: true, force: true});
    fs.rmSync(atelier, {recursive: true, force: true});
  });

  it('remaster répond dans un délai de quelques minutes', async () => {
    const result = await client.callTool(
        {name: 'remaster', arguments: {era: 'aga1993'}}, undefined, {timeout: 300000});
    assert.equal(result.isError ?? false, false, JSON.stringify(result).slice(0, 300));
    assert.match(result.content[0].text, /^remastérisé en 1993 · AGA 256 couleurs : page 320x256/);
    assert.equal(result.content[1].mimeType, 'image/png');
  });

  it('un appel au-delà de son délai échoue, le travail va à son terme', async () => {
    const started = path.join(atelier, 'started');
    const go = path.join(atelier, 'go');
    fs.writeFileSync(path.join(atelier, 'standin.json'),
                     JSON.stringify({started, wait_for: go}));
    await assert.rejects(
        client.callTool({name: 'suggest_ai', arguments: {}}, undefined, {timeout: 300}),
        (e) => e.code === -32001 && /Request timed out/.test(e.message));
    let released = false;
    const ping = client.ping().then(() => {
      assert.equal(released, true, 'le ping a attendu la fin de l\'outil');
    });
    await waitForFile(started);
    released = true;
    fs.writeFileSync(go, 'go');
    await ping;
    assert.ok(errors.length >= 1, 'la réponse tardive arrive à onerror');
  });
});

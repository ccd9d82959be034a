// The server as the official TypeScript SDK client sees it: handshake, the forty tools and their
// schemas under the SDK's draft 2020-12 validator, a drawing round trip through draw, view, undo
// and redo, and the error results a client meets.
import {Client} from '@modelcontextprotocol/sdk/client/index.js';
import {StdioClientTransport} from '@modelcontextprotocol/sdk/client/stdio.js';
import {McpError} from '@modelcontextprotocol/sdk/types.js';
import {AjvJsonSchemaValidator} from '@modelcontextprotocol/sdk/validation/ajv';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, it} from 'node:test';

import {blockIsSolid, decodePng, pixelHex} from './png.mjs';
import {fixture, makeAjv2020, pixoriaPath} from './support.mjs';

const LABELS = [
  'PAL Lowres 320×256',
  'PAL Lowres entrelacé 320×512',
  'PAL Hires 640×256',
  'PAL Hires entrelacé 640×512',
  'NTSC Lowres 320×200',
  'NTSC Hires entrelacé 640×400',
  'Super-Hires 1280×256',
  'PC (couleurs libres)',
];
// Pixel-aspect factors (width, height) of the page picture; every other mode is 1, 1.
const ASPECT = {
  'PAL Lowres entrelacé 320×512': [2, 1],
  'PAL Hires 640×256': [1, 2],
  'Super-Hires 1280×256': [1, 2],
};

function parseSummary(text) {
  for (const label of LABELS) {
    if (!text.startsWith(label + ' ')) continue;
    const m = /^(\d+)x(\d+), révision (\d+)$/.exec(text.slice(label.length + 1));
    if (m) return {label, width: Number(m[1]), height: Number(m[2]), revision: Number(m[3])};
  }
  assert.fail(`résumé de page illisible : ${JSON.stringify(text)}`);
}

// Size of the page picture for a target: whole factor k of at most 8, never below 1.
function pictureSize(page, target) {
  const [fw, fh] = ASPECT[page.label] ?? [1, 1];
  const longer = Math.max(fw * page.width, fh * page.height);
  const k = target < longer ? 1 : Math.min(8, Math.floor(target / longer));
  return {width: fw * page.width * k, height: fh * page.height * k, kx: fw * k, ky: fh * k};
}

// A plain text result: one text item, error flag off.
function assertText(result, text) {
  assert.equal(result.isError ?? false, false, JSON.stringify(result));
  assert.deepEqual(result.content, [{type: 'text', text}]);
}

const textOf = (result) => {
  assert.equal(result.content[0]?.type, 'text', JSON.stringify(result));
  return result.content[0].text;
};

describe('client MCP officiel (SDK TypeScript)', () => {
  const ajv = makeAjv2020();
  const validator = new AjvJsonSchemaValidator(ajv);
  let client;
  let transport;
  let stderr = '';
  const schemas = new Map();

  before(async () => {
    transport = new StdioClientTransport({
      command: pixoriaPath(),
      args: ['--mcp-stdio', '--headless'],
      env: {...process.env},
      stderr: 'pipe',
    });
    transport.stderr.on('data', (chunk) => (stderr += chunk));
    client = new Client(
        {name: 'essai-sdk', version: '1.0.0'},
        {capabilities: {}, jsonSchemaValidator: validator},
    );
    await client.connect(transport);
  });

  after(async () => {
    await client?.close();
    // Standard input closed while serving: the server ends without a word on standard error.
    assert.equal(stderr, '');
  });

  it('ouvre la connexion avec les informations du serveur', async () => {
    assert.deepEqual(client.getServerVersion(), {name: 'orvanel-studio', version: '0.1.0'});
    assert.deepEqual(client.getServerCapabilities(), {tools: {}});
    assert.equal(client.getInstructions(), fixture('mcp/instructions.txt'));
    assert.deepEqual(await client.ping(), {});
  });

  it('liste les quarante outils, triés, et compile chaque schéma en draft 2020-12', async () => {
    const golden = JSON.parse(fixture('mcp/tools.json'));
    const listed = await client.listTools();
    assert.equal(listed.nextCursor, undefined);
    const names = listed.tools.map((t) => t.name);
    assert.equal(names.length, 40);
    assert.deepEqual(names, [...names].sort());
    assert.deepEqual([...names].sort(), golden.map((t) => t.name).sort());
    const descriptions = new Map(golden.map((t) => [t.name, t.description]));
    for (const tool of listed.tools) {
      assert.deepEqual(Object.keys(tool), ['name', 'description', 'inputSchema'], tool.name);
      assert.equal(tool.description, descriptions.get(tool.name), tool.name);
      assert.equal(tool.inputSchema.type, 'object', tool.name);
      // Checked against the 2020-12 meta-schema; the strict compile throws on unknown keywords.
      assert.ok(ajv.validateSchema(tool.inputSchema), `${tool.name} : ${ajv.errorsText()}`);
      schemas.set(tool.name, validator.getValidator(tool.inputSchema));
    }
    // The tools without parameters accept an empty object.
    for (const name of ['get_palette', 'undo', 'redo']) {
      assert.equal(schemas.get(name)({}).valid, true, name);
    }
  });

  it('refuse un outil inconnu par une erreur de protocole', async () => {
    for (const name of ['dessiner', 'Draw', 'draw ', '']) {
      await assert.rejects(
          client.callTool({name, arguments: {}}),
          (e) => e instanceof McpError && e.code === -32602 && /tool not found/.test(e.message),
          JSON.stringify(name),
      );
    }
  });

  it('répond aux arguments illisibles par un résultat en erreur, comme le schéma', async () => {
    const cases = [
      ['draw', {}, 'missing field `ops`'],
      ['draw', {ops: 'x'}, 'invalid type: string "x"'],
      ['draw', {ops: [{op: 'pixel', x: 1, y: 2}]}, ''],
      ['draw', {ops: [{op: 'gribouille'}]}, ''],
      ['new_canvas', {mode: 'vga'}, 'unknown variant `vga`'],
      ['new_canvas', {mode: 'pc', width: -5}, ''],
      ['view', {max_side: 1.5}, ''],
      ['set_palette', {start: 256, colors: []}, ''],
      ['set_palette', {colors: ['#000000']}, 'missing field `start`'],
    ];
    for (const [name, args, detail] of cases) {
      const what = `${name} ${JSON.stringify(args)}`;
      assert.equal(schemas.get(name)(args).valid, false, `le schéma accepte ${what}`);
      const result = await client.callTool({name, arguments: args});
      assert.equal(result.isError, true, what);
      assert.equal(result.content.length, 1, what);
      assert.equal(result.structuredContent, undefined, what);
      assert.ok(
          textOf(result).startsWith('failed to deserialize parameters: ' + detail),
          `${what} : ${textOf(result)}`,
      );
    }
  });

  // The drawing round trip. A tool whose body has not landed answers "<tool> : pas encore
  // disponible"; only then is its step skipped, and the steps that need it say why.
  describe('dessin, aperçu, annulation', () => {
    const done = new Set();
    let page = null;  // the page as the last summary described it
    let background = null;
    const RED = {x: 3, y: 2, color: '#ff0000'};
    const GREEN = {x: 39, y: 29, color: '#00ff00'};
    const BLUE = {x: 0, y: 0, color: '#0000ff'};
    const BLANK = {x: 10, y: 10};

    async function call(t, name, args) {
      if (schemas.size) assert.equal(schemas.get(name)(args).valid, true, `schéma de ${name}`);
      const result = await client.callTool({name, arguments: args});
      const pending = `${name} : pas encore disponible`;
      if (result.isError && result.content.length === 1 && result.content[0].text === pending) {
        t.skip(`${pending} : étape sautée`);
        return null;
      }
      done.add(name);
      return result;
    }
    function needs(t, ...tools) {
      const missing = tools.filter((n) => !done.has(n));
      if (missing.length) t.skip(`attend ${missing.join(', ')} (pas encore disponible)`);
      return missing.length === 0;
    }
    // Checks the picture item against the page and returns the decoded picture.
    function picture(item, target) {
      assert.equal(item.type, 'image');
      assert.equal(item.mimeType, 'image/png');
      assert.match(item.data, /^[A-Za-z0-9+/]*={0,2}$/);
      const png = decodePng(Buffer.from(item.data, 'base64'));
      const size = pictureSize(page, target);
      assert.deepEqual([png.width, png.height], [size.width, size.height], page.label);
      return {png, ...size};
    }
    const colourAt = (view, p) => pixelHex(view.png, p.x * view.kx, p.y * view.ky);

    async function look(t, args, target) {
      const result = await call(t, 'view', args);
      if (!result) return null;
      assert.equal(result.isError ?? false, false);
      assert.equal(result.content.length, 2);
      const seen = parseSummary(textOf(result));
      if (done.has('new_canvas'))
        assert.deepEqual([seen.label, seen.width, seen.height], [LABELS[7], 40, 30]);
      page = seen;
      return picture(result.content[1], target);
    }

    it('annuler et rétablir sur une page neuve ne trouvent rien', async (t) => {
      const undo = await call(t, 'undo', {});
      if (undo) assertText(undo, 'rien à annuler');
      const redo = await call(t, 'redo', {});
      if (redo) assertText(redo, 'rien à rétablir');
    });

    it('new_canvas crée une page pc de 40x30', async (t) => {
      const result = await call(t, 'new_canvas', {mode: 'pc', width: 40, height: 30});
      if (!result) return;
      assertText(result, 'PC (couleurs libres) 40x30');
    });

    it('view montre la page vierge', async (t) => {
      const view = await look(t, {}, 1024);
      if (!view) return;
      background = colourAt(view, BLANK);
      for (const p of [RED, GREEN, BLUE]) assert.equal(colourAt(view, p), background);
    });

    it('draw pose trois pixels et renvoie l’aperçu', async (t) => {
      const before = page;
      const ops = [RED, GREEN, BLUE].map((p) => ({op: 'pixel', ...p}));
      const result = await call(t, 'draw', {ops, preview: true});
      if (!result) return;
      assert.equal(result.isError ?? false, false, textOf(result));
      assert.equal(result.content.length, 2);
      const text = textOf(result);
      const prefix = '3 opération(s) dessinée(s) ; ';
      assert.ok(text.startsWith(prefix), text);
      const after = parseSummary(text.slice(prefix.length));
      if (before) assert.equal(after.revision, before.revision + 1);
      page = after;
      const view = picture(result.content[1], 1024);
      for (const p of [RED, GREEN, BLUE]) {
        assert.ok(blockIsSolid(view.png, p.x, p.y, view.kx, view.ky), 'agrandissement flou');
        if (page.label === LABELS[7]) assert.equal(colourAt(view, p), p.color + 'ff');
      }
    });

    it('view suit max_side, tenu entre 64 et 4096', async (t) => {
      if (!needs(t, 'draw')) return;
      for (const [args, target] of [
               [{}, 1024], [{max_side: 10}, 64], [{max_side: 10000}, 4096],
               [{max_side: null}, 1024]]) {
        const view = await look(t, args, target);
        if (!view) return;
        if (page.label === LABELS[7])
          assert.equal(colourAt(view, RED), '#ff0000ff', JSON.stringify(args));
      }
    });

    it('undo retire le lot entier, redo le rend', async (t) => {
      if (!needs(t, 'draw')) return;
      const rev = page.revision;
      const undo = await call(t, 'undo', {});
      if (!undo) return;
      assertText(undo, 'annulé');
      let view = await look(t, {}, 1024);
      if (view) {
        assert.equal(page.revision, rev + 1);
        for (const p of [RED, GREEN, BLUE]) assert.equal(colourAt(view, p), colourAt(view, BLANK));
      }
      const redo = await call(t, 'redo', {});
      if (!redo) return;
      assertText(redo, 'rétabli');
      view = await look(t, {}, 1024);
      if (view && page.label === LABELS[7]) {
        for (const p of [RED, GREEN, BLUE]) assert.equal(colourAt(view, p), p.color + 'ff');
      }
      const again = await call(t, 'redo', {});
      if (again) assertText(again, 'rien à rétablir');
    });

    it('un lot refusé est annulé en entier et le dit', async (t) => {
      if (!needs(t, 'draw')) return;
      const before = page;
      const ops = [
        {op: 'pixel', x: BLANK.x, y: BLANK.y, color: '#ffffff'},
        {op: 'set_palette', index: 3, color: '#zz'},
        {op: 'pixel', x: 11, y: 10, color: '#ffffff'},
      ];
      const result = await call(t, 'draw', {ops});
      if (!result) return;
      assert.equal(result.isError, true);
      assert.equal(result.content.length, 1);
      assert.match(textOf(result), /^opération 1 refusée : .+ \(lot annulé\)$/);
      const view = await look(t, {}, 1024);
      if (!view) return;
      // A batch is a change stamp, refused or not: the revision moves, the pixels do not.
      assert.equal(page.revision, before.revision + 1);
      if (background) {
        assert.equal(colourAt(view, BLANK), background);
        assert.equal(colourAt(view, {x: 11, y: 10}), background);
      }
    });
  });
});

// The Deluxe Paint V script tool: its text, the interpreter state kept between calls, and a script
// of the corpus painting what its operation list paints through draw on another server, as
// ImageMagick compares the two view pictures.
describe('dpaint, commandes Deluxe Paint V', () => {
  const clients = [];
  async function connect() {
    const transport = new StdioClientTransport({
      command: pixoriaPath(),
      args: ['--mcp-stdio', '--headless'],
      env: {...process.env},
      stderr: 'pipe',
    });
    const client = new Client({name: 'essai-dpaint', version: '1.0.0'}, {capabilities: {}});
    await client.connect(transport);
    clients.push(client);
    return client;
  }
  after(async () => {
    for (const c of clients) await c.close();
  });
  const withoutTime = (text) => text.replace(/^(\d+ commande\(s\) en )\d+\.\d\d( ms)/, '$1…$2');

  it('répond une ligne de temps puis les réponses et les erreurs', async () => {
    const client = await connect();
    const result = await client.callTool(
        {name: 'dpaint', arguments: {script: 'RECT 20 20 60 40 FILL\nGETCOORD Y\nFOO'}});
    assert.equal(result.isError ?? false, false);
    assert.equal(result.content.length, 1);
    assert.equal(
        withoutTime(textOf(result)),
        '3 commande(s) en … ms\nGETCOORD Y → 0\nrc 18 · FOO : commande inconnue : FOO');
    await client.callTool({name: 'dpaint', arguments: {script: 'MOVETO 12 34'}});
    const again = await client.callTool(
        {name: 'dpaint', arguments: {script: 'GETCOORD Y', preview: true}});
    assert.equal(withoutTime(textOf(again)), '1 commande(s) en … ms\nGETCOORD Y → 34');
    assert.equal(again.content[1].type, 'image');
  });

  // On the start page (pal_lores) and on a pc page of the same size made by new_canvas.
  for (const mode of ['pal_lores', 'pc']) {
    it(`un script du corpus peint ce que peint sa liste d’opérations (${mode})`, async () => {
      const [byScript, byOps] = [await connect(), await connect()];
      if (mode !== 'pal_lores') {
        for (const client of [byScript, byOps]) {
          const made = await client.callTool(
              {name: 'new_canvas', arguments: {mode, width: 320, height: 256}});
          assert.equal(made.isError ?? false, false, textOf(made));
        }
      }
      const script = fixture('dpcmd/formes.rexx');
      const ran = await byScript.callTool({name: 'dpaint', arguments: {script}});
      assert.doesNotMatch(textOf(ran), /\nrc /);
      const ops = JSON.parse(fixture('dpcmd/formes.json'));
      const drawn = await byOps.callTool({name: 'draw', arguments: {ops}});
      assert.equal(drawn.isError ?? false, false, textOf(drawn));
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pixoria-dpaint-'));
      try {
        const files = [];
        for (const [client, name] of [[byScript, 'script.png'], [byOps, 'ops.png']]) {
          const view = await client.callTool({name: 'view', arguments: {}});
          const file = path.join(dir, name);
          fs.writeFileSync(file, Buffer.from(view.content[1].data, 'base64'));
          files.push(file);
        }
        const compared =
            spawnSync('compare-im6.q16', ['-metric', 'AE', ...files, 'null:'], {encoding: 'utf8'});
        assert.equal(compared.stderr.trim(), '0');
        assert.equal(compared.status, 0);
      } finally {
        fs.rmSync(dir, {recursive: true, force: true});
      }
    });
  }
});

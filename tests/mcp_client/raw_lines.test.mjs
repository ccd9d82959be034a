// The bytes a client reads from the server over a live pipe, without the SDK in between: one
// compact line per answer, written while the input stays open, the envelope's member order, the
// initialisation phase answered request by request, version negotiation and the `_meta` rules of
// the newer protocol.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {afterEach, describe, it} from 'node:test';

import {KNOWN_VERSIONS, pixoriaPath} from './support.mjs';

const WAIT_MS = 20000;
const META = {
  'io.modelcontextprotocol/protocolVersion': '2026-07-28',
  'io.modelcontextprotocol/clientCapabilities': {},
};
const META_ERROR = 'request _meta is missing or has malformed required fields: ';
const VERSION_KEY = 'io.modelcontextprotocol/protocolVersion';
const CAPS_KEY = 'io.modelcontextprotocol/clientCapabilities';

const request = (id, method, params) =>
    JSON.stringify({jsonrpc: '2.0', id, method, ...(params === undefined ? {} : {params})});
const initialize = (id, protocolVersion) => request(id, 'initialize', {
  protocolVersion,
  capabilities: {},
  clientInfo: {name: 'essai-brut', version: '1'},
});

const running = new Set();

// One server over pipes. Lines are read as raw text; `answer` writes and waits for the next line.
class Session {
  constructor() {
    this.child = spawn(pixoriaPath(), ['--mcp-stdio', '--headless'], {
      stdio: ['pipe', 'pipe', 'pipe'],
      env: process.env,
    });
    running.add(this);
    // A server that has ended makes later writes fail; the answers tell what went wrong.
    this.child.stdin.on('error', () => {});
    this.pending = Buffer.alloc(0);
    this.lines = [];
    this.waiters = [];
    this.stderr = '';
    this.child.stdout.on('data', (chunk) => {
      this.pending = Buffer.concat([this.pending, chunk]);
      let nl;
      while ((nl = this.pending.indexOf(0x0a)) >= 0) {
        this.lines.push(this.pending.subarray(0, nl));
        this.pending = this.pending.subarray(nl + 1);
      }
      this.wake();
    });
    this.child.stderr.on('data', (chunk) => (this.stderr += chunk));
    this.exited = new Promise(
        (resolve) => this.child.on(
            'close',
            (code, signal) => {
              this.closed = true;
              running.delete(this);
              this.wake();
              resolve({code, signal});
            }),
    );
  }
  wake() {
    for (const w of this.waiters.splice(0)) w();
  }
  write(bytes) {
    this.child.stdin.write(bytes);
  }
  // The next answer line, raw and decoded, with its envelope checked.
  async next() {
    const deadline = Date.now() + WAIT_MS;
    while (this.lines.length === 0) {
      if (this.closed) assert.fail(`le serveur s'est arrêté sans répondre : ${this.stderr}`);
      const left = deadline - Date.now();
      if (left <= 0) assert.fail('pas de réponse du serveur');
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => (clearTimeout(timer), resolve()));
      });
    }
    const bytes = this.lines.shift();
    const raw = bytes.toString('utf8');
    assert.ok(Buffer.from(raw, 'utf8').equals(bytes), 'réponse en UTF-8 invalide');
    assert.ok(!raw.includes('\r'), 'retour chariot dans la réponse');
    const message = JSON.parse(raw);
    assert.ok(isCompact(raw), 'réponse non compacte');
    checkEnvelope(message);
    return message;
  }
  async answer(line) {
    this.write(line + '\n');
    return this.next();
  }
  // Ends the input and gives the exit, standard error and the lines that were still unread.
  async end() {
    this.child.stdin.end();
    const exit = await this.exited;
    return {
      ...exit,
      stderr: this.stderr,
      unread: this.lines.length + (this.pending.length ? 1 : 0)
    };
  }
}

// No white space outside strings.
function isCompact(raw) {
  let inString = false;
  for (let i = 0; i < raw.length; i++) {
    const c = raw[i];
    if (inString) {
      if (c === '\\')
        i++;
      else if (c === '"')
        inString = false;
    } else if (c === '"') {
      inString = true;
    } else if (c === ' ' || c === '\t' || c === '\n') {
      return false;
    }
  }
  return true;
}

// jsonrpc, then id, then result or error; an answer without id only for an unreadable request.
function checkEnvelope(message) {
  const keys = Object.keys(message);
  if (keys[1] === 'id') {
    assert.equal(keys.length, 3, JSON.stringify(message));
    assert.ok(['result', 'error'].includes(keys[2]), JSON.stringify(message));
  } else {
    assert.deepEqual(keys, ['jsonrpc', 'error'], JSON.stringify(message));
    assert.deepEqual(message.error, {code: -32600, message: 'Invalid request'});
  }
  assert.equal(message.jsonrpc, '2.0');
  if (message.error) {
    const errorKeys = Object.keys(message.error);
    assert.deepEqual(errorKeys.slice(0, 2), ['code', 'message']);
    assert.ok(errorKeys.length === 2 || (errorKeys.length === 3 && errorKeys[2] === 'data'));
  }
}

const INVALID = {
  jsonrpc: '2.0',
  error: {code: -32600, message: 'Invalid request'}
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('lignes brutes sur les flux standard', () => {
  // Servers still running when a test ends (it failed midway) are stopped, so that the run ends.
  afterEach(() => {
    for (const s of running) s.child.kill('SIGKILL');
    running.clear();
  });

  it('répond ligne à ligne, entrée ouverte, quel que soit le découpage', async () => {
    const s = new Session();
    // Before initialisation a ping is answered at once, the input still open.
    assert.deepEqual(await s.answer(request('a', 'ping')), {jsonrpc: '2.0', id: 'a', result: {}});
    // A request written in pieces is read once it is whole.
    const init = initialize(1, '2025-06-18');
    for (const piece of [init.slice(0, 7), init.slice(7, 60), init.slice(60) + '\n']) {
      s.write(piece);
      await sleep(30);
    }
    const opened = await s.next();
    assert.equal(opened.id, 1);
    assert.equal(opened.result.protocolVersion, '2025-06-18');
    // Several lines in one write, CRLF, a byte-order mark and empty lines between them.
    s.write(`${request(2, 'ping')}\r\n\n\n\ufeff${request(3, 'ping')}\n`);
    assert.deepEqual([(await s.next()).id, (await s.next()).id], [2, 3]);
    // A long answer (the forty tools) comes as one line, far past a pipe's buffer.
    const list = await s.answer(request(4, 'tools/list'));
    assert.equal(list.result.tools.length, 40);
    // A multi-byte character split across two writes still makes one request.
    const call = Buffer.from(request(5, 'tools/call', {name: 'outil_é', arguments: {}}) + '\n');
    const cut = call.indexOf(Buffer.from('é')) + 1;
    s.write(call.subarray(0, cut));
    await sleep(30);
    s.write(call.subarray(cut));
    assert.deepEqual((await s.next()).error, {code: -32602, message: 'tool not found'});
    // The last bytes without a line feed are not a message.
    s.write(request(6, 'ping'));
    const end = await s.end();
    assert.deepEqual([end.code, end.stderr, end.unread], [0, '', 0]);
  });

  it('répond -32600 sans id au JSON qui n’est pas un message, se tait sinon', async () => {
    const s = new Session();
    await s.answer(initialize(1, '2025-11-25'));
    const cases = [
      ['42', INVALID],
      ['[]', INVALID],
      ['{"jsonrpc":"2.0","id":null,"method":"ping"}', INVALID],
      ['{"jsonrpc":"2.0","id":{"a":1},"method":"ping"}', INVALID],
      ['{"jsonrpc":"1.0","method":"foo/bar","id":5}', INVALID],
      ['{"jsonrpc":"2.0","id":7,"method":"ping","params":"x"}', INVALID],
      // Unanswered lines: the ping after each shows that nothing was written for it.
      ['pas du json', null],
      ['{"jsonrpc":"1.0","method":"foo/bar"}', null],
      ['{"jsonrpc":"2.0","method":"notifications/initialized"}', null],
      ['{"jsonrpc":"2.0","id":8,"result":{}}', null],
    ];
    let id = 100;
    for (const [line, expected] of cases) {
      s.write(line + '\n');
      if (expected) assert.deepEqual(await s.next(), expected, line);
      assert.deepEqual(
          await s.answer(request(++id, 'ping')), {jsonrpc: '2.0', id, result: {}}, line);
    }
    const end = await s.end();
    assert.deepEqual([end.code, end.stderr, end.unread], [0, '', 0]);
  });

  it('traite la phase d’initialisation requête par requête', async () => {
    const s = new Session();
    assert.deepEqual((await s.answer(request(1, 'tools/list'))).error, {
      code: -32602,
      message: `${META_ERROR}${VERSION_KEY}, ${CAPS_KEY}`,
    });
    const unknown = {[VERSION_KEY]: '2030-01-01', [CAPS_KEY]: {}};
    assert.deepEqual((await s.answer(request(2, 'tools/list', {_meta: unknown}))).error, {
      code: -32022,
      message: 'Unsupported protocol version',
      data: {requested: '2030-01-01', supported: KNOWN_VERSIONS},
    });
    const discovered = await s.answer(request(3, 'server/discover', {_meta: META}));
    assert.deepEqual(Object.keys(discovered.result), [
      'resultType',
      'supportedVersions',
      'capabilities',
      'instructions',
      'ttlMs',
      'cacheScope',
      '_meta',
    ]);
    assert.deepEqual(discovered.result.supportedVersions, KNOWN_VERSIONS);
    // Refused requests change nothing: initialize still opens the connection.
    const opened = await s.answer(initialize(4, '2025-03-26'));
    assert.deepEqual(
        Object.keys(opened.result),
        ['protocolVersion', 'capabilities', 'serverInfo', 'instructions']);
    assert.equal(opened.result.protocolVersion, '2025-03-26');
    const end = await s.end();
    assert.deepEqual([end.code, end.stderr], [0, '']);
  });

  it('s’arrête seul sur une notification ou une réponse avant initialize', async () => {
    const early = [
      '{"jsonrpc":"2.0","method":"notifications/initialized"}',
      '{"jsonrpc":"2.0","id":3,"result":{}}',
    ];
    for (const line of early) {
      const s = new Session();
      s.write(line + '\n');
      // The input stays open: the server ends on its own.
      const exit = await s.exited;
      assert.equal(exit.code, 0, line);
      assert.match(s.stderr, /^MCP : expect initialized request, but received: [^\n]*\n$/, line);
      assert.equal(s.lines.length, 0, line);
      s.child.stdin.destroy();
    }
    const s = new Session();
    const end = await s.end();
    assert.deepEqual([end.code, end.stderr], [0, 'MCP : connection closed: initialize request\n']);
  });

  it('négocie la version, et la connexion garde la version accordée', async () => {
    const cases = [
      ['2024-11-05', '2024-11-05'],
      ['2025-03-26', '2025-03-26'],
      ['2025-06-18', '2025-06-18'],
      ['2025-11-25', '2025-11-25'],
      ['2026-07-28', '2025-11-25'],
      ['1999-01-01', '2025-11-25'],
      ['2025-11-25x', '2025-11-25'],
    ];
    for (const [asked, granted] of cases) {
      const s = new Session();
      const opened = await s.answer(initialize(1, asked));
      assert.equal(opened.result.protocolVersion, granted, asked);
      // Granted an older version, the connection answers as the older protocol does.
      assert.deepEqual((await s.answer(request(2, 'ping'))).result, {}, asked);
      const list = await s.answer(request(3, 'tools/list'));
      assert.deepEqual(Object.keys(list.result), ['tools'], asked);
      assert.equal((await s.end()).code, 0);
    }
  });

  it('applique les règles de `_meta` du protocole récent', async () => {
    const s = new Session();
    await s.answer(initialize(1, '2025-06-18'));
    const call = (id, meta) =>
        request(id, 'tools/call', {name: 'undo', arguments: {}, ...(meta ? {_meta: meta} : {})});
    // The tool result keeps "resultType" only for the newer protocol, in first place.
    const older = await s.answer(call(2));
    const newer = await s.answer(call(3, META));
    assert.equal('resultType' in older.result, false);
    assert.deepEqual(Object.keys(newer.result), ['resultType', ...Object.keys(older.result)]);
    assert.equal(newer.result.resultType, 'complete');
    assert.deepEqual(newer.result.content, older.result.content);
    const cases = [
      [request(6, 'ping', {_meta: META}), {error: {code: -32601, message: 'ping'}}],
      [
        request(7, 'ping', {_meta: {[VERSION_KEY]: '2026-07-28'}}),
        {error: {code: -32602, message: META_ERROR + CAPS_KEY}}
      ],
      [
        request(8, 'ping', {_meta: {[VERSION_KEY]: '2026-07-28', [CAPS_KEY]: {roots: 5}}}),
        {error: {code: -32602, message: META_ERROR + CAPS_KEY}}
      ],
      [
        request(9, 'tools/list', {_meta: {[VERSION_KEY]: '2024-01-01'}}), {
          error: {
            code: -32022,
            message: 'Unsupported protocol version',
            data: {requested: '2024-01-01', supported: KNOWN_VERSIONS}
          }
        }
      ],
      [
        request(10, 'prompts/list', {_meta: META}),
        {result: {resultType: 'complete', ttlMs: 0, cacheScope: 'private', prompts: []}}
      ],
      [request(11, 'prompts/list'), {result: {prompts: []}}],
    ];
    for (const [line, expected] of cases) {
      const got = await s.answer(line);
      const {jsonrpc, id, ...rest} = got;
      assert.deepEqual(rest, expected, line);
      // Member order inside the answer too, not only its values.
      assert.equal(JSON.stringify(rest), JSON.stringify(expected), line);
    }
    const list = await s.answer(request(12, 'tools/list', {_meta: META}));
    assert.deepEqual(Object.keys(list.result), ['resultType', 'ttlMs', 'cacheScope', 'tools']);
    assert.equal(list.result.cacheScope, 'public');
    assert.equal((await s.end()).code, 0);
  });

  it('sert sans initialize une requête qui porte sa version, puis exige `_meta`', async () => {
    const s = new Session();
    const first = await s.answer(request(1, 'tools/list', {_meta: META}));
    assert.deepEqual(Object.keys(first.result), ['resultType', 'ttlMs', 'cacheScope', 'tools']);
    assert.deepEqual((await s.answer(request(2, 'tools/list'))).error, {
      code: -32602,
      message: `${META_ERROR}${VERSION_KEY}, ${CAPS_KEY}`,
    });
    assert.deepEqual((await s.answer(request(3, 'ping', {_meta: META}))).error, {
      code: -32601,
      message: 'ping',
    });
    assert.deepEqual((await s.end()).code, 0);
  });
});

// The window's program started by a host built on the official TypeScript SDK, with the README's
// line and the environment the SDK gives a server (HOME, LOGNAME, PATH, SHELL, TERM, USER, plus
// the display): the page changed through `draw`, then the host ends it the ways hosts do.
// SIGTERM brings the close question over the changed page, asked in the window itself (its
// whole text read back from the window's list of drawn controls); however the host goes on (its
// input closed, SIGKILL three seconds later, or the input closed alone, also while the box that
// says the window could not open is shown), within ten seconds no process of ours is left, no
// window of ours is on screen, and the host reads the end of the server's output (the SDK's
// transport closes).
//
// Under Xvfb (DISPLAY set), as CTest runs it beside its own server.
import {Client} from '@modelcontextprotocol/sdk/client/index.js';
import {getDefaultEnvironment, StdioClientTransport} from '@modelcontextprotocol/sdk/client/stdio.js';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {describe, it} from 'node:test';

import {pixoriaPath} from './support.mjs';

const QUIT = 'Des modifications ne sont pas enregistrées. Quitter quand même ?';
// Within this the program and all it started are gone and the output has ended.
const GONE_WITHIN_MS = 10000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `fn` until it gives a true value (returned) or the deadline passes (null).
async function waitFor(fn, ms, every = 100) {
  const until = Date.now() + ms;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() >= until) return null;
    await sleep(every);
  }
}

function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[0] !== 'Z';
  } catch {
    return false;
  }
}

// `pid` and every process below it, as /proc has them now.
function family(pid) {
  const parent = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const out = new Set([pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [child, up] of parent) {
      if (out.has(up) && !out.has(child)) {
        out.add(child);
        grew = true;
      }
    }
  }
  return out;
}

function windowsShown() {
  const found = spawnSync('xdotool', ['search', '--name', 'Orvanel Studio'], {encoding: 'utf8'});
  return found.stdout.split('\n').filter((l) => l.trim() !== '');
}

function drawnItems(file) {
  try {
    return fs.readFileSync(file, 'utf8').split('\n').map((l) => l.split(' ').slice(4).join(' '));
  } catch {
    return [];
  }
}

// The program under a host: started by the SDK's transport in the environment it gives, the
// handshake done and, once the window shows, the page changed by `draw`.
async function hosted(name, extra = {}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pixoria-hote-'));
  const items = path.join(work, 'items');
  const env = {...getDefaultEnvironment(), DISPLAY: process.env.DISPLAY,
               // Only the list of drawn controls (a test seam); no locale, no test answers.
               PIXORIA_TEST_ITEMS: items, ...extra};
  assert.ok(env.DISPLAY, 'a display to open the window on');
  const transport = new StdioClientTransport(
      {command: pixoriaPath(), args: ['--mcp-stdio'], env, stderr: 'pipe'});
  let stderr = '';
  transport.stderr?.on('data', (chunk) => stderr += chunk);
  const client = new Client({name, version: '1.0.0'});
  await client.connect(transport);
  const host = {transport, client, items, pid: transport.pid, ended: false, get stderr() {
    return stderr;
  }};
  const onclose = transport.onclose;
  transport.onclose = () => {
    host.ended = true;
    onclose?.();
  };
  if (extra.MESA_GL_VERSION_OVERRIDE) return host;
  assert.ok(await waitFor(() => drawnItems(items).includes('Image'), 180000),
            'the window shows its menus');
  const drawn = await client.callTool({name: 'draw', arguments: {ops: [
    {op: 'rect', x: 10, y: 10, w: 40, h: 30, color: 5, fill: true}]}});
  assert.ok(!drawn.isError, JSON.stringify(drawn));
  return host;
}

// Ends whatever is left of the run, so that a failure leaves nothing behind.
function cleanUp(pids) {
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

// What is wrong once the deadline has passed: none of it when everything of ours is gone.
async function leftOver(host, pids) {
  await waitFor(() => host.ended && [...pids].every((p) => !alive(p)) &&
                          windowsShown().length === 0,
                GONE_WITHIN_MS);
  const wrong = [];
  if (!host.ended) wrong.push('the host never read the end of the server\'s output');
  const left = [...pids].filter(alive);
  if (left.length > 0) wrong.push(`processes of ours left: ${left.join(' ')}`);
  const shown = windowsShown();
  if (shown.length > 0) wrong.push(`windows of ours on screen: ${shown.join(' ')}`);
  return wrong;
}

describe('the program ends with its host', {timeout: 600000}, () => {
  const cases = [
    {how: 'SIGTERM, then the input closed', term: true, end: 'input'},
    {how: 'SIGTERM, then SIGKILL 3 s later', term: true, end: 'kill'},
    {how: 'the input closed', term: false, end: 'input'},
    {how: 'the window could not open, then the input closed', glTooOld: true, end: 'input'},
  ];
  for (const c of cases) {
    it(c.how, async () => {
      // An OpenGL older than the window needs (Mesa's override) keeps the window from opening.
      const host = await hosted('hote-' + c.end, c.glTooOld ? {MESA_GL_VERSION_OVERRIDE: '1.5'} : {});
      let pids = family(host.pid);
      const wrong = [];
      try {
        if (c.glTooOld) {
          // The window cannot open: the reason on standard error, and a box where one shows.
          const said = await waitFor(() => host.stderr.includes('fenêtre : '), 60000);
          const box = await waitFor(() => windowsShown().length > 0, 60000);
          pids = new Set([...pids, ...family(host.pid)]);
          if (!said) wrong.push('no reason on standard error');
          if (!box) wrong.push('no box says the window could not open');
        }
        if (c.term) {
          process.kill(host.pid, 'SIGTERM');
          const asked = await waitFor(
              () => drawnItems(host.items).includes('question:' + QUIT), 60000);
          // Whatever showed the question, everything it started counts.
          pids = new Set([...pids, ...family(host.pid)]);
          if (!asked) wrong.push('no close question in the window, its text whole, after SIGTERM');
          if (!alive(host.pid)) wrong.push('the program ended at SIGTERM over a changed page');
        }
        if (c.end === 'kill') {
          // The host's own wait between its two signals.
          await sleep(3000);
          pids = new Set([...pids, ...family(host.pid)]);
          process.kill(host.pid, 'SIGKILL');
        } else {
          // The SDK's own ending: the input closed first, signals only after it waited.
          await host.transport.close();
        }
        wrong.push(...await leftOver(host, pids));
        assert.deepEqual(wrong, [], c.how);
      } finally {
        cleanUp([...pids].filter(alive));
        if (!host.ended) console.log(host.stderr.slice(-3000));
      }
    });
  }
});

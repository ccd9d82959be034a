// What both client tests share: where the server and the fixtures are, and the JSON Schema
// validator of the SDK's own Ajv, in its draft 2020-12 flavour.
import fs from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '..', '..');

// The executable under test, given by CTest (PIXORIA_EXE) or on the command line after `--`.
export function pixoriaPath() {
  const dashes = process.argv.indexOf('--');
  const exe = process.env.PIXORIA_EXE ?? (dashes >= 0 ? process.argv[dashes + 1] : undefined);
  if (!exe || !fs.existsSync(exe)) {
    throw new Error(`exécutable pixoria introuvable (PIXORIA_EXE=${exe ?? ''})`);
  }
  return exe;
}

export function fixture(name) {
  return fs.readFileSync(path.join(sourceDir, 'tests', 'fixtures', name), 'utf8');
}

export const KNOWN_VERSIONS =
    ['2024-11-05', '2025-03-26', '2025-06-18', '2025-11-25', '2026-07-28'];

// Ajv is resolved from the SDK's own folder so that the version the SDK runs with is the one used.
const sdkRequire = createRequire(
    path.join(here, 'node_modules', '@modelcontextprotocol', 'sdk', 'package.json'),
);

// The integer formats that the generated schemas carry, checked for what they promise.
const INTEGER_FORMATS = {
  uint8: [0, 255],
  uint16: [0, 65535],
  uint32: [0, 4294967295],
  uint64: [0, Number.MAX_VALUE],
  uint: [0, Number.MAX_VALUE],
  int32: [-2147483648, 2147483647],
};

// A strict draft 2020-12 Ajv (unknown keywords and formats are faults), with the SDK's formats.
export function makeAjv2020() {
  const Ajv2020 = sdkRequire('ajv/dist/2020').default;
  const formats = sdkRequire('ajv-formats');
  const addFormats = formats.default ?? formats;
  const ajv = new Ajv2020({strict: true, validateFormats: true, allErrors: true});
  addFormats(ajv);
  for (const [name, [lo, hi]] of Object.entries(INTEGER_FORMATS)) {
    ajv.addFormat(
        name, {type: 'number', validate: (n) => Number.isInteger(n) && n >= lo && n <= hi});
  }
  ajv.addFormat('float', {type: 'number', validate: (n) => Number.isFinite(n)});
  ajv.addFormat('double', {type: 'number', validate: (n) => Number.isFinite(n)});
  return ajv;
}

// A small PNG reader for the pictures the server answers: it checks the signature, every chunk's
// CRC and the header, then inflates and unfilters 8-bit RGBA rows so that pixels can be compared.
import {inflateSync} from 'node:zlib';

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// zlib.crc32 only came with Node 22: the table is built here.
const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Returns { width, height, bitDepth, colorType, interlace, rgba } or throws with the fault found.
export function decodePng(bytes) {
  const buf = Buffer.from(bytes);
  if (buf.length < 8 || !buf.subarray(0, 8).equals(SIGNATURE)) {
    throw new Error('signature PNG absente');
  }
  let offset = 8;
  let header = null;
  const idat = [];
  let ended = false;
  while (offset < buf.length) {
    if (offset + 12 > buf.length) throw new Error(`bloc tronqué à l'octet ${offset}`);
    const length = buf.readUInt32BE(offset);
    const type = buf.toString('latin1', offset + 4, offset + 8);
    if (offset + 12 + length > buf.length) throw new Error(`bloc ${type} tronqué`);
    const body = buf.subarray(offset + 8, offset + 8 + length);
    const crc = buf.readUInt32BE(offset + 8 + length);
    if (crc32(buf.subarray(offset + 4, offset + 8 + length)) !== crc) {
      throw new Error(`CRC faux dans le bloc ${type}`);
    }
    if (header === null && type !== 'IHDR') throw new Error('le premier bloc n’est pas IHDR');
    if (type === 'IHDR') {
      header = {
        width: body.readUInt32BE(0),
        height: body.readUInt32BE(4),
        bitDepth: body[8],
        colorType: body[9],
        interlace: body[12],
      };
    } else if (type === 'IDAT') {
      idat.push(body);
    } else if (type === 'IEND') {
      ended = true;
      offset += 12 + length;
      break;
    }
    offset += 12 + length;
  }
  if (!ended) throw new Error('bloc IEND absent');
  if (offset !== buf.length) throw new Error('octets après IEND');
  if (header.bitDepth !== 8 || header.colorType !== 6 || header.interlace !== 0) {
    throw new Error(
        `attendu RGBA 8 bits non entrelacé, lu profondeur ${header.bitDepth}, type ${
            header.colorType}, ` +
            `entrelacement ${header.interlace}`,
    );
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = header.width * 4;
  if (raw.length !== (stride + 1) * header.height) {
    throw new Error(`données de ${raw.length} octets pour ${header.width}x${header.height}`);
  }
  const rgba = Buffer.alloc(stride * header.height);
  for (let y = 0; y < header.height; y++) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = y * stride;
    for (let i = 0; i < stride; i++) {
      const a = i >= 4 ? rgba[row + i - 4] : 0;
      const b = y > 0 ? rgba[row - stride + i] : 0;
      const c = i >= 4 && y > 0 ? rgba[row - stride + i - 4] : 0;
      let v;
      switch (filter) {
        case 0:
          v = src[i];
          break;
        case 1:
          v = src[i] + a;
          break;
        case 2:
          v = src[i] + b;
          break;
        case 3:
          v = src[i] + ((a + b) >> 1);
          break;
        case 4:
          v = src[i] + paeth(a, b, c);
          break;
        default:
          throw new Error(`filtre de ligne ${filter} inconnu`);
      }
      rgba[row + i] = v & 0xff;
    }
  }
  return {...header, rgba};
}

// The colour of one picture pixel as "#rrggbbaa".
export function pixelHex(png, x, y) {
  const i = (y * png.width + x) * 4;
  return '#' +
      [...png.rgba.subarray(i, i + 4)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

// True when every pixel of the kx×ky block of page pixel (px, py) has one colour.
export function blockIsSolid(png, px, py, kx, ky) {
  const first = pixelHex(png, px * kx, py * ky);
  for (let y = py * ky; y < (py + 1) * ky; y++) {
    for (let x = px * kx; x < (px + 1) * kx; x++)
      if (pixelHex(png, x, y) !== first) return false;
  }
  return true;
}

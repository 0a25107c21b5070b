// Reading what a simulated device received: the harness's `wire` control line gives
// every 65-byte output report as hex. Device packets are framed as id, big-endian
// 16-bit length, payload, spread over reports (byte 0 the report id, further reports
// marked 0xFE in byte 1); bootloader reports carry a command, a length, a
// little-endian offset and up to 60 image bytes.

/** @param {string} hex */
export const bytes = (hex) => Uint8Array.from(hex.match(/../g) ?? [], (h) => parseInt(h, 16))

/** @typedef {{ id: number, data: Uint8Array }} Packet */

/** Reassembles the packets of a keypad or the keyboard from its output reports. */
/** @param {string[]} reports @returns {Packet[]} */
export function packets(reports) {
  const out = []
  let i = 0
  while (i < reports.length) {
    const first = bytes(reports[i++])
    if (first.length !== 65) throw new Error(`a report of ${first.length} bytes`)
    if (first[1] === 0xfe) throw new Error(`continuation report without its first report at ${i - 1}`)
    const length = (first[2] << 8) | first[3]
    const data = new Uint8Array(length)
    let got = Math.min(length, 61)
    data.set(first.subarray(4, 4 + got))
    while (got < length) {
      const next = bytes(reports[i++] ?? '')
      if (next[1] !== 0xfe) throw new Error(`packet ${first[1]} ends after ${got} of ${length} bytes`)
      const take = Math.min(length - got, 63)
      data.set(next.subarray(2, 2 + take), got)
      got += take
    }
    out.push({ id: first[1], data })
  }
  return out
}

/** The packet ids in order, acknowledgements left out (one-byte packets carrying a reply's id). */
/** @param {Packet[]} list */
export const requestIds = (list) => list.filter((p) => !isAck(p)).map((p) => p.id)
const REPLY_IDS = new Set([1, 2, 3, 100, 101, 108])
/** @param {Packet} p */
const isAck = (p) => p.data.length === 1 && REPLY_IDS.has(p.id)

/** Packet ids of the keypads and the keyboard that the journeys look for. */
export const ID = {
  Ping: 3,
  GetFirmwareVersion: 7,
  GetDeviceName: 8,
  Debug: 11,
  GetStatus: 16,
  GetKeyConfig: 100,
  GetLightConfig: 101,
  SetKeyConfig: 102,
  SetLightConfig: 103,
  SaveKeyConfig: 104,
  SaveLightConfig: 105,
}

/** Decodes the first CBOR item of `data` (definite lengths: what the host sends); trailing bytes are ignored. */
/** @param {Uint8Array} data @returns {any} */
export function cbor(data) {
  let at = 0
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength)
  const argument = (info) => {
    if (info < 24) return info
    if (info === 24) return data[at++]
    if (info === 25) return ((at += 2), view.getUint16(at - 2))
    if (info === 26) return ((at += 4), view.getUint32(at - 4))
    if (info === 27) return ((at += 8), Number(view.getBigUint64(at - 8)))
    throw new Error(`unsupported CBOR length ${info} at ${at}`)
  }
  const item = () => {
    const initial = data[at++]
    if (initial === undefined) throw new Error('CBOR ends early')
    const major = initial >> 5
    const info = initial & 31
    if (major === 7) {
      if (info === 20) return false
      if (info === 21) return true
      if (info === 22) return null
      throw new Error(`unsupported CBOR simple value ${info}`)
    }
    const n = argument(info)
    switch (major) {
      case 0:
        return n
      case 1:
        return -1 - n
      case 2:
        return ((at += n), data.slice(at - n, at))
      case 3:
        return ((at += n), new TextDecoder().decode(data.subarray(at - n, at)))
      case 4:
        return Array.from({ length: n }, item)
      case 5: {
        const map = {}
        for (let k = 0; k < n; k++) {
          const key = item()
          map[String(key)] = item()
        }
        return map
      }
      default:
        throw new Error(`unsupported CBOR major type ${major}`)
    }
  }
  return item()
}

/** The CBOR payloads of the packets with this id, decoded. */
/** @param {Packet[]} list @param {number} id */
export const records = (list, id) => list.filter((p) => p.id === id).map((p) => cbor(p.data))

/** @typedef {{ command: number, offset: number, data: Uint8Array }} BootReport */

export const BOOT = { Program: 0x80, Erase: 0x81, Verify: 0x82, End: 0x83 }

/** The bootloader's command reports. */
/** @param {string[]} reports @returns {BootReport[]} */
export function bootReports(reports) {
  return reports.map((hex) => {
    const r = bytes(hex)
    const n = r[1] === BOOT.End ? 0 : r[2]
    return { command: r[1], offset: r[3] | (r[4] << 8), data: r.slice(5, 5 + n) }
  })
}

/** The image bytes carried by one phase's chunks, laid out by their offsets. */
/** @param {BootReport[]} reports @param {number} command */
export function image(reports, command) {
  const chunks = reports.filter((r) => r.command === command)
  const length = chunks.reduce((end, r) => Math.max(end, r.offset + r.data.length), 0)
  const out = new Uint8Array(length)
  for (const r of chunks) out.set(r.data, r.offset)
  return out
}

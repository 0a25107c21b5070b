// Small helpers shared by the views.
import { hasMessage, type Translate } from './i18n'
import type { Rgb } from './types'

/** The text of a failed command's error: the message of `data`, else of `type`, else the raw text. */
export function error_text(t: Translate, e: unknown): string {
  // A text that is not a key is shown unchanged (and never parsed as a message).
  const msg = (key: string) => (hasMessage(key) ? t(key) : key)
  if (e !== null && typeof e === 'object') {
    const { data, type } = e as { data?: unknown; type?: unknown }
    if (typeof data === 'string' && data !== '') return msg(data)
    if (typeof type === 'string' && type !== '') return msg(type)
  }
  // A failure in another form than the error object: shown as it is, and logged.
  console.warn(e)
  if (typeof e === 'string') return e
  if (e instanceof Error) return e.message
  try {
    return JSON.stringify(e) ?? String(e)
  } catch {
    return String(e)
  }
}

/** "#RRGGBB" (hash optional, either case) to a colour; anything else is black. */
export function hex_to_rgb(text: string): Rgb {
  const m = /^#?([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/.exec(text ?? '')
  if (!m) return { red: 0, green: 0, blue: 0 }
  return { red: parseInt(m[1], 16), green: parseInt(m[2], 16), blue: parseInt(m[3], 16) }
}

/** A colour to "#RRGGBB", upper case, each component rounded first. */
export function rgb_to_hex(c: Rgb): string {
  const h = (v: number) => pad_hex_byte(Math.round(v).toString(16).toUpperCase())
  return `#${h(c.red)}${h(c.green)}${h(c.blue)}`
}

export function pad_hex_byte(hex: string): string {
  return hex.length === 1 ? `0${hex}` : hex
}

/** The names of a list of key codes, None (0) left out, joined by " + "; `none` when none is left. */
export function key_combo_text(codes: number[], nameOf: (code: number) => string, none = '无'): string {
  const names = codes.filter((c) => c !== 0).map(nameOf)
  return names.length ? names.join(' + ') : none
}

/** LCtrl (224) to RGui (231). */
export function is_modifier(code: number): boolean {
  return code >= 224 && code <= 231
}

export function array_equal<T>(a: readonly T[] | null | undefined, b: readonly T[] | null | undefined): boolean {
  if (a === b) return true
  if (!a || !b || a.length !== b.length) return false
  return a.every((v, i) => v === b[i])
}

/** The most frequent value; on a tie the value that reached the top count last wins. */
export function most_common<T>(list: readonly T[]): T | undefined {
  const counts = new Map<T, number>()
  let best: T | undefined
  let top = 0
  for (const v of list) {
    const n = (counts.get(v) ?? 0) + 1
    counts.set(v, n)
    if (n >= top) {
      top = n
      best = v
    }
  }
  return best
}

/** Cuts an array into consecutive slices of the given lengths. */
export function split_by_lengths<T>(list: readonly T[], lengths: readonly number[]): T[][] {
  const out: T[][] = []
  let at = 0
  for (const n of lengths) {
    out.push(list.slice(at, at + n))
    at += n
  }
  return out
}

/** Local time as year-month-day-hour-minute, no leading zeros. */
export function timestamp_text(d: Date = new Date()): string {
  return [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes()].join('-')
}

export const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms))

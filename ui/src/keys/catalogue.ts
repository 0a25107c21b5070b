import type { KeyValue } from '@/types'

export type { KeyValue }

/** Names of the icons some entries show instead of their text. */
export type CatalogueIcon =
  'left' | 'down' | 'up' | 'right' | 'next' | 'previous' | 'stop' | 'play' | 'mute' | 'volume_up' | 'volume_down'

export interface CatalogueEntry {
  /** The text shown on the key, also the tooltip of an icon entry. */
  label: string
  value: KeyValue
  icon?: CatalogueIcon
}

export interface CatalogueGroup {
  /** Also the message key of the group's title. */
  name: 'BasicKeys' | 'ExtendedKeys' | 'FunctionKeys' | 'MediaKeys' | 'MouseKeys'
  entries: CatalogueEntry[]
}

const kb = (label: string, c: number): CatalogueEntry => ({ label, value: { t: 'Keyboard', c } })

function basicKeys(): CatalogueEntry[] {
  const out: CatalogueEntry[] = []
  for (let i = 0; i < 26; i++) out.push(kb(String.fromCharCode(65 + i), 4 + i))
  for (let d = 1; d <= 9; d++) out.push(kb(String(d), 29 + d))
  out.push(kb('0', 39))
  const marks: [string, number][] = [
    ['-', 45],
    ['=', 46],
    ['[', 47],
    [']', 48],
    ['\\', 49],
    ['#', 50],
    [';', 51],
    ["'", 52],
    ['`', 53],
    [',', 54],
    ['.', 55],
    ['/', 56],
  ]
  for (const [l, c] of marks) out.push(kb(l, c))
  return out
}

function extendedKeys(): CatalogueEntry[] {
  const arrow = (label: string, c: number, icon: CatalogueIcon): CatalogueEntry => ({
    ...kb(label, c),
    icon,
  })
  const out: CatalogueEntry[] = [
    kb('Esc', 41),
    kb('Enter', 40),
    kb('Caps', 57),
    kb('Backspace', 42),
    kb('Tab', 43),
    kb('Space', 44),
    kb('Ins', 73),
    kb('Home', 74),
    kb('PgUp', 75),
    kb('PgDn', 78),
    kb('Del', 76),
    kb('End', 77),
    kb('LCtrl', 224),
    kb('LShift', 225),
    kb('LAlt', 226),
    kb('Meta', 227),
    kb('RCtrl', 228),
    kb('RShift', 229),
    kb('RAlt', 230),
    kb('PScreen', 70),
    arrow('←', 80, 'left'),
    arrow('↓', 81, 'down'),
    arrow('↑', 82, 'up'),
    arrow('→', 79, 'right'),
  ]
  for (let f = 1; f <= 12; f++) out.push(kb('F' + f, 57 + f))
  out.push(kb('Num /', 84), kb('Num *', 85), kb('Num -', 86), kb('Num +', 87), kb('Num Enter', 88))
  for (let d = 1; d <= 9; d++) out.push(kb('Num ' + d, 88 + d))
  // "Num (" and "Num )" (182, 183) are not offered: the device's key codes stop at 164
  // below the modifiers, so a layer holding them could never be sent.
  out.push(kb('Num 0', 98), kb('Num .', 99), kb('Num =', 103), kb('Num ,', 133))
  out.push(kb('IntlRo', 135), kb('IntlYen', 125))
  return out
}

const media = (label: string, c: number, icon: CatalogueIcon): CatalogueEntry => ({
  label,
  value: { t: 'Media', c },
  icon,
})

/** The values a key of the keyboard can be given, in the order the binding view shows them. */
export const key_catalogue: readonly CatalogueGroup[] = [
  { name: 'BasicKeys', entries: basicKeys() },
  { name: 'ExtendedKeys', entries: extendedKeys() },
  {
    name: 'FunctionKeys',
    entries: [
      { label: 'Fn', value: { t: 'Custom', c: 1 } },
      { label: 'Win Lock', value: { t: 'Custom', c: 2 } },
    ],
  },
  {
    name: 'MediaKeys',
    entries: [
      media('⏭', 181, 'next'),
      media('⏮', 182, 'previous'),
      media('⏹', 183, 'stop'),
      media('⏯', 205, 'play'),
      media('🔇', 226, 'mute'),
      media('🔊', 233, 'volume_up'),
      media('🔉', 234, 'volume_down'),
    ],
  },
  {
    name: 'MouseKeys',
    entries: [
      { label: 'Mouse L', value: { t: 'Mouse', c: 1 } },
      { label: 'Mouse R', value: { t: 'Mouse', c: 2 } },
      { label: 'Mouse M', value: { t: 'Mouse', c: 3 } },
    ],
  },
]

export function sameValue(a: KeyValue | null | undefined, b: KeyValue | null | undefined): boolean {
  if (!a || !b || a.t !== b.t) return false
  return a.t === 'None' || a.c === (b as { c: number }).c
}

/** The first catalogue entry with this value, or undefined (None and unknown values). */
export function catalogueEntry(value: KeyValue | null | undefined): CatalogueEntry | undefined {
  if (!value || value.t === 'None') return undefined
  for (const g of key_catalogue) for (const e of g.entries) if (sameValue(e.value, value)) return e
  return undefined
}

/** The label of a key value; empty for None and for values outside the catalogue. */
export function catalogue_label(value: KeyValue | null | undefined): string {
  return catalogueEntry(value)?.label ?? ''
}

/** One entry of a keypad row; an entry without name is an invisible spacer. */
export interface LayoutEntry {
  name?: string
  width: number
  index?: number
}

export const keypad_layout_4k: LayoutEntry[][] = [
  [
    { name: 'Z', width: 1, index: 0 },
    { name: 'X', width: 1, index: 1 },
    { name: '.', width: 1, index: 2 },
    { width: 0.5 },
    { name: 'Esc', width: 1, index: 3 },
  ],
]

export const keypad_layout_3k: LayoutEntry[][] = [
  [
    { name: 'Z', width: 1, index: 0 },
    { name: 'X', width: 1, index: 1 },
    { name: '.', width: 1, index: 2 },
  ],
]

/** The 3-key keypad's side button is addressed as key -1. */
export const SIDE_BUTTON = -1
export const SIDE_BUTTON_WIDTH = 0.75

/** Key sizes in pixels of one view. */
export interface KeySize {
  height: number
  width: number
  margin: number
  font: number
}
export const KEYPAD_KEY_SIZE: KeySize = { height: 55, width: 55, margin: 4, font: 15 }
export const BOARD_KEY_SIZE: KeySize = { height: 55, width: 55, margin: 2, font: 15 }

/** Outer size of a key cap of `units` keys in one direction. */
export function capPx(units: number, unit_px: number, margin: number): number {
  return units * unit_px - 2 * margin
}

/** Inline style of a key cap `width` by `height` keys large. */
export function capStyle(width: number, height: number, size: KeySize) {
  return {
    width: capPx(width, size.width, size.margin) + 'px',
    height: capPx(height, size.height, size.margin) + 'px',
    margin: size.margin + 'px',
    fontSize: size.font + 'px',
  }
}

/** Keys per row of the 64-key board. */
export const board_rows: readonly number[] = [14, 14, 13, 14, 9]

/** Width of each of the 64 keys in key units; every row sums to 15. */
export const board_key_widths: readonly number[] = [
  ...Array(13).fill(1),
  2,
  1.5,
  ...Array(12).fill(1),
  1.5,
  1.75,
  ...Array(11).fill(1),
  2.25,
  2,
  ...Array(13).fill(1),
  1.25,
  1.25,
  1.25,
  6.25,
  ...Array(5).fill(1),
]

/** The key indexes of each board row. */
export function boardRowIndexes(): number[][] {
  const out: number[][] = []
  let next = 0
  for (const n of board_rows) {
    out.push(Array.from({ length: n }, (_, i) => next + i))
    next += n
  }
  return out
}

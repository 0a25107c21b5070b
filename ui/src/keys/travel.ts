/** The travel values of one key as the settings views edit them. */
export interface TravelValues {
  press_percentage: number
  release_percentage: number
  dead_zone: number
}

export interface BoardKeyValues extends TravelValues {
  release_dead_zone: number
  rt_enabled: boolean
}

/**
 * Keypad values, in device units, that may leave a key firing on its own: such a sync is
 * sent but not stored until the user has checked it.
 */
export function keypadRisky(keys: readonly TravelValues[]): boolean {
  return keys.some((k) => k.dead_zone < 5 || k.press_percentage < 3 || k.release_percentage < 3)
}

/** The same test for the keyboard, on its page values (half the device units). */
export function boardRisky(keys: readonly TravelValues[]): boolean {
  return keys.some((k) => k.dead_zone < 3 || k.press_percentage < 2 || k.release_percentage < 2)
}

/** Copies the travel values of key `from` into every other key. */
export function applyToAll(keys: TravelValues[], from: number): void {
  const src = keys[from]
  if (!src) return
  for (const k of keys) {
    if (k === src) continue
    k.dead_zone = src.dead_zone
    k.press_percentage = src.press_percentage
    k.release_percentage = src.release_percentage
  }
}

const SHARED = ['press_percentage', 'release_percentage', 'dead_zone', 'release_dead_zone'] as const

/**
 * The values the travel form shows for a selection: per field the most common value over
 * the selected keys; null when nothing is selected.
 */
export function shown_key_config(
  keys: readonly BoardKeyValues[],
  selected: readonly number[],
  most_common: (values: number[]) => number | undefined,
): BoardKeyValues | null {
  if (selected.length === 0) return null
  const out = { rt_enabled: true } as BoardKeyValues
  for (const f of SHARED) out[f] = most_common(selected.map((i) => keys[i][f])) ?? 0
  return out
}

/** Writes the shown values into every selected key; `rt_enabled` stays the key's own. */
export function writeShown(keys: BoardKeyValues[], selected: readonly number[], shown: BoardKeyValues): void {
  for (const i of selected) for (const f of SHARED) keys[i][f] = shown[f]
}

/** The reading of a key in the debug view: percent, or millimetres of the total travel. */
export function debugReading(percentage: number, travel_mode: number, total_mm: number): string {
  const v = travel_mode === 1 ? (percentage / 100) * total_mm : percentage
  return v === 100 ? '100' : v.toFixed(2)
}

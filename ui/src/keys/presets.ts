/** What the list operations need of a preset. */
export interface NamedPreset {
  name: string
}

/**
 * Operations on the page's preset list. Rows are addressed by position: two presets may
 * carry one id (a file imported twice), and each stays a row of its own.
 */
export function addPreset<P extends NamedPreset>(list: P[], p: P): void {
  list.push(p)
}

/** Gives row `at` the new name; an empty text keeps the old one. Answers whether it changed. */
export function renamePreset(list: NamedPreset[], at: number, name: string): boolean {
  if (name === '' || !list[at]) return false
  list[at].name = name
  return true
}

export function deletePreset(list: unknown[], at: number): boolean {
  if (at < 0 || at >= list.length) return false
  list.splice(at, 1)
  return true
}

export function presetName(timestamp: string): string {
  return 'preset-' + timestamp
}

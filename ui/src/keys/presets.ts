/** A keyboard preset as the native side makes and reads it. */
export interface DevicePreset {
  id: string
  name: string
  device: { device_name: string; serial_number: string | null }
  config: { key_layers: unknown[] | null; key_configs: unknown[] | null }
}

/**
 * Operations on the page's preset list. Rows are addressed by position: two presets may
 * carry one id (a file imported twice), and each stays a row of its own.
 */
export function add_preset(list: DevicePreset[], p: DevicePreset): void {
  list.push(p)
}

/** Gives row `at` the new name; an empty text keeps the old one. Answers whether it changed. */
export function rename_preset(list: DevicePreset[], at: number, name: string): boolean {
  if (name === '' || !list[at]) return false
  list[at].name = name
  return true
}

export function delete_preset(list: DevicePreset[], at: number): boolean {
  if (at < 0 || at >= list.length) return false
  list.splice(at, 1)
  return true
}

export function preset_name(timestamp: string): string {
  return 'preset-' + timestamp
}

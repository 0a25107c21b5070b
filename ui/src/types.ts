// Records exchanged with the native side, as JSON: the command schema's records, made from
// the native record bindings (schema/schema.ts).
import type { KbDevice } from './schema/schema'

export type {
  DebugValue3k,
  DeviceInfo,
  DeviceInfoSerdi,
  DevicePreset,
  DevicePresetConfig,
  DevicePresetInfo,
  DeviceStatus,
  KbDevice,
  KbKeyConfig,
  Key3k,
  Key4k,
  KeyHallConfig,
  KeypadKey,
  KeypadKeyConfig,
  KeypadLight,
  KeyRTStatus,
  Light3k,
  Light4k,
  Rgb,
  Version,
} from './schema/schema'

/** What one keyboard key does in one layer. */
export type KeyValue = KbDevice['normal_layer'][number]

/** The error object of a failed command, or the shell's refusal text. */
export type CommandError = { type: string; data?: string } | string

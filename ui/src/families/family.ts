// What the page knows about one device family: its kind (the suffix of its commands), the
// name it is listed under, its commands, its settings view, the conversions of store
// `device` it uses and what it can do. The views, the stores and the start-up ask the
// family instead of testing the kind.
import { defineAsyncComponent, type Component } from 'vue'
import * as cmd from '@/commands'
import type * as conv from '@/stores/conversions'
import type { LIGHTING_MODES } from '@/schema/schema'
import type { DeviceInfo, DeviceStatus, KbDevice, KeypadKey, KeypadLight, KeyRTStatus } from '@/types'

/** The suffix of a family's commands. */
export type FamilyKind = KeypadKind | 'kb'
/** The keypads' suffixes: the families with lighting modes in the command schema. */
export type KeypadKind = keyof typeof LIGHTING_MODES

type Wrappers = typeof cmd
type Wrapper<N extends string> = N extends keyof Wrappers ? Wrappers[N] : never

/** The commands every family has, by their names without the family's suffix. */
export type CommonCommandsOf<K extends FamilyKind> = {
  connect: Wrapper<`connect_${K}`>
  get_device_info: Wrapper<`get_device_info_${K}`>
  get_device_status: Wrapper<`get_device_status_${K}`>
  get_firmware_version: Wrapper<`get_firmware_${K}_version`>
  get_raw_config: Wrapper<`get_raw_config_${K}`>
  check_raw_config: Wrapper<`check_raw_config_${K}`>
  save_raw_config: Wrapper<`save_raw_config_${K}`>
  get_default_key_config: Wrapper<`get_default_key_config_${K}`>
  get_key_config: Wrapper<`get_key_config_${K}`>
  set_key_config: Wrapper<`set_key_config_${K}`>
  save_key_config: Wrapper<`save_key_config_${K}`>
}

/** The lighting record's commands of a keypad. */
export type LightCommandsOf<K extends KeypadKind> = {
  get_default_light_config: Wrapper<`get_default_light_config_${K}`>
  get_light_config: Wrapper<`get_light_config_${K}`>
  set_light_config: Wrapper<`set_light_config_${K}`>
  save_light_config: Wrapper<`save_light_config_${K}`>
}

/** The family's command wrappers, picked by its suffix. */
export function commonCommands<K extends FamilyKind>(kind: K): CommonCommandsOf<K> {
  return {
    connect: cmd[`connect_${kind}` as const],
    get_device_info: cmd[`get_device_info_${kind}` as const],
    get_device_status: cmd[`get_device_status_${kind}` as const],
    get_firmware_version: cmd[`get_firmware_${kind}_version` as const],
    get_raw_config: cmd[`get_raw_config_${kind}` as const],
    check_raw_config: cmd[`check_raw_config_${kind}` as const],
    save_raw_config: cmd[`save_raw_config_${kind}` as const],
    get_default_key_config: cmd[`get_default_key_config_${kind}` as const],
    get_key_config: cmd[`get_key_config_${kind}` as const],
    set_key_config: cmd[`set_key_config_${kind}` as const],
    save_key_config: cmd[`save_key_config_${kind}` as const],
  } as CommonCommandsOf<K>
}

/** A keypad's lighting commands, picked by its suffix. */
export function lightCommands<K extends KeypadKind>(kind: K): LightCommandsOf<K> {
  return {
    get_default_light_config: cmd[`get_default_light_config_${kind}` as const],
    get_light_config: cmd[`get_light_config_${kind}` as const],
    set_light_config: cmd[`set_light_config_${kind}` as const],
    save_light_config: cmd[`save_light_config_${kind}` as const],
  } as LightCommandsOf<K>
}

/** The key record a family exchanges. */
export type KeyRecord = KeypadKey | KbDevice
/** The lighting record a keypad exchanges. */
export type LightRecord = KeypadLight

// The shape in which the shared flows see any family's commands (methods, so that each
// family's own record types fit).
export interface CommonCommands {
  connect(): Promise<boolean>
  get_device_info(): Promise<DeviceInfo>
  get_device_status(): Promise<DeviceStatus>
  get_firmware_version(): Promise<string>
  get_raw_config(): Promise<string>
  check_raw_config(config: string): Promise<boolean>
  save_raw_config(config: string): Promise<null>
  get_default_key_config(): Promise<KeyRecord>
  get_key_config(): Promise<KeyRecord>
  set_key_config(config: KeyRecord): Promise<null>
  save_key_config(): Promise<null>
}

export interface LightCommands {
  get_default_light_config(): Promise<LightRecord>
  get_light_config(): Promise<LightRecord>
  set_light_config(config: LightRecord): Promise<null>
  save_light_config(): Promise<null>
}

/** A conversion of store `device`, by its name. */
export type ConversionName = Extract<keyof typeof conv, `store_${string}` | `extract_${string}`>

/** The store and extract conversions of one record. */
export interface RecordConversions {
  store: ConversionName
  extract: ConversionName
}

/** One reading of a keypad's live values: its keys, and its side button where it has one. */
export interface LiveReading {
  rows: KeyRTStatus[]
  sideButton?: number
}

/** What a family can do; an action that is absent is one the family does not have. */
export interface Abilities {
  /** The lighting record and its commands. */
  lighting?: LightCommands
  /** Erases the firmware (the developer view's Erase). */
  erase?: () => Promise<unknown>
  /** Clears the stored configuration, then restarts the device (in place of an erase). */
  clearThenReset?: () => Promise<void>
  /** Calibrates every key at once (the header's Calibrate, the calibration question). */
  calibrateAll?: () => Promise<unknown>
  /** Erases the firmware so that the device restarts as its bootloader, for an upload. */
  enterBootloader?: () => Promise<unknown>
  /** Hands a firmware update from the bootloader to the native updater. */
  updateByCall?: () => Promise<unknown>
  /** Reads the live values of every key (the developer view's readings). */
  liveReadings?: () => Promise<LiveReading>
}

export interface Family {
  readonly kind: FamilyKind
  /** The name the device is listed under (`device_name`). */
  readonly name: string
  readonly commands: CommonCommands
  /** The store field that holds the key record. */
  readonly keyField: 'key_config' | 'device_config'
  /** The conversions of the key record and, with lighting, of the lighting record. */
  readonly conversions: { readonly key: RecordConversions; readonly light?: RecordConversions }
  /** The view shown while the device is connected; its code is loaded on the first
   *  connection to the family (`loadView`), not with the page. */
  readonly view: Component
  /** Loads the view's code (once; later calls find it loaded). The connection waits for it
   *  before it shows the header's buttons, whose requests only the view answers. */
  readonly loadView: () => Promise<unknown>
  /** The window grows to the large size while the device is connected outside developer mode. */
  readonly largeWindow: boolean
  readonly can: Readonly<Abilities>
}

/** A family's `view` and `loadView` from the import of the view's module. */
export function lazyView(load: () => Promise<{ default: Component }>): Pick<Family, 'view' | 'loadView'> {
  return { view: defineAsyncComponent(load), loadView: load }
}

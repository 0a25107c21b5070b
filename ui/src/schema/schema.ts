// The command table and the records it exchanges, made from the native side's command
// schema by scripts/schema-types.mjs. Do not edit: change the native row or record, then
// `cmake --build BUILD --target kestrin_schema_update` writes this file again.
/* eslint-disable */

export interface DebugValue3k {
  key: KeyRTStatus[]
  btn: number
}

export interface DeviceInfo {
  name: string
  version: string
}

export interface DeviceInfoSerdi {
  path: number[]
  vendor_id: number
  product_id: number
  interface_number: number
  device_name: string
  firmware_version: string
  serial_number: string | null
}

export interface DevicePreset {
  id: string
  name: string
  device: DevicePresetInfo
  config: DevicePresetConfig
}

export interface DevicePresetConfig {
  key_layers: KeyLayer[] | null
  key_configs: PresetKeyConfig[] | null
}

export interface DevicePresetInfo {
  device_name: string
  serial_number: string | null
}

export interface DeviceStatus {
  key: boolean
  light: boolean | null
  hall: boolean
  enabled: boolean
}

export interface KbDevice {
  keys: KbKeyConfig[]
  normal_layer: ({ t: 'None' } | { t: 'Keyboard' | 'Custom' | 'Mouse' | 'Media'; c: number })[]
  fn_layer: ({ t: 'None' } | { t: 'Keyboard' | 'Custom' | 'Mouse' | 'Media'; c: number })[]
  jitters_elimination_time: number
  high_reportrate: boolean
  key_proof: boolean
  auto_calibration: boolean
  hall_filter: number
  max_brightness: number
  led_color: Rgb
}

export interface KbKeyConfig {
  press_percentage: number
  release_percentage: number
  dead_zone: number
  release_dead_zone: number
  rt_enabled: boolean
}

export interface Key3k {
  keys: KeypadKeyConfig[]
  side_btn: number[]
  jitters_elimination_time: number
  continuous_report: boolean
  kalman_filter: boolean
}

export interface Key4k {
  keys: KeypadKeyConfig[]
  jitters_elimination_time: number
  continuous_report: boolean
  kalman_filter: boolean
  enable_hs: boolean
}

export interface KeyHallConfig {
  adc_min: number
  adc_max: number
  hall_middle: number
}

export interface KeyLayer {
  keys: ({ t: 'None' } | { t: 'Keyboard' | 'Custom' | 'Mouse' | 'Media'; c: number })[]
}

export interface KeyRTStatus {
  adc_value: number
  linear_value: number
  press_percentage: number
  key_state: number
}

export interface KeypadKeyConfig {
  press_percentage: number
  release_percentage: number
  dead_zone: number
  key_data: number[]
}

export interface Light3k {
  led_colors: Rgb[]
  lighting_mode: number
  max_brightness: number
  sleep_time: number
}

export interface Light4k {
  led_colors: Rgb[]
  lighting_mode: number
  lighting_mode_sleep: number
  max_brightness: number
  sleep_time: number
  rainbow_flow_speed: number
  color_change_rate: number
  is_flow_delay: boolean
  rainbow_speed: number
  breathing_speed: number
  max_keep_time: number
  min_keep_time: number
  breaths_before_color_switch: number
  rain_drop_speed: number
  random_rain_chance: number
  tap_to_glow_speed: number
  max_lum_freeze_time: number
  change_color_when_pressed: boolean
  random_color_mode: boolean
  speed_light_mode_speed: number
  attenuation_speed: number
  increase_difficulty: number
  low_speed_color: Rgb
  high_speed_color: Rgb
}

export interface PresetKeyConfig {
  press_percentage: number
  release_percentage: number
  dead_zone: number
  release_dead_zone: number
  rt_enabled: boolean | null
}

export interface Rgb {
  red: number
  green: number
  blue: number
}

export interface Version {
  version: string
  infomation: VersionInfo
}

export interface VersionInfo {
  notes: string
  date: string
  platforms: VersionPlatforms
}

export interface VersionPlatform {
  hash: string
  url: string
}

export interface VersionPlatforms {
  'macos-app': VersionPlatform | null
  'linux-appimage': VersionPlatform | null
  'windows-x86_64': VersionPlatform | null
}

/** Every command: the keys the page sends with their types, and the answer. */
export interface Commands {
  calibration_key_3k: { args: Record<string, never>; result: null }
  calibration_key_4k: { args: Record<string, never>; result: null }
  calibration_key_kb: { args: { keyIndexs: number[] }; result: null }
  check_raw_config_3k: { args: { config: string }; result: boolean }
  check_raw_config_4k: { args: { config: string }; result: boolean }
  check_raw_config_kb: { args: { config: string }; result: boolean }
  check_update: { args: { version: Version[] }; result: boolean }
  clear_config_3k: { args: Record<string, never>; result: null }
  clear_config_4k: { args: Record<string, never>; result: null }
  clear_config_kb: { args: Record<string, never>; result: null }
  connect_3k: { args: Record<string, never>; result: boolean }
  connect_4k: { args: Record<string, never>; result: boolean }
  connect_device: { args: { deviceInfo: DeviceInfoSerdi }; result: boolean }
  connect_iap: { args: Record<string, never>; result: null }
  connect_kb: { args: Record<string, never>; result: boolean }
  device_list: { args: Record<string, never>; result: DeviceInfoSerdi[] }
  erase_firmware_3k: { args: Record<string, never>; result: null }
  erase_firmware_4k: { args: Record<string, never>; result: null }
  erase_firmware_kb: { args: Record<string, never>; result: null }
  gen_preset_kb: { args: { name: string; config: KbDevice }; result: DevicePreset }
  get_debug_value_3k: { args: Record<string, never>; result: DebugValue3k }
  get_debug_value_4k: { args: Record<string, never>; result: KeyRTStatus[] }
  get_debug_value_kb: { args: Record<string, never>; result: KeyRTStatus[] }
  get_debug_value_part_kb: { args: { index: number }; result: KeyRTStatus[] }
  get_default_key_config_3k: { args: Record<string, never>; result: Key3k }
  get_default_key_config_4k: { args: Record<string, never>; result: Key4k }
  get_default_key_config_kb: { args: Record<string, never>; result: KbDevice }
  get_default_light_config_3k: { args: Record<string, never>; result: Light3k }
  get_default_light_config_4k: { args: Record<string, never>; result: Light4k }
  get_device_info_3k: { args: Record<string, never>; result: DeviceInfo }
  get_device_info_4k: { args: Record<string, never>; result: DeviceInfo }
  get_device_info_kb: { args: Record<string, never>; result: DeviceInfo }
  get_device_status_3k: { args: Record<string, never>; result: DeviceStatus }
  get_device_status_4k: { args: Record<string, never>; result: DeviceStatus }
  get_device_status_kb: { args: Record<string, never>; result: DeviceStatus }
  get_firmware_3k_version: { args: Record<string, never>; result: string }
  get_firmware_4k_version: { args: Record<string, never>; result: string }
  get_firmware_kb_version: { args: Record<string, never>; result: string }
  get_hall_config_kb: { args: Record<string, never>; result: KeyHallConfig[] }
  get_key_calibrate_status_kb: { args: Record<string, never>; result: boolean[] }
  get_key_config_3k: { args: Record<string, never>; result: Key3k }
  get_key_config_4k: { args: Record<string, never>; result: Key4k }
  get_key_config_kb: { args: Record<string, never>; result: KbDevice }
  get_keystates_kb: { args: Record<string, never>; result: number[] }
  get_keyvalues_kb: { args: Record<string, never>; result: number[] }
  get_latest_version: { args: Record<string, never>; result: Version[] }
  get_light_config_3k: { args: Record<string, never>; result: Light3k }
  get_light_config_4k: { args: Record<string, never>; result: Light4k }
  get_raw_config_3k: { args: Record<string, never>; result: string }
  get_raw_config_4k: { args: Record<string, never>; result: string }
  get_raw_config_kb: { args: Record<string, never>; result: string }
  get_theme: { args: Record<string, never>; result: string }
  iap_flush: { args: Record<string, never>; result: null }
  iap_start: { args: { data: number[] }; result: number }
  load_preset_from_file: { args: Record<string, never>; result: DevicePreset | null }
  load_preset_kb: { args: { config: KbDevice; preset: DevicePreset }; result: KbDevice }
  open_update_url: { args: { version: Version; str: string }; result: null }
  refresh_devices: { args: Record<string, never>; result: boolean }
  reset_device_3k: { args: Record<string, never>; result: null }
  reset_device_4k: { args: Record<string, never>; result: null }
  reset_device_kb: { args: Record<string, never>; result: null }
  save_key_config_3k: { args: Record<string, never>; result: null }
  save_key_config_4k: { args: Record<string, never>; result: null }
  save_key_config_kb: { args: Record<string, never>; result: null }
  save_light_config_3k: { args: Record<string, never>; result: null }
  save_light_config_4k: { args: Record<string, never>; result: null }
  save_preset_to_file: { args: { preset: DevicePreset }; result: null }
  save_raw_config_3k: { args: { config: string }; result: null }
  save_raw_config_4k: { args: { config: string }; result: null }
  save_raw_config_kb: { args: { config: string }; result: null }
  set_key_config_3k: { args: { config: Key3k }; result: null }
  set_key_config_4k: { args: { config: Key4k }; result: null }
  set_key_config_kb: { args: { config: KbDevice }; result: null }
  set_light_config_3k: { args: { config: Light3k }; result: null }
  set_light_config_4k: { args: { config: Light4k }; result: null }
  update_firmware_call: { args: Record<string, never>; result: null }
}

export type CommandName = keyof Commands

/** Every command's mode and argument keys, as the native dispatcher reads them. */
export const COMMANDS: { readonly [C in CommandName]: { readonly mode: 'sync' | 'async'; readonly args: readonly (keyof Commands[C]['args'])[] } } = {
  calibration_key_3k: { mode: 'sync', args: [] },
  calibration_key_4k: { mode: 'sync', args: [] },
  calibration_key_kb: { mode: 'sync', args: ['keyIndexs'] },
  check_raw_config_3k: { mode: 'sync', args: ['config'] },
  check_raw_config_4k: { mode: 'sync', args: ['config'] },
  check_raw_config_kb: { mode: 'sync', args: ['config'] },
  check_update: { mode: 'async', args: ['version'] },
  clear_config_3k: { mode: 'sync', args: [] },
  clear_config_4k: { mode: 'sync', args: [] },
  clear_config_kb: { mode: 'sync', args: [] },
  connect_3k: { mode: 'sync', args: [] },
  connect_4k: { mode: 'sync', args: [] },
  connect_device: { mode: 'sync', args: ['deviceInfo'] },
  connect_iap: { mode: 'sync', args: [] },
  connect_kb: { mode: 'sync', args: [] },
  device_list: { mode: 'async', args: [] },
  erase_firmware_3k: { mode: 'sync', args: [] },
  erase_firmware_4k: { mode: 'sync', args: [] },
  erase_firmware_kb: { mode: 'sync', args: [] },
  gen_preset_kb: { mode: 'sync', args: ['name', 'config'] },
  get_debug_value_3k: { mode: 'async', args: [] },
  get_debug_value_4k: { mode: 'async', args: [] },
  get_debug_value_kb: { mode: 'async', args: [] },
  get_debug_value_part_kb: { mode: 'async', args: ['index'] },
  get_default_key_config_3k: { mode: 'sync', args: [] },
  get_default_key_config_4k: { mode: 'sync', args: [] },
  get_default_key_config_kb: { mode: 'sync', args: [] },
  get_default_light_config_3k: { mode: 'sync', args: [] },
  get_default_light_config_4k: { mode: 'sync', args: [] },
  get_device_info_3k: { mode: 'sync', args: [] },
  get_device_info_4k: { mode: 'sync', args: [] },
  get_device_info_kb: { mode: 'sync', args: [] },
  get_device_status_3k: { mode: 'sync', args: [] },
  get_device_status_4k: { mode: 'sync', args: [] },
  get_device_status_kb: { mode: 'sync', args: [] },
  get_firmware_3k_version: { mode: 'sync', args: [] },
  get_firmware_4k_version: { mode: 'sync', args: [] },
  get_firmware_kb_version: { mode: 'sync', args: [] },
  get_hall_config_kb: { mode: 'async', args: [] },
  get_key_calibrate_status_kb: { mode: 'async', args: [] },
  get_key_config_3k: { mode: 'sync', args: [] },
  get_key_config_4k: { mode: 'sync', args: [] },
  get_key_config_kb: { mode: 'async', args: [] },
  get_keystates_kb: { mode: 'async', args: [] },
  get_keyvalues_kb: { mode: 'async', args: [] },
  get_latest_version: { mode: 'async', args: [] },
  get_light_config_3k: { mode: 'sync', args: [] },
  get_light_config_4k: { mode: 'sync', args: [] },
  get_raw_config_3k: { mode: 'sync', args: [] },
  get_raw_config_4k: { mode: 'sync', args: [] },
  get_raw_config_kb: { mode: 'sync', args: [] },
  get_theme: { mode: 'async', args: [] },
  iap_flush: { mode: 'sync', args: [] },
  iap_start: { mode: 'sync', args: ['data'] },
  load_preset_from_file: { mode: 'async', args: [] },
  load_preset_kb: { mode: 'sync', args: ['config', 'preset'] },
  open_update_url: { mode: 'async', args: ['version', 'str'] },
  refresh_devices: { mode: 'async', args: [] },
  reset_device_3k: { mode: 'sync', args: [] },
  reset_device_4k: { mode: 'sync', args: [] },
  reset_device_kb: { mode: 'sync', args: [] },
  save_key_config_3k: { mode: 'sync', args: [] },
  save_key_config_4k: { mode: 'sync', args: [] },
  save_key_config_kb: { mode: 'sync', args: [] },
  save_light_config_3k: { mode: 'sync', args: [] },
  save_light_config_4k: { mode: 'sync', args: [] },
  save_preset_to_file: { mode: 'async', args: ['preset'] },
  save_raw_config_3k: { mode: 'sync', args: ['config'] },
  save_raw_config_4k: { mode: 'sync', args: ['config'] },
  save_raw_config_kb: { mode: 'sync', args: ['config'] },
  set_key_config_3k: { mode: 'sync', args: ['config'] },
  set_key_config_4k: { mode: 'sync', args: ['config'] },
  set_key_config_kb: { mode: 'sync', args: ['config'] },
  set_light_config_3k: { mode: 'sync', args: ['config'] },
  set_light_config_4k: { mode: 'sync', args: ['config'] },
  update_firmware_call: { mode: 'sync', args: [] },
}

/** The enumerations of the records: each listed value's name and number. */
export const ENUMS: { readonly [name: string]: readonly (readonly [string, number])[] } = {
  KeyCode: [
    ['None', 0],
    ['ErrorRollOver', 1],
    ['PostFail', 2],
    ['ErrorUndefined', 3],
    ['A', 4],
    ['B', 5],
    ['C', 6],
    ['D', 7],
    ['E', 8],
    ['F', 9],
    ['G', 10],
    ['H', 11],
    ['I', 12],
    ['J', 13],
    ['K', 14],
    ['L', 15],
    ['M', 16],
    ['N', 17],
    ['O', 18],
    ['P', 19],
    ['Q', 20],
    ['R', 21],
    ['S', 22],
    ['T', 23],
    ['U', 24],
    ['V', 25],
    ['W', 26],
    ['X', 27],
    ['Y', 28],
    ['Z', 29],
    ['Kb1', 30],
    ['Kb2', 31],
    ['Kb3', 32],
    ['Kb4', 33],
    ['Kb5', 34],
    ['Kb6', 35],
    ['Kb7', 36],
    ['Kb8', 37],
    ['Kb9', 38],
    ['Kb0', 39],
    ['Enter', 40],
    ['Escape', 41],
    ['BSpace', 42],
    ['Tab', 43],
    ['Space', 44],
    ['Minus', 45],
    ['Equal', 46],
    ['LBracket', 47],
    ['RBracket', 48],
    ['Bslash', 49],
    ['NonUsHash', 50],
    ['SColon', 51],
    ['Quote', 52],
    ['Grave', 53],
    ['Comma', 54],
    ['Dot', 55],
    ['Slash', 56],
    ['CapsLock', 57],
    ['F1', 58],
    ['F2', 59],
    ['F3', 60],
    ['F4', 61],
    ['F5', 62],
    ['F6', 63],
    ['F7', 64],
    ['F8', 65],
    ['F9', 66],
    ['F10', 67],
    ['F11', 68],
    ['F12', 69],
    ['PScreen', 70],
    ['ScrollLock', 71],
    ['Pause', 72],
    ['Insert', 73],
    ['Home', 74],
    ['PgUp', 75],
    ['Delete', 76],
    ['End', 77],
    ['PgDown', 78],
    ['Right', 79],
    ['Left', 80],
    ['Down', 81],
    ['Up', 82],
    ['NumLock', 83],
    ['KpSlash', 84],
    ['KpAsterisk', 85],
    ['KpMinus', 86],
    ['KpPlus', 87],
    ['KpEnter', 88],
    ['Kp1', 89],
    ['Kp2', 90],
    ['Kp3', 91],
    ['Kp4', 92],
    ['Kp5', 93],
    ['Kp6', 94],
    ['Kp7', 95],
    ['Kp8', 96],
    ['Kp9', 97],
    ['Kp0', 98],
    ['KpDot', 99],
    ['NonUsBslash', 100],
    ['Application', 101],
    ['Power', 102],
    ['KpEqual', 103],
    ['F13', 104],
    ['F14', 105],
    ['F15', 106],
    ['F16', 107],
    ['F17', 108],
    ['F18', 109],
    ['F19', 110],
    ['F20', 111],
    ['F21', 112],
    ['F22', 113],
    ['F23', 114],
    ['F24', 115],
    ['Execute', 116],
    ['Help', 117],
    ['Menu', 118],
    ['Select', 119],
    ['Stop', 120],
    ['Again', 121],
    ['Undo', 122],
    ['Cut', 123],
    ['Copy', 124],
    ['Paste', 125],
    ['Find', 126],
    ['Mute', 127],
    ['VolUp', 128],
    ['VolDown', 129],
    ['LockingCapsLock', 130],
    ['LockingNumLock', 131],
    ['LockingScrollLock', 132],
    ['KpComma', 133],
    ['KpEqualSign', 134],
    ['Intl1', 135],
    ['Intl2', 136],
    ['Intl3', 137],
    ['Intl4', 138],
    ['Intl5', 139],
    ['Intl6', 140],
    ['Intl7', 141],
    ['Intl8', 142],
    ['Intl9', 143],
    ['Lang1', 144],
    ['Lang2', 145],
    ['Lang3', 146],
    ['Lang4', 147],
    ['Lang5', 148],
    ['Lang6', 149],
    ['Lang7', 150],
    ['Lang8', 151],
    ['Lang9', 152],
    ['AltErase', 153],
    ['SysReq', 154],
    ['Cancel', 155],
    ['Clear', 156],
    ['Prior', 157],
    ['Return', 158],
    ['Separator', 159],
    ['Out', 160],
    ['Oper', 161],
    ['ClearAgain', 162],
    ['CrSel', 163],
    ['ExSel', 164],
    ['LCtrl', 224],
    ['LShift', 225],
    ['LAlt', 226],
    ['LGui', 227],
    ['RCtrl', 228],
    ['RShift', 229],
    ['RAlt', 230],
    ['RGui', 231],
    ['MediaPlayPause', 232],
    ['MediaStopCD', 233],
    ['MediaPreviousSong', 234],
    ['MediaNextSong', 235],
    ['MediaEjectCD', 236],
    ['MediaVolUp', 237],
    ['MediaVolDown', 238],
    ['MediaMute', 239],
    ['MediaWWW', 240],
    ['MediaBack', 241],
    ['MediaForward', 242],
    ['MediaStop', 243],
    ['MediaFind', 244],
    ['MediaScrollUp', 245],
    ['MediaScrollDown', 246],
    ['MediaEdit', 247],
    ['MediaSleep', 248],
    ['MediaCoffee', 249],
    ['MediaRefresh', 250],
    ['MediaCalc', 251],
  ],
  LightingMode3k: [
    ['Off', 0],
    ['Calibration', 1],
    ['Error', 2],
    ['Solid', 3],
  ],
  LightingMode4k: [
    ['Off', 0],
    ['Calibration', 1],
    ['Error', 2],
    ['Solid', 3],
    ['RainbowMode', 4],
    ['RainbowFlowMode', 5],
    ['PressRadianceMode', 6],
    ['BreatheGlowMode', 7],
    ['BreatheGlowAsyncMode', 8],
    ['RainDropMode', 9],
    ['TapToGlowMode', 10],
    ['SpeedLightMode', 11],
  ],
}

/** The key-code table. */
export const KEY_CODES = ENUMS.KeyCode
/** The lighting modes of each keypad, by family suffix. */
export const LIGHTING_MODES = { '4k': ENUMS.LightingMode4k, '3k': ENUMS.LightingMode3k }
/** The key record of any keypad. */
export type KeypadKey = Key4k | Key3k
/** The lighting record of any keypad. */
export type KeypadLight = Light4k | Light3k

// Records exchanged with the native side, as JSON.

export interface Rgb {
  red: number
  green: number
  blue: number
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

export interface DeviceInfo {
  name: string
  version: string
}

export interface DeviceStatus {
  key: boolean
  light: boolean | null
  hall: boolean
  enabled: boolean
}

export interface KeyRTStatus {
  adc_value: number
  linear_value: number
  press_percentage: number
  key_state: number
}

export interface KeyHallConfig {
  adc_min: number
  adc_max: number
  hall_middle: number
}

export interface KeypadKeyConfig {
  press_percentage: number
  release_percentage: number
  dead_zone: number
  key_data: number[]
}

export interface Key4k {
  keys: KeypadKeyConfig[]
  jitters_elimination_time: number
  continuous_report: boolean
  kalman_filter: boolean
  enable_hs: boolean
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

export interface Key3k {
  keys: KeypadKeyConfig[]
  side_btn: number[]
  jitters_elimination_time: number
  continuous_report: boolean
  kalman_filter: boolean
}

export interface Light3k {
  led_colors: Rgb[]
  lighting_mode: number
  max_brightness: number
  sleep_time: number
}

export type KeyValue =
  | { t: 'None' }
  | { t: 'Keyboard' | 'Custom' | 'Mouse' | 'Media'; c: number }

export interface KbKeyConfig {
  press_percentage: number
  release_percentage: number
  dead_zone: number
  release_dead_zone: number
  rt_enabled: boolean
}

export interface KbDevice {
  keys: KbKeyConfig[]
  normal_layer: KeyValue[]
  fn_layer: KeyValue[]
  jitters_elimination_time: number
  high_reportrate: boolean
  key_proof: boolean
  auto_calibration: boolean
  hall_filter: number
  max_brightness: number
  led_color: Rgb
}

export interface DevicePreset {
  id: string
  name: string
  [field: string]: unknown
}

export interface Version {
  [field: string]: unknown
}

export interface DebugValue3k {
  key: KeyRTStatus[]
  btn: number
}

/** The error object of a failed command, or the shell's refusal text. */
export type CommandError = { type: string; data?: string } | string

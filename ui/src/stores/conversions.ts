// Unit conversions between the page and the device. "store" runs before a
// record is sent, "extract" after it was read; both work in place on the
// record and on the page fields, and a store followed by its extract gives
// the page values back.
import { hex_to_rgb, rgb_to_hex } from '../helpers'
import type { KbDevice, Key3k, Key4k, KeypadKey, KeypadKeyConfig, KeypadLight, Light3k, Light4k } from '../types'
import { OnOff, toBool, toOnOff } from './onoff'

/** The page fields that the conversions read and write. */
export interface PageFields {
  key_config?: KeypadKey
  light_config?: KeypadLight
  device_config?: KbDevice
  led_colors: string[] | null
  low_speed_color: string | null
  high_speed_color: string | null
  max_brightness: number
  change_color_when_pressed: OnOff
  random_color_mode: OnOff
  is_flow_delay: OnOff
  enable_light: OnOff
  jitters_elimination_time: number
  continuous_report: OnOff
  kalman_filter: OnOff
  enable_hs: OnOff
  key_proof: OnOff
  auto_calibration: OnOff
  hall_filter: number
}

export const KEY_CODES_PER_KEY = 6
const SOLID = 3

export function padCodes(codes: number[]): number[] {
  const out = codes.slice(0, KEY_CODES_PER_KEY)
  while (out.length < KEY_CODES_PER_KEY) out.push(0)
  return out
}
export const dropNone = (codes: number[]) => codes.filter((c) => c !== 0)

export function store_key_config_4k(s: PageFields): void {
  const k = s.key_config as Key4k
  for (const key of k.keys) key.key_data = padCodes(key.key_data)
  k.jitters_elimination_time = Math.round(s.jitters_elimination_time * 8)
  k.continuous_report = toBool(s.continuous_report)
  k.kalman_filter = toBool(s.kalman_filter)
  k.enable_hs = toBool(s.enable_hs)
}

export function extract_key_config_4k(s: PageFields): void {
  const k = s.key_config as Key4k
  for (const key of k.keys) key.key_data = dropNone(key.key_data)
  s.jitters_elimination_time = k.jitters_elimination_time / 8
  s.continuous_report = toOnOff(k.continuous_report)
  s.kalman_filter = toOnOff(k.kalman_filter)
  s.enable_hs = toOnOff(k.enable_hs)
}

export function store_light_config_4k(s: PageFields): void {
  const l = s.light_config as Light4k
  l.led_colors = (s.led_colors ?? []).map(hex_to_rgb)
  l.low_speed_color = hex_to_rgb(s.low_speed_color ?? '')
  l.high_speed_color = hex_to_rgb(s.high_speed_color ?? '')
  l.change_color_when_pressed = toBool(s.change_color_when_pressed)
  l.random_color_mode = toBool(s.random_color_mode)
  l.is_flow_delay = toBool(s.is_flow_delay)
  l.max_brightness = Math.round(s.max_brightness / 2)
}

export function extract_light_config_4k(s: PageFields): void {
  const l = s.light_config as Light4k
  s.led_colors = l.led_colors.map(rgb_to_hex)
  s.low_speed_color = rgb_to_hex(l.low_speed_color)
  s.high_speed_color = rgb_to_hex(l.high_speed_color)
  s.change_color_when_pressed = toOnOff(l.change_color_when_pressed)
  s.random_color_mode = toOnOff(l.random_color_mode)
  s.is_flow_delay = toOnOff(l.is_flow_delay)
  s.max_brightness = Math.floor(l.max_brightness * 2)
}

export function store_key_config_3k(s: PageFields): void {
  const k = s.key_config as Key3k
  for (const key of k.keys) key.key_data = padCodes(key.key_data)
  k.side_btn = padCodes(k.side_btn)
  k.jitters_elimination_time = Math.round(s.jitters_elimination_time)
  k.continuous_report = toBool(s.continuous_report)
  k.kalman_filter = toBool(s.kalman_filter)
}

export function extract_key_config_3k(s: PageFields): void {
  const k = s.key_config as Key3k
  for (const key of k.keys) key.key_data = dropNone(key.key_data)
  k.side_btn = dropNone(k.side_btn)
  s.jitters_elimination_time = k.jitters_elimination_time
  s.continuous_report = toOnOff(k.continuous_report)
  s.kalman_filter = toOnOff(k.kalman_filter)
}

export function store_light_config_3k(s: PageFields): void {
  const l = s.light_config as Light3k
  l.led_colors = (s.led_colors ?? []).map(hex_to_rgb)
  l.max_brightness = Math.round(s.max_brightness / 2)
  l.lighting_mode = s.enable_light === OnOff.On ? SOLID : 0
}

export function extract_light_config_3k(s: PageFields): void {
  const l = s.light_config as Light3k
  s.led_colors = l.led_colors.map(rgb_to_hex)
  s.max_brightness = Math.floor(l.max_brightness * 2)
  s.enable_light = l.lighting_mode === SOLID ? OnOff.On : OnOff.Off
}

const KB_TRAVEL_FIELDS = ['press_percentage', 'release_percentage', 'dead_zone', 'release_dead_zone'] as const

export function store_key_config_kb(s: PageFields): void {
  const d = s.device_config as KbDevice
  for (const key of d.keys) for (const f of KB_TRAVEL_FIELDS) key[f] = Math.floor(key[f] * 2)
  d.jitters_elimination_time = Math.round(s.jitters_elimination_time * 8)
  d.high_reportrate = toBool(s.enable_hs)
  d.key_proof = toBool(s.key_proof)
  d.auto_calibration = toBool(s.auto_calibration)
  d.hall_filter = s.hall_filter
  d.max_brightness = Math.floor(s.max_brightness / 2)
  d.led_color = hex_to_rgb(s.led_colors?.[0] ?? '')
}

export function extract_key_config_kb(s: PageFields): void {
  const d = s.device_config as KbDevice
  for (const key of d.keys) for (const f of KB_TRAVEL_FIELDS) key[f] = key[f] / 2
  s.jitters_elimination_time = d.jitters_elimination_time / 8
  s.enable_hs = toOnOff(d.high_reportrate)
  s.key_proof = toOnOff(d.key_proof)
  s.auto_calibration = toOnOff(d.auto_calibration)
  s.hall_filter = d.hall_filter
  s.max_brightness = Math.floor(d.max_brightness * 2)
  s.led_colors = [rgb_to_hex(d.led_color)]
}

/** Keypad keys in device units (after the store step) that may leave a key unusable. */
export function keypadHasRiskyValues(keys: readonly KeypadKeyConfig[]): boolean {
  return keys.some((k) => k.dead_zone < 5 || k.press_percentage < 3 || k.release_percentage < 3)
}

/** Keyboard keys in page units (before the store step) that may leave a key unusable. */
export function keyboardHasRiskyValues(d: KbDevice): boolean {
  return d.keys.some((k) => k.dead_zone < 3 || k.press_percentage < 2 || k.release_percentage < 2)
}
